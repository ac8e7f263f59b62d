/*
 * Pins down how device listings turn into playable choices, with hand-built records and a scripted
 * back end in place of real hardware. One group picks a stream format from the ranges a device
 * reports; the next builds a snapshot of usable devices and defaults. On such a snapshot the role
 * tests match a saved key to an entry, and the request tests combine main, input and preview into
 * one outcome. The last tests reopen a listed device and recognise virtual devices by name.
 */
#include <gtest/gtest.h>

#include <quillmarsh/audio-io/device_resolution.hpp>
#include <quillmarsh/audio-io/fake_backend.hpp>

namespace qm::audio {
namespace {

using domain::DeviceKey;

ConfigRange range(std::uint32_t min_rate, std::uint32_t max_rate, std::uint16_t channels,
                  SampleFormat format, std::optional<BufferRange> buffer = std::nullopt) {
    return {.buffer = buffer,
            .min_rate_hz = min_rate,
            .max_rate_hz = max_rate,
            .channels = channels,
            .format = format};
}

// The direction is fixed to Output, which the wrong-direction check at the end of the ranking test
// depends on. An empty `preferred` means that the device names no default configuration, so the
// ranking has to use its own preferences.
BackendDevice device(std::optional<DefaultConfig> preferred, std::vector<ConfigRange> ranges) {
    return {.direction = Direction::Output,
            .id = "id",
            .name = "name",
            .default_config = preferred,
            .ranges = std::move(ranges)};
}

// The rows isolate single steps of the ranking. Channel count is weighed before format: a default
// of 2 channels and I16 picks the 2-channel U16 range over the 1-channel I16 one. Format is
// weighed before the highest rate: without a default, F32 up to 16000 Hz beats I16 up to 32000 Hz.
// The preferred rate is the default's, then 48000, then 44100, then the maximum of the winning
// range.
TEST(ChooseStreamConfig, RankingTable) {
    using F = SampleFormat;
    // Fixed256 is expected where the stated limits contain 256, as 128..1024 does. Otherwise the
    // frame count is rate / 100, clamped if there are limits: 48000 gives 480, raised to 512 by
    // 512..2048 and lowered to 128 by 64..128. A rate of 1 divides to 0 and is lifted to 1 frame.
    const auto fixed = BufferChoice::Fixed256;
    const auto dflt = BufferChoice::DeviceDefault;
    const struct {
        const char* name;
        BackendDevice device;
        std::optional<StreamConfigChoice> expected;
    } cases[] = {
        {"default rate wins when offered",
         device(DefaultConfig{44100, 2, F::F32},
                {range(44100, 44100, 2, F::F32), range(48000, 48000, 2, F::F32)}),
         StreamConfigChoice{dflt, 44100, 441, 2, F::F32}},
        {"no default: 48 kHz",
         device(std::nullopt, {range(44100, 44100, 2, F::F32), range(48000, 48000, 2, F::F32)}),
         StreamConfigChoice{dflt, 48000, 480, 2, F::F32}},
        {"no default and no 48 kHz: 44.1 kHz",
         device(std::nullopt, {range(8000, 22050, 1, F::F32), range(44100, 44100, 1, F::I16)}),
         StreamConfigChoice{dflt, 44100, 441, 1, F::I16}},
        {"none of the usual rates: the best range's maximum",
         device(std::nullopt, {range(8000, 32000, 1, F::I16), range(8000, 16000, 1, F::F32)}),
         StreamConfigChoice{dflt, 16000, 160, 1, F::F32}},
        {"the default format ranks first",
         device(DefaultConfig{48000, 2, F::I16},
                {range(48000, 48000, 2, F::F32), range(48000, 48000, 2, F::I16)}),
         StreamConfigChoice{dflt, 48000, 480, 2, F::I16}},
        {"without a default F32 ranks first",
         device(std::nullopt, {range(48000, 48000, 2, F::I16), range(48000, 48000, 2, F::F32)}),
         StreamConfigChoice{dflt, 48000, 480, 2, F::F32}},
        {"the default channel count outranks the format",
         device(DefaultConfig{48000, 2, F::I16},
                {range(48000, 48000, 1, F::I16), range(48000, 48000, 2, F::U16)}),
         StreamConfigChoice{dflt, 48000, 480, 2, F::U16}},
        {"unsupported formats are dropped",
         device(std::nullopt, {range(48000, 48000, 2, F::Unsupported)}), std::nullopt},
        {"no ranges", device(DefaultConfig{48000, 2, F::F32}, {}), std::nullopt},
        {"buffer 128..1024: fixed 256",
         device(std::nullopt, {range(48000, 48000, 2, F::F32, BufferRange{128, 1024})}),
         StreamConfigChoice{fixed, 48000, 256, 2, F::F32}},
        {"buffer 480..480: device default 480",
         device(std::nullopt, {range(48000, 48000, 2, F::F32, BufferRange{480, 480})}),
         StreamConfigChoice{dflt, 48000, 480, 2, F::F32}},
        {"buffer 512..2048: rate/100 clamped up",
         device(std::nullopt, {range(48000, 48000, 2, F::F32, BufferRange{512, 2048})}),
         StreamConfigChoice{dflt, 48000, 512, 2, F::F32}},
        {"buffer 64..128: rate/100 clamped down",
         device(std::nullopt, {range(48000, 48000, 2, F::F32, BufferRange{64, 128})}),
         StreamConfigChoice{dflt, 48000, 128, 2, F::F32}},
        {"inverted buffer range: its minimum",
         device(std::nullopt, {range(44100, 44100, 2, F::F32, BufferRange{600, 300})}),
         StreamConfigChoice{dflt, 44100, 600, 2, F::F32}},
        {"tiny rate: at least one frame", device(std::nullopt, {range(1, 1, 1, F::F32)}),
         StreamConfigChoice{dflt, 1, 1, 1, F::F32}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_stream_config(c.device, Direction::Output), c.expected) << c.name;
    }
    const BackendDevice out = device(std::nullopt, {range(48000, 48000, 2, F::F32)});
    EXPECT_EQ(choose_stream_config(out, Direction::Input), std::nullopt) << "wrong direction";
    BackendDevice unreadable = out;
    unreadable.ranges.reset();
    EXPECT_EQ(choose_stream_config(unreadable, Direction::Output), std::nullopt);
}

// Four devices go in and two come out: a missing name is replaced by the id, while a missing id or
// configuration drops the device.
TEST(DeviceKeys, NameFallsBackToTheIdAndDevicesWithoutAnIdAreLeftOut) {
    FakeBackend fake("Fake");
    fake.add_device(fake_device(Direction::Input, "a", "Mic A", 48000, 1));
    BackendDevice nameless = fake_device(Direction::Input, "b", "", 48000, 1);
    nameless.name.reset();
    fake.add_device(nameless);
    BackendDevice anonymous = fake_device(Direction::Input, "", "Ghost", 48000, 1);
    anonymous.id.reset();
    fake.add_device(anonymous);
    BackendDevice no_config = fake_device(Direction::Input, "c", "Broken", 48000, 1);
    // The list exists but is empty, so no configuration can be chosen and the device is left out
    // of the snapshot.
    no_config.ranges->clear();
    fake.add_device(no_config);
    // This id belongs to no device that was added, so the snapshot must report no default input
    // instead of a key that leads nowhere.
    fake.set_default(Direction::Input, "zzz");

    const DeviceSnapshot snapshot = DeviceSnapshot::take(fake);
    ASSERT_EQ(snapshot.inputs.size(), 2u);
    EXPECT_EQ(snapshot.inputs[0], (DeviceEntry{{"Fake", "a", "Mic A"}, 48000, 256, 1}));
    EXPECT_EQ(snapshot.inputs[1].key, (DeviceKey{"Fake", "b", "b"}));
    EXPECT_TRUE(snapshot.outputs.empty());
    EXPECT_EQ(snapshot.default_input, std::nullopt);
}

DeviceEntry entry(std::string id, std::string name, std::uint16_t channels = 2) {
    return DeviceEntry{{"H", std::move(id), std::move(name)}, 48000, 480, channels};
}

// Neither default is the first entry of its list. That lets the tests tell a fall back to the
// default (`o2`, `m2`) from a fall back to the first entry (`o1`). The microphones differ in
// channel count, which the channel checks rely on.
DeviceSnapshot snapshot() {
    return DeviceSnapshot{
        .inputs = {entry("m1", "Mic One", 2), entry("m2", "Mic Two", 1)},
        .outputs = {entry("o1", "Speakers"), entry("o2", "Headphones"), entry("o3", "Cable")},
        .default_input = DeviceKey{"H", "m2", "Mic Two"},
        .default_output = DeviceKey{"H", "o2", "Headphones"},
    };
}

// Matching goes from strict to loose: host and id win even if the name differs, then the name,
// then the default. An id alone is not enough: `o1` exists under host H, yet asking for it under X
// gives the default `o2`. Fallback marks a choice that was not found, SystemDefault that none was
// made.
TEST(ResolveRole, ResolutionTable) {
    const DeviceSnapshot s = snapshot();
    const struct {
        const char* name;
        Direction direction;
        std::optional<DeviceKey> chosen;
        std::optional<std::string> id;
        Resolution resolution;
    } cases[] = {
        {"no choice: the default", Direction::Output, std::nullopt, "o2",
         Resolution::SystemDefault},
        {"same host and id", Direction::Output, DeviceKey{"H", "o3", "Renamed"}, "o3",
         Resolution::Exact},
        {"id changed, name kept", Direction::Output, DeviceKey{"H", "old", "Speakers"}, "o1",
         Resolution::ByName},
        {"other host, same id, other name", Direction::Output, DeviceKey{"X", "o1", "?"}, "o2",
         Resolution::Fallback},
        {"missing: the default", Direction::Input, DeviceKey{"H", "gone", "Gone"}, "m2",
         Resolution::Fallback},
    };
    for (const auto& c : cases) {
        const auto resolved = resolve_role(s, c.direction, c.chosen);
        ASSERT_TRUE(resolved.has_value()) << c.name;
        EXPECT_EQ(resolved->entry.key.id, c.id) << c.name;
        EXPECT_EQ(resolved->resolution, c.resolution) << c.name;
    }

    DeviceSnapshot no_default = s;
    no_default.default_output = DeviceKey{"H", "unplugged", "U"};
    EXPECT_EQ(resolve_role(no_default, Direction::Output, std::nullopt)->entry.key.id, "o1")
        << "a default missing from the list: the first entry";
    DeviceSnapshot empty;
    EXPECT_EQ(resolve_role(empty, Direction::Output, DeviceKey{"H", "o1", "Speakers"}),
              std::nullopt);
}

// The last argument decides what a missing main output leads to: true returns MainLost, false goes
// on with a replacement. `std::get` throws on another outcome, which fails the test there.
TEST(ResolveDevices, OutcomesAndMissingChoices) {
    const DeviceSnapshot s = snapshot();
    const DeviceKey gone_main{"H", "gone", "Old Speakers"};
    const DeviceKey gone_mic{"H", "gm", "Old Mic"};

    {  // everything on the defaults: the preview shares the main output
        const auto r = std::get<DevicesReady>(resolve_devices({}, s, false));
        EXPECT_EQ(r.main.entry.key.id, "o2");
        EXPECT_EQ(r.input->entry.key.id, "m2");
        EXPECT_EQ(r.preview, PreviewTarget{PreviewSameAsMain{}});
        EXPECT_TRUE(r.missing.empty());
    }
    {  // the main output chosen as preview as well
        const HostRequest request{.main_output = DeviceKey{"H", "o1", "Speakers"},
                                  .preview_output = DeviceKey{"H", "o1", "Speakers"}};
        const auto r = std::get<DevicesReady>(resolve_devices(request, s, false));
        EXPECT_EQ(r.preview, PreviewTarget{PreviewSameAsMain{}});
    }
    {  // a separate preview, a renamed-id mic and a missing channel
        // `new-id` is unknown, so the name leads to `m1`, which has 2 channels. Channel 3 does not
        // exist there: the channel is cleared and reported as {3, 2}, the wanted channel and the
        // available count. The microphone itself is not listed as missing, because it was found.
        const HostRequest request{.input_channel = 3,
                                  .input = DeviceKey{"H", "new-id", "Mic One"},
                                  .preview_output = DeviceKey{"H", "o3", "Cable"}};
        const auto r = std::get<DevicesReady>(resolve_devices(request, s, false));
        EXPECT_EQ(r.input->resolution, Resolution::ByName);
        EXPECT_EQ(std::get<PreviewSeparate>(r.preview).device.entry.key.id, "o3");
        EXPECT_EQ(r.input_channel, std::nullopt);
        EXPECT_EQ(r.missing, (std::vector<MissingChoice>{MissingInputChannel{3, 2}}));
    }
    {  // a valid channel
        const HostRequest request{.input_channel = 1, .input = DeviceKey{"H", "m1", "Mic One"}};
        EXPECT_EQ(std::get<DevicesReady>(resolve_devices(request, s, false)).input_channel, 1);
    }
    {  // lost main output: held, or replaced and listed
        const HostRequest request{.input = gone_mic, .main_output = gone_main};
        // Holding reports just the lost main output; the missing microphone is not part of that
        // outcome. Without holding, both appear in `missing`, main before input, and the vector
        // comparison makes that order binding.
        EXPECT_EQ(resolve_devices(request, s, true), ResolvedDevices{MainLost{gone_main}});
        const auto r = std::get<DevicesReady>(resolve_devices(request, s, false));
        EXPECT_EQ(r.main.resolution, Resolution::Fallback);
        EXPECT_EQ(r.missing,
                  (std::vector<MissingChoice>{MissingDevice{gone_main, DeviceRole::Main},
                                              MissingDevice{gone_mic, DeviceRole::Input}}));
    }
    {  // hold_main does nothing while the main output is on the default
        EXPECT_TRUE(std::holds_alternative<DevicesReady>(resolve_devices({}, s, true)));
    }
    {  // no microphone at all, no output at all
        DeviceSnapshot outputs_only = s;
        // `default_input` still names `m2`, but with an empty list it resolves to nothing. The
        // requested channel is dropped without a MissingInputChannel of its own; NoDevice is the
        // one entry for the input.
        outputs_only.inputs.clear();
        const HostRequest request{.input_channel = 0};
        const auto r = std::get<DevicesReady>(resolve_devices(request, outputs_only, false));
        EXPECT_EQ(r.input, std::nullopt);
        EXPECT_EQ(r.input_channel, std::nullopt);
        EXPECT_EQ(r.missing, (std::vector<MissingChoice>{NoDevice{DeviceRole::Input}}));
        DeviceSnapshot nothing;
        EXPECT_EQ(resolve_devices({}, nothing, false), ResolvedDevices{NoOutput{}});
    }
}

TEST(OpenDeviceConfig, RefindsTheDeviceOrSaysWhy) {
    FakeBackend fake("H");
    fake.add_device(fake_device(Direction::Output, "o1", "Speakers", 48000, 2));
    fake.add_device(fake_device(Direction::Output, "o2", "Headphones", 44100, 2));
    BackendDevice unusable = fake_device(Direction::Output, "o3", "Odd", 48000, 2);
    unusable.ranges->front().format = SampleFormat::Unsupported;
    fake.add_device(unusable);

    const auto opened = open_device_config(fake, Direction::Output, entry("o1", "Speakers"));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->first.id, "o1");
    EXPECT_EQ(opened->second.sample_rate, 48000u);

