#pragma once

#include <string>

namespace qm::audio {

// A device as the streamer chose it: the audio host's name, the device's identifier on that host
// and its friendly name. Two keys are equal when all three texts are equal.
struct DeviceKey {
    std::string host;
    std::string id;
    std::string name;

    bool operator==(const DeviceKey&) const = default;
};

}  // namespace qm::audio
