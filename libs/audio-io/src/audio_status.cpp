/*
 * Passes device status from a writer to a poller, and shapes device data for it. Each piece of
 * status has its own mutex, so a slow copy of the device lists does not hold up the input or main
 * state. Setters raise a changed flag and takers clear it, so a change is handed out once, while
 * latency is simply read as it stands. Only the latest value is kept, so changes between two takes
 * merge into one.
 */
#include <algorithm>

#include <quillmarsh/audio-io/audio_status.hpp>
#include <quillmarsh/audio-io/device_settings.hpp>

namespace qm::audio {

void AudioStatusCell::set_device_lists(std::vector<AudioDeviceEntry> inputs,
                                       std::vector<AudioDeviceEntry> outputs) {
    std::lock_guard lock(lists_mutex_);
    // The first call counts as a change even when both lists are empty, because nothing was stored
    // before it.
    if (lists_ && lists_->first == inputs && lists_->second == outputs) {
        return;
    }
    lists_.emplace(std::move(inputs), std::move(outputs));
    lists_changed_ = true;
}

std::optional<DeviceLists> AudioStatusCell::take_device_lists() {
    std::lock_guard lock(lists_mutex_);
    const bool changed = std::exchange(lists_changed_, false);
    if (!changed || !lists_) {
        return std::nullopt;
    }
    // A copy goes out and the original stays, since the next set_device_lists compares against it.
    return *lists_;
}

bool AudioStatusCell::set_missing(std::vector<DeviceRole> roles) {
    std::lock_guard lock(missing_mutex_);
    // Vectors compare element by element, so the same roles in another order would count as a
    // change; missing_roles delivers a fixed order.
    if (missing_ && *missing_ == roles) {
        return false;
    }
    missing_ = std::move(roles);
    missing_changed_ = true;
    return true;
}

std::optional<std::vector<DeviceRole>> AudioStatusCell::take_missing() {
    std::lock_guard lock(missing_mutex_);
    const bool changed = std::exchange(missing_changed_, false);
    if (!changed || !missing_) {
        return std::nullopt;
    }
    return *missing_;
}

void AudioStatusCell::set_latency(const LatencyInfo& info) {
    std::lock_guard lock(latency_mutex_);
    latency_ = info;
}

LatencyInfo AudioStatusCell::latency() const {
    std::lock_guard lock(latency_mutex_);
    return latency_;
}

void AudioStatusCell::set_state(std::mutex& mutex, State& state, bool value, bool force) {
    std::lock_guard lock(mutex);
    // `force` raises the flag for an unchanged value too, so that it is announced again.
    if (force || state.value != value) {
        state.value = value;
        state.changed = true;
    }
}

std::optional<bool> AudioStatusCell::take_state(std::mutex& mutex, State& state) {
    std::lock_guard lock(mutex);
    if (!std::exchange(state.changed, false)) {
        return std::nullopt;
    }
    return state.value;
}

void AudioStatusCell::set_input_state(bool available, bool force) {
    set_state(input_mutex_, input_, available, force);
}
void AudioStatusCell::set_main_state(bool available, bool force) {
    set_state(main_mutex_, main_, available, force);
}
std::optional<bool> AudioStatusCell::take_input_state() {
    return take_state(input_mutex_, input_);
}
std::optional<bool> AudioStatusCell::take_main_state() {
    return take_state(main_mutex_, main_);
}

std::vector<DeviceRole> missing_roles(const std::vector<MissingChoice>& missing) {
    std::vector<DeviceRole> roles;
    // Looping over the roles rather than the choices gives a fixed order without duplicates:
    // choices for Preview, Input and Input again yield Input, Preview.
    for (DeviceRole role : {DeviceRole::Input, DeviceRole::Main, DeviceRole::Preview}) {
        const bool listed = std::ranges::any_of(missing, [role](const MissingChoice& choice) {
            const auto* device = std::get_if<MissingDevice>(&choice);
            return device != nullptr && device->role == role;
        });
        if (listed) {
            roles.push_back(role);
        }
    }
    return roles;
}

std::vector<AudioDeviceEntry> audio_device_entries(const std::vector<DeviceEntry>& entries) {
    std::vector<AudioDeviceEntry> out;
    out.reserve(entries.size());
    for (const DeviceEntry& entry : entries) {
        out.push_back({domain::device_key_to_setting(entry.key), entry.key.name,
                       classify_virtual_device(entry.key.name).has_value()});
    }
    return out;
}

}  // namespace qm::audio
