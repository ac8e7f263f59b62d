#pragma once

#include <cstdint>

namespace qm::audio {

// Device sample formats in order of preference; every other device format is `Unsupported`.
enum class SampleFormat : std::uint8_t { F32 = 0, I32 = 1, I16 = 2, U16 = 3, Unsupported = 4 };

}  // namespace qm::audio
