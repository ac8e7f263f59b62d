/*
 * Checks how settings are brought into a normal form. Settings::from_raw takes a record whose
 * fields may be absent, unusable or supplied, fills the gaps with defaults and applies the same
 * limits as sanitized(). Most tests start from a default Settings, change a few fields and compare
 * whole objects, so an unintended change to another field shows up too. The remaining tests cover
 * the words for the enums and the access to devices by role.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/domain/raw_settings.hpp>
#include <quillmarsh/domain/settings.hpp>

namespace {

using namespace qm::domain;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

TEST(Settings, DefaultsAreTheDocumentedOnes) {
    const Settings s;
    EXPECT_EQ(s.schema_version, 1u);
    EXPECT_EQ(s.theme, Theme::System);
    EXPECT_FALSE(s.reduce_motion);
    EXPECT_EQ(s.audio.input_device, "default");
    EXPECT_EQ(s.audio.main_output_device, "default");
    EXPECT_EQ(s.audio.preview_output_device, "default");
    EXPECT_EQ(s.audio.activation_sound_volume, 0.75f);
    EXPECT_TRUE(s.audio.input_channel.is_mix());
    EXPECT_EQ(s.audio.input_gain_db, 0.0f);
    EXPECT_EQ(s.streaming.setup, StreamSetup::None);
    EXPECT_EQ(s.streaming.obs_host, "localhost");
    EXPECT_EQ(s.streaming.obs_port, 4455);
    EXPECT_TRUE(s.voice_profiles.empty());
    // The defaults are already normal, and an empty raw record gives them.
    EXPECT_EQ(s.sanitized(), s);
    EXPECT_EQ(Settings::from_raw(RawSettings{}), s);
}

// Both functions of a case run on their own fresh defaults, and the sanitized first object must
// equal the second. Finite numbers out of range go to the nearest bound, while NaN and infinities
// go to the default: a volume of 1.7 becomes 1.0, but infinity becomes 0.75. Blank device names
// fall back to "default", yet other names keep their outer spaces, unlike the host, which is
// trimmed.
TEST(Settings, SanitizedNormalisesEachFieldByItsRule) {
    struct Case {
        const char* what;
        std::function<void(Settings&)> given;
        std::function<void(Settings&)> expected;  // applied to defaults; none: same as `given`
    };
    const Case cases[] = {
        {"blank device", [](Settings& s) { s.audio.input_device = " \t\u3000"; },
         [](Settings& s) { s.audio.input_device = "default"; }},
        {"empty device", [](Settings& s) { s.audio.preview_output_device = ""; },
         [](Settings& s) { s.audio.preview_output_device = "default"; }},
        {"device kept untrimmed", [](Settings& s) { s.audio.main_output_device = " mic "; },
         nullptr},
        {"volume high", [](Settings& s) { s.audio.activation_sound_volume = 1.7f; },
         [](Settings& s) { s.audio.activation_sound_volume = 1.0f; }},
        {"volume low", [](Settings& s) { s.audio.activation_sound_volume = -0.2f; },
         [](Settings& s) { s.audio.activation_sound_volume = 0.0f; }},
        {"volume nan", [](Settings& s) { s.audio.activation_sound_volume = nan_f; },
         [](Settings& s) { s.audio.activation_sound_volume = 0.75f; }},
        {"volume inf", [](Settings& s) { s.audio.activation_sound_volume = inf_f; },
         [](Settings& s) { s.audio.activation_sound_volume = 0.75f; }},
        {"gain high", [](Settings& s) { s.audio.input_gain_db = 30.0f; },
         [](Settings& s) { s.audio.input_gain_db = 24.0f; }},
        {"gain low", [](Settings& s) { s.audio.input_gain_db = -20.0f; },
         [](Settings& s) { s.audio.input_gain_db = -12.0f; }},
        {"gain -inf", [](Settings& s) { s.audio.input_gain_db = -inf_f; },
         [](Settings& s) { s.audio.input_gain_db = 0.0f; }},
        {"host trimmed", [](Settings& s) { s.streaming.obs_host = "  obs.lan\n"; },
         [](Settings& s) { s.streaming.obs_host = "obs.lan"; }},
        {"blank host", [](Settings& s) { s.streaming.obs_host = "   "; },
         [](Settings& s) { s.streaming.obs_host = "localhost"; }},
        {"port zero", [](Settings& s) { s.streaming.obs_port = 0; },
         [](Settings& s) { s.streaming.obs_port = 4455; }},
        {"schema", [](Settings& s) { s.schema_version = 7; },
         [](Settings& s) { s.schema_version = 1; }},
        {"untouched fields",
         [](Settings& s) {
             // Valid values that differ from the defaults, so a rule that reset one of these
             // fields would be noticed. Port 1 is the neighbour of 0, the value that gets
             // replaced.
             s.theme = Theme::Dark;
             s.reduce_motion = true;
             s.audio.input_channel = InputChannel::channel(3);
             s.streaming.setup = StreamSetup::Dismissed;
             s.streaming.obs_port = 1;
         },
         nullptr},
        {"profiles",
         [](Settings& s) {
             // Voice profiles are dropped, not clamped, when out of range: 49.9 and 1000.5 go,
             // while the bounds 50 and 1000 stay. NaN and infinity go as well.
             for (const float hz : {49.9f, 50.0f, 1000.0f, 1000.5f, nan_f, inf_f, 182.5f}) {
                 s.voice_profiles.emplace(std::to_string(hz), VoiceProfile{hz});
             }
         },
         [](Settings& s) {
             // The keys come from the same std::to_string call as above, so the surviving entries
             // match by name and by value.
             for (const float hz : {50.0f, 1000.0f, 182.5f}) {
                 s.voice_profiles.emplace(std::to_string(hz), VoiceProfile{hz});
             }
         }},
    };
    for (const Case& c : cases) {
        Settings given;
        c.given(given);
        // An empty std::function tests false, so a case with nullptr applies `given` here too and
        // thereby demands that sanitized() change nothing.
        Settings expected;
        (c.expected ? c.expected : c.given)(expected);
        EXPECT_EQ(given.sanitized(), expected) << c.what;
        // A second pass must find nothing left to do; otherwise settings could shift a little each
        // time they are sanitized.
        EXPECT_EQ(given.sanitized().sanitized(), expected) << c.what << " (twice)";
    }
}

TEST(Settings, FromRawTakesSuppliedFieldsAndDefaultsTheRest) {
    RawSettings raw;
    raw.schema_version = 9u;
    // An unusable field ends up like an absent one: the theme takes its default, and the fields
    // around it are still read.
    raw.theme = RawField<Theme>::unusable();
    raw.reduce_motion = true;
    RawAudio audio;
    // The device name is itself bracketed, quoted text; it has to come through as a plain string,
    // neither parsed nor altered.
    audio.input_device = std::string("[\"ALSA\",\"hw:1\",\"Mic\"]");
    audio.main_output_device = RawField<std::string>::unusable();
    audio.activation_sound_volume = 2.0f;
    audio.input_channel = InputChannel::channel(1);
    raw.audio = audio;
    RawStreaming streaming;
    streaming.obs_port = std::uint16_t{4456};
    raw.streaming = streaming;
    // Of these three entries one survives: an unusable profile is left out, and 40 lies below the
    // lower bound of 50. Neither affects the entry beside it.
    std::map<std::string, RawField<VoiceProfile>, std::less<>> profiles;
    profiles["kept"] = VoiceProfile{120.0f};
    profiles["unread"] = RawField<VoiceProfile>::unusable();
    profiles["too-low"] = VoiceProfile{40.0f};
    raw.voice_profiles = profiles;

    // Starts from the defaults, so the fields not set below state that the default is expected,
    // among them the schema version, which is 1 although 9 was supplied.
    Settings expected;
    expected.reduce_motion = true;
    expected.audio.input_device = "[\"ALSA\",\"hw:1\",\"Mic\"]";
    expected.audio.activation_sound_volume = 1.0f;  // clamped after filling in
    expected.audio.input_channel = InputChannel::channel(1);
    expected.streaming.obs_port = 4456;
    expected.voice_profiles["kept"] = VoiceProfile{120.0f};
    EXPECT_EQ(Settings::from_raw(raw), expected);

    // An unusable section gives that whole section its defaults.
    RawSettings bad_sections;
    bad_sections.audio = RawField<RawAudio>::unusable();
    bad_sections.streaming = RawField<RawStreaming>::unusable();
    bad_sections.voice_profiles = RawField<decltype(profiles)>::unusable();
    EXPECT_EQ(Settings::from_raw(bad_sections), Settings{});
}

TEST(Settings, EnumWordsAreExactAndCaseSensitive) {
    // Going from value to word and back catches two values that share a word, or a word that is
    // written but not recognised.
    for (const Theme t : {Theme::System, Theme::Light, Theme::Dark}) {
        EXPECT_EQ(theme_from_word(theme_word(t)), t);
    }
    for (const StreamSetup s : {StreamSetup::None, StreamSetup::Done, StreamSetup::Dismissed}) {
        EXPECT_EQ(stream_setup_from_word(stream_setup_word(s)), s);
    }
    EXPECT_EQ(theme_word(Theme::Dark), "dark");
    EXPECT_EQ(stream_setup_word(StreamSetup::Dismissed), "dismissed");
    // None of these is a word of either enum: case and surrounding blanks count, and a number does
    // not stand for a value.
    for (const char* word : {"Dark", " dark", "", "2"}) {
        EXPECT_FALSE(theme_from_word(word)) << word;
        EXPECT_FALSE(stream_setup_from_word(word)) << word;
    }
}

TEST(AudioSettings, DeviceChoiceByRole) {
    // The non-const device() returns a reference to the field for the role, so assigning to the
    // result writes the setting itself. The checks on the named fields catch swapped roles.
    AudioSettings audio;
    audio.device(DeviceRole::Input) = "mic";
    audio.device(DeviceRole::Main) = "speakers";
    audio.device(DeviceRole::Preview) = "headphones";
    EXPECT_EQ(audio.input_device, "mic");
    EXPECT_EQ(audio.main_output_device, "speakers");
    EXPECT_EQ(audio.preview_output_device, "headphones");
    // Reading through a const reference selects the const overload, which the calls above do not
    // use.
    const AudioSettings& read = audio;
    EXPECT_EQ(read.device(DeviceRole::Main), "speakers");
}

// The two rules can be called on a single value without a Settings object and give the same
// results as sanitized(). Minus infinity shows the order of steps: clamping first would give a
// volume of 0, whereas the test expects the default of 0.75.
TEST(AudioSettings, SanitizedVolumeAndGainFollowTheFileRules) {
    EXPECT_EQ(AudioSettings::sanitized_volume(1.7f), 1.0f);
    EXPECT_EQ(AudioSettings::sanitized_volume(-0.2f), 0.0f);
    EXPECT_EQ(AudioSettings::sanitized_volume(nan_f), 0.75f);
    EXPECT_EQ(AudioSettings::sanitized_volume(-inf_f), 0.75f);
    EXPECT_EQ(AudioSettings::sanitized_gain_db(30.0f), 24.0f);
    EXPECT_EQ(AudioSettings::sanitized_gain_db(-20.0f), -12.0f);
    EXPECT_EQ(AudioSettings::sanitized_gain_db(inf_f), 0.0f);
    EXPECT_EQ(AudioSettings::sanitized_gain_db(3.5f), 3.5f);
}

}  // namespace
