#pragma once

#include <cstdint>
#include <span>

namespace qm::effects {

// The shifter's settings behind one re-synthesis interval.
struct ShiftPair {
    float transpose_st = 0.0f;
    float formant_st = 0.0f;
    friend bool operator==(const ShiftPair&, const ShiftPair&) = default;
};

// Removes the step a spectral shifter can leave at the start of a re-synthesis interval after
// its settings changed: the jump between the previous block's last sample (extrapolated by the
// mean slope on either side) and the new block's first is taken out again over the block with a
// smoothstep fade. Works on the shifter's 16-sample output blocks; a run of silent input longer
// than two analysis blocks makes it forget the settings history.
//
//     BoundaryDeclick declick(2048);
//     declick.reset({pitch, formant});
//     declick.process(input16, output16, starts_interval, {pitch, formant});
class BoundaryDeclick {
  public:
    static constexpr std::size_t kBlock = 16;

    explicit BoundaryDeclick(std::uint32_t analysis_block_samples) noexcept
        : silence_limit_(2ull * analysis_block_samples) {}

    // Idle, both remembered intervals at `current`, counters and previous samples cleared.
    void reset(ShiftPair current) noexcept;

    // [audio thread] `output` is the block the shifter just produced from `input`;
    // `starts_interval` says it is the first block of a new re-synthesis interval, and `made_by`
    // the settings that interval was made with. Corrects `output` in place.
    void process(std::span<const float, kBlock> input, std::span<float, kBlock> output,
                 bool starts_interval, ShiftPair made_by) noexcept;

    bool running() const noexcept { return running_; }

  private:
    std::uint64_t silence_limit_;
    std::uint64_t silent_samples_ = 0;
    ShiftPair older_;
    ShiftPair newer_;
    float last_ = 0.0f;
    float second_last_ = 0.0f;
    bool running_ = false;
};

}  // namespace qm::effects
