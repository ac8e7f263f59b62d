/*
 * Turns what a backend lists into device entries with one chosen stream format each, and matches a
 * host request against them. DeviceSnapshot::take captures the lists and the defaults once;
 * resolve_devices then works on that snapshot alone, calling resolve_role for main, input and
 * preview in turn. Before a stream is opened, open_device_config asks the backend again, since the
 * devices may have changed after the snapshot. Both paths go through device_key and
 * choose_stream_config, so an unchanged device gives the same answer twice.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include <quillmarsh/audio-io/device_resolution.hpp>

namespace qm::audio {
namespace {

// Period asked for whenever the device's buffer range includes it.
constexpr std::uint32_t kFixedBufferFrames = 256;

// Smaller ranks first: (channel count differs from the preferred one, format rank).
std::pair<int, int> rank(const ConfigRange& range, const std::optional<DefaultConfig>& preferred) {
    // The added 1 keeps 0 free for the preferred format, which thus beats all others. Pairs
    // compare by their first member first, so a matching channel count outweighs a better format.
    const int format_rank = static_cast<int>(range.format) + 1;
    if (!preferred) {
        return {0, format_rank};
    }
    return {range.channels != preferred->channels ? 1 : 0,
            range.format == preferred->format ? 0 : format_rank};
}

// Both bounds are inclusive, so a range with equal minimum and maximum offers exactly that one
// rate.
bool contains_rate(const ConfigRange& range, std::uint32_t rate) {
    return range.min_rate_hz <= rate && rate <= range.max_rate_hz;
}

// The best-ranked range among those `keep` accepts; the earlier one wins a tie.
template <class Keep>
const ConfigRange* best_range(const std::vector<ConfigRange>& ranges,
                              const std::optional<DefaultConfig>& preferred, Keep keep) {
    const ConfigRange* best = nullptr;
    for (const ConfigRange& range : ranges) {
        // The strict comparison is what lets the earlier range win a tie.
        if (keep(range) && (best == nullptr || rank(range, preferred) < rank(*best, preferred))) {
            best = &range;
        }
    }
    return best;
}

const std::vector<DeviceEntry>& candidates(const DeviceSnapshot& snapshot, Direction direction) {
    return direction == Direction::Input ? snapshot.inputs : snapshot.outputs;
}

}  // namespace

std::string_view to_string(DeviceRole role) noexcept {
    switch (role) {
        case DeviceRole::Input:
            return "Input";
        case DeviceRole::Main:
            return "Main";
        case DeviceRole::Preview:
            return "Preview";
    }
    return "Input";
}

// A device without an id cannot be found again later and gets no key. A missing name is replaced
// by the id, so the name of a key can be matched in either case.
std::optional<domain::DeviceKey> device_key(std::string_view host, const BackendDevice& device) {
    if (!device.id) {
        return std::nullopt;
    }
    return domain::DeviceKey{std::string(host), *device.id,
                             device.name ? *device.name : *device.id};
}

// Gives nullopt when the device has the other direction, reports no ranges, or has only
// unsupported formats. The choice runs in two passes: the rate is settled first, then the best
// range that contains this rate supplies channels, format and buffer limits.
std::optional<StreamConfigChoice> choose_stream_config(const BackendDevice& device,
                                                       Direction direction) {
    if (device.direction != direction || !device.ranges) {
        return std::nullopt;
    }
    const std::optional<DefaultConfig>& preferred = device.default_config;
    std::vector<ConfigRange> ranges;
    for (const ConfigRange& range : *device.ranges) {
        if (range.format != SampleFormat::Unsupported) {
            ranges.push_back(range);
        }
    }
    // This first pass ignores the rate. It shows that there is a usable range at all and supplies
    // the last-resort rate below.
    const ConfigRange* best =
        best_range(ranges, preferred, [](const ConfigRange&) { return true; });
    if (best == nullptr) {
        return std::nullopt;
    }

    const auto offered = [&](std::uint32_t rate) {
        return std::any_of(ranges.begin(), ranges.end(),
                           [&](const ConfigRange& r) { return contains_rate(r, rate); });
    };
    // Order of preference: the device's default rate, 48000, 44100, then the maximum of the best
    // range. With a default of 96000 and a single range of 8000 to 44100, the first two are not
    // offered and 44100 is taken.
    std::uint32_t rate = best->max_rate_hz;
    if (preferred && offered(preferred->rate_hz)) {
        rate = preferred->rate_hz;
    } else if (offered(48000)) {
        rate = 48000;
    } else if (offered(44100)) {
        rate = 44100;
    }
    // The pointer is dereferenced unchecked because some range must contain the rate: it either
    // passed `offered` or is the maximum of `best`, whose minimum must not exceed it.
    const ConfigRange& chosen = *best_range(
        ranges, preferred, [&](const ConfigRange& r) { return contains_rate(r, rate); });

    StreamConfigChoice config{.buffer = BufferChoice::DeviceDefault,
                              .sample_rate = rate,
                              .period_frames = 0,
                              .channels = chosen.channels,
                              .format = chosen.format};
    if (chosen.buffer && chosen.buffer->min_frames <= kFixedBufferFrames &&
        kFixedBufferFrames <= chosen.buffer->max_frames) {
        config.buffer = BufferChoice::Fixed256;
        config.period_frames = kFixedBufferFrames;
        return config;
    }
    // Without the fixed size, the period is about 10 ms, rounded up to whole frames: 48000 gives
    // 480 and 22050 gives 221. The lower limit of 1 rules out an empty period.
    std::uint32_t period = std::max<std::uint32_t>(1, (rate + 99) / 100);
    if (chosen.buffer) {
        const std::uint32_t low = chosen.buffer->min_frames;
        // std::clamp needs an upper bound no smaller than the lower one, hence the inner max. For
        // a device with 512 to 4096 frames at 48000, the 480 from above becomes 512.
        period = std::clamp(period, low, std::max(low, chosen.buffer->max_frames));
    }
    config.period_frames = period;
    return config;
}

std::vector<DeviceEntry> device_entries(DeviceBackend& backend, Direction direction) {
    const std::string host = backend.host_name();
    std::vector<DeviceEntry> entries;
    for (const BackendDevice& device : backend.devices(direction)) {
        auto key = device_key(host, device);
        auto config = choose_stream_config(device, direction);
        // Devices without a key or a usable format are left out, so an entry in a snapshot has
        // both.
        if (key && config) {
            entries.push_back(DeviceEntry{.key = std::move(*key),
                                          .sample_rate = config->sample_rate,
                                          .period_frames = config->period_frames,
                                          .channels = config->channels});
        }
    }
    return entries;
}

DeviceSnapshot DeviceSnapshot::take(DeviceBackend& backend) {
    const std::string host = backend.host_name();
    const auto default_key = [&](Direction direction) -> std::optional<domain::DeviceKey> {
        auto device = backend.default_device(direction);
        // The default is keyed even if device_entries left that device out; resolve_role copes
        // with a default that is not in the list.
        return device ? device_key(host, *device) : std::nullopt;
    };
    return DeviceSnapshot{.inputs = device_entries(backend, Direction::Input),
                          .outputs = device_entries(backend, Direction::Output),
                          .default_input = default_key(Direction::Input),
                          .default_output = default_key(Direction::Output)};
}

// The returned pointer refers into the snapshot, so it is valid only while the snapshot lives and
// its lists stay unchanged.
const DeviceEntry* find_device_entry(const DeviceSnapshot& snapshot, Direction direction,
                                     const domain::DeviceKey& key) {
    const auto& list = candidates(snapshot, direction);
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const DeviceEntry& entry) { return entry.key == key; });
    return found == list.end() ? nullptr : &*found;
}

// Tries host and id, then the name, then the substitute. The result is empty only when the
// snapshot has no device in this direction.
std::optional<ResolvedDevice> resolve_role(const DeviceSnapshot& snapshot, Direction direction,
                                           const std::optional<domain::DeviceKey>& chosen) {
    const auto& list = candidates(snapshot, direction);
    const auto& default_key =
        direction == Direction::Input ? snapshot.default_input : snapshot.default_output;
    const DeviceEntry* substitute =
        default_key ? find_device_entry(snapshot, direction, *default_key) : nullptr;
    // The first listed device steps in when there is no default or the default is not among the
    // entries.
    if (substitute == nullptr && !list.empty()) {
        substitute = &list.front();
    }
    const auto resolved = [](const DeviceEntry* entry, Resolution how) {
        return entry ? std::optional<ResolvedDevice>(ResolvedDevice{*entry, how}) : std::nullopt;
    };
    if (!chosen) {
        return resolved(substitute, Resolution::SystemDefault);
    }
    // A full pass by host and id runs before any look at names, so a device with the same name
    // earlier in the list cannot win over the exact one.
    for (const DeviceEntry& entry : list) {
        if (entry.key.host == chosen->host && entry.key.id == chosen->id) {
            return ResolvedDevice{entry, Resolution::Exact};
        }
    }
    for (const DeviceEntry& entry : list) {
        // The host is not compared here, so a choice is still recognised when its device appears
        // with a new id or under another host.
        if (entry.key.name == chosen->name) {
            return ResolvedDevice{entry, Resolution::ByName};
        }
    }
    return resolved(substitute, Resolution::Fallback);
}

ResolvedDevices resolve_devices(const HostRequest& request, const DeviceSnapshot& snapshot,
                                bool hold_main) {
    std::vector<MissingChoice> missing;
    // Only an explicit choice that ended in a substitute counts as missing. A match by name is
    // accepted silently, and so is the system default when nothing was chosen.
    const auto fell_back = [](const ResolvedDevice& device,
                              const std::optional<domain::DeviceKey>& choice) {
        return choice && device.resolution == Resolution::Fallback;
    };

    auto main = resolve_role(snapshot, Direction::Output, request.main_output);
    if (!main) {
        return NoOutput{};
    }
    if (fell_back(*main, request.main_output)) {
        // With hold_main the loss of the chosen main output ends the resolution here, so no
        // substitute is used and the input and preview are not looked at.
        if (hold_main) {
            return MainLost{*request.main_output};
        }
        missing.push_back(MissingDevice{*request.main_output, DeviceRole::Main});
    }

    auto input = resolve_role(snapshot, Direction::Input, request.input);
    // Having no input is only noted in `missing`; unlike a main output, it is not needed for
    // DevicesReady.
    if (!input) {
        missing.push_back(NoDevice{DeviceRole::Input});
    } else if (fell_back(*input, request.input)) {
        missing.push_back(MissingDevice{*request.input, DeviceRole::Input});
    }

    PreviewTarget preview = NoPreview{};
    auto preview_device = resolve_role(snapshot, Direction::Output, request.preview_output);
    if (!preview_device) {
        missing.push_back(NoDevice{DeviceRole::Preview});
    } else {
        if (fell_back(*preview_device, request.preview_output)) {
            missing.push_back(MissingDevice{*request.preview_output, DeviceRole::Preview});
        }
        // Compares the devices actually resolved, not the requested ones, so two different choices
        // that fall back to one device share a single output stream.
        if (preview_device->entry.key == main->entry.key) {
            preview = PreviewSameAsMain{};
        } else {
            preview = PreviewSeparate{std::move(*preview_device)};
        }
    }

    std::optional<std::uint16_t> channel;
    if (input && request.input_channel) {
        // Channels count from 0: on a two-channel input, 1 is accepted, while 2 is reported as
        // missing and `channel` stays empty.
        if (*request.input_channel < input->entry.channels) {
            channel = request.input_channel;
        } else {
            missing.push_back(MissingInputChannel{*request.input_channel, input->entry.channels});
        }
    }
    return DevicesReady{.input_channel = channel,
                        .main = std::move(*main),
                        .input = std::move(input),
                        .preview = std::move(preview),
                        .missing = std::move(missing)};
}

// Finds the device behind an entry in a fresh listing and chooses its format anew, so that a
// device changed since the snapshot is refused instead of opened with stale values.
std::expected<std::pair<BackendDevice, StreamConfigChoice>, BackendFailure> open_device_config(
    DeviceBackend& backend, Direction direction, const DeviceEntry& entry) {
    const std::string host = backend.host_name();
    std::vector<BackendDevice> devices;
    for (BackendDevice& device : backend.devices(direction)) {
        // Keeps only devices with an id, which the searches below rely on when they dereference
        // d.id and the key.
        if (device_key(host, device)) {
            devices.push_back(std::move(device));
        }
    }
    // Same order as in resolve_role: the id over the whole list first, the name only if that finds
    // nothing.
    auto found = std::find_if(devices.begin(), devices.end(),
                              [&](const BackendDevice& d) { return *d.id == entry.key.id; });
    if (found == devices.end()) {
        found = std::find_if(devices.begin(), devices.end(), [&](const BackendDevice& d) {
            return device_key(host, d)->name == entry.key.name;
        });
    }
    if (found == devices.end()) {
        return std::unexpected(BackendFailure{"device not found: " + entry.key.name});
    }
    auto config = choose_stream_config(*found, direction);
    if (!config) {
        return std::unexpected(BackendFailure{"no supported stream config"});
    }
    // The caller knows only the entry's rate and channel count, so a device that now yields others
    // is reported as a failure.
    if (config->sample_rate != entry.sample_rate || config->channels != entry.channels) {
        return std::unexpected(BackendFailure{entry.key.name + " changed its format"});
    }
    return std::pair{std::move(*found), *config};
}

std::optional<VirtualDeviceKind> classify_virtual_device(std::string_view name) {
    std::string lower(name);
    // std::tolower is undefined for negative values, so the characters pass through unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    // The order decides for names with several words: "VB-Audio Voicemeeter VAIO" also contains
    // "vb-audio" but counts as Voicemeeter.
    if (has("voicemeeter")) {
        return VirtualDeviceKind::Voicemeeter;
    }
    if (has("blackhole")) {
        return VirtualDeviceKind::BlackHole;
    }
    // The two cable names count only at the start, so "CABLE Input" matches while "My Cable Input"
    // gives nullopt.
    if (has("vb-audio") || has("vb-cable") || lower.starts_with("cable input") ||
        lower.starts_with("cable output")) {
        return VirtualDeviceKind::VbCable;
    }
    if (has("loopback")) {
        return VirtualDeviceKind::Loopback;
    }
    return std::nullopt;
}

}  // namespace qm::audio
