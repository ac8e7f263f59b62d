#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <quillmarsh/dsp/psola.hpp>

#include "pitch_snap.hpp"

namespace qm::effects::pitch_snap {

// One control entry per 16 input samples, addressed by the running position of the input
// sample it covers; the length is a power of two.
class ControlRing {
  public:
    explicit ControlRing(std::uint64_t length);

    SnapControl& at(std::uint64_t position) noexcept { return records_[(position / 16) & mask_]; }
    const SnapControl& at(std::uint64_t position) const noexcept {
        return records_[(position / 16) & mask_];
    }
    // The entry with index `index` (position / 16).
    SnapControl& entry(std::uint64_t index) noexcept { return records_[index & mask_]; }
    void clear() noexcept;

  private:
    std::vector<SnapControl> records_;
    std::uint64_t mask_;
};

struct OverlapAddSettings {
    std::uint64_t analysis_delay = 0;  // marks trail the newest sample by at least this much
    std::uint64_t min_latency = 0;     // the output trails the input by at least this much
    std::uint64_t voices = 1;          // 2 with a harmony voice
};

// Pitch-synchronous overlap-add (Moulines & Charpentier, "Pitch-synchronous waveform processing
// techniques for text-to-speech synthesis using diphones", Speech Communication 9, 1990) on the
// buffers of dsp::Psola. Analysis marks follow the periods the control ring names; each voice
// lays raised-cosine grains two periods wide at its own synthesis spacing (period / ratio of
// the correction) and reads its output `latency` samples behind the input, normalised by the
// summed window. Unvoiced stretches are copied grain by grain in place.
//
//
//     OverlapAdd ola(48000.0f, {.analysis_delay = 1870, .min_latency = 3072, .voices = 1});
//     const std::uint64_t n = ola.push(x);
//     ola.place_marks(n, control, base);
//     const float y = ola.synthesize(n, 0, control, base);  // the input ola.latency() ago
//
// A mark slot holds the mark's input index and, packed in the second word, its period (as f32
// bits) with the voiced flag in bit 32.
class OverlapAdd {
  public:
    // The rate must be positive and finite; the periods span 60 to 1000 Hz.
    OverlapAdd(float sample_rate, const OverlapAddSettings& settings);

    // Stores the next input sample; returns its index (the number of samples stored before it).
    std::uint64_t push(float x) noexcept;
    // Places the analysis marks that the newest sample `n` makes due. `base` is the running
    // position of input index 0.
    void place_marks(std::uint64_t n, const ControlRing& control, std::uint64_t base) noexcept;
    // Lays the grains of voice `voice` that are due and returns its output sample for the input
    // `latency` samples before `n` (0 while fewer samples have come in).
    float synthesize(std::uint64_t n, std::size_t voice, const ControlRing& control,
                     std::uint64_t base) noexcept;
    // The input `age` samples before index `n`, 0 where there is none.
    float input_before(std::uint64_t n, std::uint64_t age) const noexcept;
    void reset() noexcept;

    // The output delay: the history the grains need, at least the minimum asked for.
    std::uint64_t latency() const noexcept { return psola_.history; }
    std::uint64_t longest_period() const noexcept {
        return static_cast<std::uint64_t>(psola_.max_period);
    }
    std::uint64_t written() const noexcept { return psola_.written; }

  private:
    struct Mark {
        std::int64_t position;
        float period;
        bool voiced;
    };
    Mark mark(std::uint64_t number) const noexcept;
    void store_mark(const Mark& mark) noexcept;
    // The number of the stored mark nearest to `time` (the later on a tie); needs a mark.
    std::uint64_t nearest_mark(double time) const noexcept;
    void add_grain(dsp::Psola::Voice& voice, std::int64_t source, std::int64_t destination,
                   std::int64_t half_width, std::uint64_t n) noexcept;

    dsp::Psola psola_;
    std::uint64_t analysis_delay_;
    std::uint64_t marks_placed_ = 0;
    double next_mark_time_ = 0.0;
    std::array<double, 2> next_synthesis_{};
    float unvoiced_period_;
};

}  // namespace qm::effects::pitch_snap
