#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <quillmarsh/base/variant_index.hpp>
#include <quillmarsh/domain/device_role.hpp>

// What the audio side reports to the application core, collected by the engine port at every
// engine tick: lane reports, lane build results and device events. An entry id is the id of an
// effect of the streamer's library. The kind numbers (the variants' indices) are fixed.
//
//     LaneReport r = lane_report::LaneMissing{.effect = "fx-1", .token = 7};
//     DeviceEvent e = device_event::StreamLost{.role = DeviceRole::Main};
namespace qm::domain {

// The last status of a lane's asynchronous worker. Only the run state is read (the views treat 4
// as a failed worker; states above 3 are reported as 4); the counters are carried for diagnostics.
struct LaneWorkerStatus {
    std::uint64_t counter = 0;
    std::int32_t counter_a = 0;
    std::int32_t counter_b = 0;
    std::uint8_t run_state = 0;
    friend bool operator==(const LaneWorkerStatus&, const LaneWorkerStatus&) = default;
};

namespace lane_report {

// An active lane started (with its entry) or was cleared (none).
struct ActiveLaneChanged {
    std::optional<std::string> effect;
    std::uint64_t token = 0;
    friend bool operator==(const ActiveLaneChanged&, const ActiveLaneChanged&) = default;
};

// The engine did not find the lane of the activation with `token`.
struct LaneMissing {
    std::string effect;
    std::uint64_t token = 0;
    friend bool operator==(const LaneMissing&, const LaneMissing&) = default;
};

// The engine's current active lane and its activation token, reported when the engine's status
// changed unseen (events were lost).
struct EngineActiveLane {
    std::optional<std::string> effect;
    std::uint64_t token = 0;
    friend bool operator==(const EngineActiveLane&, const EngineActiveLane&) = default;
};

// The devices were opened again and the engine reconfigured: its scheduled actions are gone.
struct EngineRestarted {
    friend bool operator==(const EngineRestarted&, const EngineRestarted&) = default;
};

struct LaneStatus {
    std::string effect;
    LaneWorkerStatus status;
    friend bool operator==(const LaneStatus&, const LaneStatus&) = default;
};

// A new estimate of the speaker's median pitch from a lane's worker.
struct SpeakerMedian {
    std::string effect;
    float median_hz = 0.0f;
    friend bool operator==(const SpeakerMedian&, const SpeakerMedian&) = default;
};

}  // namespace lane_report

using LaneReport = std::variant<lane_report::ActiveLaneChanged, lane_report::LaneMissing,
                                lane_report::EngineActiveLane, lane_report::EngineRestarted,
                                lane_report::LaneStatus, lane_report::SpeakerMedian>;

static_assert(std::variant_size_v<LaneReport> == 6);
static_assert(variant_index_v<lane_report::SpeakerMedian, LaneReport> == 5);

// A lane was built. The note is present when the effect's type was unknown to the registry and
// the lane passes the dry signal.
struct LaneBuilt {
    std::string effect;
    std::optional<std::string> note;
    std::uint32_t latency_samples = 0;
    friend bool operator==(const LaneBuilt&, const LaneBuilt&) = default;
};

// A lane could not be built, or produced invalid audio and was muted.
struct LaneFailed {
    std::string effect;
    std::string error;
    friend bool operator==(const LaneFailed&, const LaneFailed&) = default;
};

// One device of a device list: its choice text in the settings form (a device key's text), its
// name, and whether the name is that of a known virtual audio device.
struct AudioDeviceEntry {
    std::string key;
    std::string name;
    bool is_virtual = false;
    friend bool operator==(const AudioDeviceEntry&, const AudioDeviceEntry&) = default;
};

struct DeviceLists {
    std::vector<AudioDeviceEntry> inputs;
    std::vector<AudioDeviceEntry> outputs;
    friend bool operator==(const DeviceLists&, const DeviceLists&) = default;
};

namespace device_event {

// The audio host published new device lists.
struct DevicesListed {
    DeviceLists lists;
    friend bool operator==(const DevicesListed&, const DevicesListed&) = default;
};

// A running stream of that role was lost.
struct StreamLost {
    DeviceRole role = DeviceRole::Input;
    friend bool operator==(const StreamLost&, const StreamLost&) = default;
};

// The roles whose chosen device was not found (the system default stands in), Input, Main,
// Preview order, each at most once.
struct MissingDevices {
    std::vector<DeviceRole> roles;
    friend bool operator==(const MissingDevices&, const MissingDevices&) = default;
};

// The streamer picked a device in a device picker.
struct ChooseDevice {
    std::string key;
    DeviceRole role = DeviceRole::Input;
    friend bool operator==(const ChooseDevice&, const ChooseDevice&) = default;
};

// Whether the microphone stream runs.
struct InputStreamChanged {
    bool running = false;
    friend bool operator==(const InputStreamChanged&, const InputStreamChanged&) = default;
};

// Whether the main output runs.
struct MainOutputChanged {
    bool running = false;
    friend bool operator==(const MainOutputChanged&, const MainOutputChanged&) = default;
};

// The streamer dismissed the preview-output notice.
struct DismissPreviewWarning {
    friend bool operator==(const DismissPreviewWarning&, const DismissPreviewWarning&) = default;
};

}  // namespace device_event

using DeviceEvent = std::variant<device_event::DevicesListed, device_event::StreamLost,
                                 device_event::MissingDevices, device_event::ChooseDevice,
                                 device_event::InputStreamChanged, device_event::MainOutputChanged,
                                 device_event::DismissPreviewWarning>;

static_assert(std::variant_size_v<DeviceEvent> == 7);
static_assert(variant_index_v<device_event::DismissPreviewWarning, DeviceEvent> == 6);

// One item of what the engine port collects at an engine tick, in the order it was produced;
// the shell hands each to the core in the message that carries it.
using EngineReport = std::variant<LaneReport, LaneBuilt, LaneFailed, DeviceEvent>;

}  // namespace qm::domain
