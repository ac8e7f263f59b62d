#pragma once

#include <cstdint>
#include <optional>

namespace qm::domain {

// The three audio devices the program uses: the microphone, the main output (heard by the stream)
// and the preview output (heard by the streamer alone). The numbers are those of the audio
// commands and reports.
enum class DeviceRole : std::uint8_t { Input = 0, Main = 1, Preview = 2 };

// The role of a byte received from elsewhere; none for a value outside the three.
constexpr std::optional<DeviceRole> device_role_from_byte(std::uint8_t value) noexcept {
    if (value > static_cast<std::uint8_t>(DeviceRole::Preview)) {
        return std::nullopt;
    }
    return static_cast<DeviceRole>(value);
}

}  // namespace qm::domain
