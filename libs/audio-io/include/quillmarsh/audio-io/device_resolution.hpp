#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <quillmarsh/audio-io/audio_io_error.hpp>
#include <quillmarsh/audio-io/device_backend.hpp>
#include <quillmarsh/audio-io/device_settings.hpp>
#include <quillmarsh/domain/device_key.hpp>
#include <quillmarsh/domain/device_role.hpp>

namespace qm::audio {

// Device lists and the choice of a device for each role. Everything here runs on the audio
// host's thread and may block in the back end; never call it from a stream callback.
//
//     DeviceSnapshot snapshot = DeviceSnapshot::take(backend);
//     ResolvedDevices devices = resolve_devices(request, snapshot, /*hold_main=*/false);
//     if (auto* ready = std::get_if<DevicesReady>(&devices)) { ... open ready->main ... }

// A listed device with the configuration seen when the list was taken.
struct DeviceEntry {
    domain::DeviceKey key;
    std::uint32_t sample_rate = 0;
    std::uint32_t period_frames = 0;
    std::uint16_t channels = 0;
    bool operator==(const DeviceEntry&) const = default;
};

struct DeviceSnapshot {
    std::vector<DeviceEntry> inputs;
    std::vector<DeviceEntry> outputs;
    std::optional<domain::DeviceKey> default_input;
    std::optional<domain::DeviceKey> default_output;

    static DeviceSnapshot take(DeviceBackend& backend);
    bool operator==(const DeviceSnapshot&) const = default;
};

// The role of a device, shared with the application's records.
using DeviceRole = domain::DeviceRole;
std::string_view to_string(DeviceRole role) noexcept;  // "Input", "Main", "Preview"

// How a role's device was found.
enum class Resolution : std::uint8_t { SystemDefault = 0, Exact = 1, ByName = 2, Fallback = 3 };

struct ResolvedDevice {
    DeviceEntry entry;
    Resolution resolution = Resolution::SystemDefault;
    bool operator==(const ResolvedDevice&) const = default;
};

// A choice that cannot be honoured.
struct MissingDevice {
    domain::DeviceKey key;
    DeviceRole role;
    bool operator==(const MissingDevice&) const = default;
};
struct MissingInputChannel {
    std::uint16_t index = 0;
    std::uint16_t channels = 0;
    bool operator==(const MissingInputChannel&) const = default;
};
struct NoDevice {
    DeviceRole role;
    bool operator==(const NoDevice&) const = default;
};
using MissingChoice = std::variant<MissingDevice, MissingInputChannel, NoDevice>;

// Where the preview signal goes.
struct PreviewSeparate {
    ResolvedDevice device;
    bool operator==(const PreviewSeparate&) const = default;
};
struct PreviewSameAsMain {
    bool operator==(const PreviewSameAsMain&) const = default;
};
struct NoPreview {
    bool operator==(const NoPreview&) const = default;
};
using PreviewTarget = std::variant<PreviewSeparate, PreviewSameAsMain, NoPreview>;

struct DevicesReady {
    std::optional<std::uint16_t> input_channel = std::nullopt;
    ResolvedDevice main;
    std::optional<ResolvedDevice> input = std::nullopt;
    PreviewTarget preview;
    std::vector<MissingChoice> missing = {};  // in the order found
    bool operator==(const DevicesReady&) const = default;
};
// The chosen main output is gone while the caller holds on to it.
struct MainLost {
    domain::DeviceKey key;
    bool operator==(const MainLost&) const = default;
};
struct NoOutput {
    bool operator==(const NoOutput&) const = default;
};
using ResolvedDevices = std::variant<DevicesReady, MainLost, NoOutput>;

// A device's key: none when its identifier cannot be read; the name falls back to the id.
std::optional<domain::DeviceKey> device_key(std::string_view host, const BackendDevice& device);

// The configuration a device is opened with in a direction, or none.
std::optional<StreamConfigChoice> choose_stream_config(const BackendDevice& device,
                                                       Direction direction);

// Every device of a direction that has a key and a configuration, in the back end's order.
std::vector<DeviceEntry> device_entries(DeviceBackend& backend, Direction direction);

const DeviceEntry* find_device_entry(const DeviceSnapshot& snapshot, Direction direction,
                                     const domain::DeviceKey& key);

std::optional<ResolvedDevice> resolve_role(const DeviceSnapshot& snapshot, Direction direction,
                                           const std::optional<domain::DeviceKey>& chosen);

ResolvedDevices resolve_devices(const HostRequest& request, const DeviceSnapshot& snapshot,
                                bool hold_main);

// Finds the listed device again right before its stream is opened; fails when it is gone or its
// rate or channel count changed since the list was taken.
std::expected<std::pair<BackendDevice, StreamConfigChoice>, BackendFailure> open_device_config(
    DeviceBackend& backend, Direction direction, const DeviceEntry& entry);

enum class VirtualDeviceKind : std::uint8_t {
    BlackHole = 0,
    VbCable = 1,
    Voicemeeter = 2,
    Loopback = 3
};

// Recognises the common virtual audio devices by name.
std::optional<VirtualDeviceKind> classify_virtual_device(std::string_view name);

}  // namespace qm::audio
