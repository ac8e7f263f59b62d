#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qm::dsp {

// Every field but the two sample counts is meant to be given.
struct PsolaSettings {
    float lowest_hz = 0.0f;  // taken as at least 1
    float highest_hz = 0.0f;
    std::uint64_t voices = 1;               // synthesis voices, at least one
    std::uint32_t extra_samples = 0;        // kept behind the write point beyond 1.5 periods
    std::uint32_t min_history_samples = 0;  // the least history kept
};

// The buffers of a pitch-synchronous overlap-add re-synthesiser. The overlap-add that consumes
// them belongs to its owner, which gives the marks, cursors and voice positions their meaning;
// sizes are fixed at creation and must not change.
struct Psola {
    static constexpr std::size_t kMarks = 512;
    static constexpr std::size_t kFadeSteps = 4096;

    struct Voice {
        std::vector<float> ring_a;
        std::vector<float> ring_b;
        std::uint64_t position = 0;
    };

    std::vector<float> input;                         // ring of the input, ring_len long
    std::array<float, kFadeSteps + 1> fade{};         // falling raised-cosine half, 1 to 0
    std::vector<std::array<std::uint64_t, 2>> marks;  // pitch marks of the overlap-add
    std::vector<Voice> voices;                        // at least one synthesis voice
    std::uint64_t extra = 0;
    std::uint64_t history = 0;               // samples kept behind the write point
    std::uint64_t mask = 0;                  // ring_len - 1
    std::array<std::uint64_t, 2> cursors{};  // overlap-add cursors
    std::uint64_t written = 0;               // samples written to `input` so far
    float sample_rate = 48000.0f;
    float min_period = 0.0f;
    float max_period = 0.0f;
    float five_ms = 0.0f;

    // A rate that is not finite and positive is taken as 48000. Rings no memory can hold (an
    // absurd rate or history) throw std::length_error.
    Psola(float sample_rate, const PsolaSettings& settings);

    std::uint64_t ring_len() const noexcept { return mask + 1; }

    // Moves a predicted pitch mark to the nearby position (within period / 8) whose following
    // period best matches, by normalised cross-correlation, the period after `prev_mark`.
    // Returns the prediction itself while too few samples have been written.
    std::int64_t find_epoch(std::int64_t prev_mark, std::int64_t predicted,
                            float period) const noexcept;

  private:
    struct Similarity {
        double correlation;  // of the two windows
        double energy;       // of the candidate window
    };
    Similarity similarity(std::uint64_t reference, std::uint64_t candidate,
                          std::uint64_t length) const noexcept;
};

}  // namespace qm::dsp
