#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <quillmarsh/audio-io/device_resolution.hpp>
#include <quillmarsh/domain/engine_reports.hpp>

namespace qm::audio {

// A device as the device pickers show it.
using AudioDeviceEntry = domain::AudioDeviceEntry;

// The delay of the microphone path of the running streams.
struct LatencyInfo {
    bool valid = false;  // the other fields mean nothing while false
    // The whole path: half an input period, the input bridge's fill (its steady target, or what
    // it holds now if that is more), the resampler, one main period and the device streams' own
    // buffers.
    float latency_ms = 0.0f;
    // The device streams' share of it (the microphone's and the main output's buffers in the
    // sound server or driver); 0 when the back end cannot tell.
    float device_ms = 0.0f;
    float sample_rate = 0.0f;  // the main output's
    std::uint16_t input_channels = 0;
    bool operator==(const LatencyInfo&) const = default;
};

using DeviceLists = std::pair<std::vector<AudioDeviceEntry>, std::vector<AudioDeviceEntry>>;

// What the audio host publishes for the application: written by the host thread, read and
// cleared by the GUI thread. Every item has its own lock, held only to compare, store or copy,
// and a changed flag, so the application hears of each change once. [any thread]
//
//     cell.set_missing({DeviceRole::Main});   // host thread
//     if (auto roles = cell.take_missing()) { ... show them ... }  // GUI thread
class AudioStatusCell {
  public:
    // Stores the lists unless they equal the stored ones entry by entry.
    void set_device_lists(std::vector<AudioDeviceEntry> inputs,
                          std::vector<AudioDeviceEntry> outputs);
    std::optional<DeviceLists> take_device_lists();

    // False when the stored list equals `roles` (nothing changes).
    bool set_missing(std::vector<DeviceRole> roles);
    std::optional<std::vector<DeviceRole>> take_missing();

    void set_latency(const LatencyInfo& info);
    LatencyInfo latency() const;

    // A state is flagged when it changes, is set for the first time, or `force` (a stream of the
    // role was lost, even if it came straight back).
    void set_input_state(bool available, bool force);
    void set_main_state(bool available, bool force);
    std::optional<bool> take_input_state();
    std::optional<bool> take_main_state();

    void set_reconfigured() noexcept { reconfigured_.store(true, std::memory_order_release); }
    bool take_reconfigured() noexcept {
        return reconfigured_.exchange(false, std::memory_order_acq_rel);
    }

  private:
    struct State {
        std::optional<bool> value;
        bool changed = false;
    };
    static void set_state(std::mutex& mutex, State& state, bool value, bool force);
    static std::optional<bool> take_state(std::mutex& mutex, State& state);

    std::mutex lists_mutex_;
    std::optional<DeviceLists> lists_;
    bool lists_changed_ = false;

    std::mutex missing_mutex_;
    std::optional<std::vector<DeviceRole>> missing_;
    bool missing_changed_ = false;

    mutable std::mutex latency_mutex_;
    LatencyInfo latency_;

    std::mutex input_mutex_;
    State input_;
    std::mutex main_mutex_;
    State main_;

    std::atomic<bool> reconfigured_{false};
};

// The roles whose chosen device is missing and replaced by the system default, in the order
// Input, Main, Preview, each once.
std::vector<DeviceRole> missing_roles(const std::vector<MissingChoice>& missing);

// The picker entries of a device list, in its order.
std::vector<AudioDeviceEntry> audio_device_entries(const std::vector<DeviceEntry>& entries);

}  // namespace qm::audio