    // The id is new but the name still matches, so reopening finds the device by name just as the
    // role resolution does.
    const auto by_name = open_device_config(fake, Direction::Output, entry("new", "Speakers"));
    ASSERT_TRUE(by_name.has_value());
    EXPECT_EQ(by_name->first.id, "o1");

    // The failures come from different stages: no match by id or name, a match with no usable
    // configuration, and a usable configuration that differs from the entry in rate (44100 against
    // 48000) or in channels (2 against 1).
    const struct {
        DeviceEntry entry;
        const char* message;
    } failures[] = {
        {entry("x", "Nowhere"), "device not found: Nowhere"},
        {entry("o3", "Odd"), "no supported stream config"},
        {entry("o2", "Headphones"), "Headphones changed its format"},
        {DeviceEntry{{"H", "o1", "Speakers"}, 48000, 480, 1}, "Speakers changed its format"},
    };
    for (const auto& f : failures) {
        const auto result = open_device_config(fake, Direction::Output, f.entry);
        ASSERT_FALSE(result.has_value()) << f.message;
        EXPECT_EQ(result.error().message, f.message);
    }
}

// The names show the reach and the limits of the rules: upper and lower case both match, and
// "Cable Input" at the start of a name counts, while "USB Cable Output" does not. The VoiceMeeter
// row also contains VB-Audio and must still get its own kind.
TEST(VirtualDevices, FirstMatchingRuleDecides) {
    const struct {
        const char* name;
        std::optional<VirtualDeviceKind> kind;
    } cases[] = {
        {"VoiceMeeter Input (VB-Audio VoiceMeeter VAIO)", VirtualDeviceKind::Voicemeeter},
        {"BlackHole 2ch", VirtualDeviceKind::BlackHole},
        {"CABLE Output (VB-Audio Virtual Cable)", VirtualDeviceKind::VbCable},
        {"Cable Input", VirtualDeviceKind::VbCable},
        {"My vb-cable thing", VirtualDeviceKind::VbCable},
        {"Loopback Audio", VirtualDeviceKind::Loopback},
        {"USB Cable Output", std::nullopt},
        {"Speakers (Realtek)", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_virtual_device(c.name), c.kind) << c.name;
    }
}

}  // namespace
}  // namespace qm::audio
