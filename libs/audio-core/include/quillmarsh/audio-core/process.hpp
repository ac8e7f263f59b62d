#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::audio {

// The stream format an effect is prepared for. An effect is built for one format and rebuilt,
// never re-prepared, when the device format changes.
struct ProcessConfig {
    std::uint64_t max_block = 128;        // largest frame count of one process call
    float sample_rate = 48000.0f;         // device rate in Hz
    std::uint32_t callback_frames = 256;  // frames per device callback

    bool operator==(const ProcessConfig&) const = default;
};

// The position of one block handed to Effect::process.
struct ProcessContext {
    std::uint64_t position = 0;  // frames rendered by the engine before this block's first frame
    std::size_t frames = 0;      // frames in the block, never more than max_block
    float sample_rate = 48000.0f;
};

}  // namespace qm::audio
