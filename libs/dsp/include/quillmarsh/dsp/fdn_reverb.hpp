#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <quillmarsh/dsp/sine_rotor.hpp>

namespace qm::dsp {

// The first prime in [n, n + 999] (n taken as at least 2), or n itself when that range has none.
std::uint64_t next_prime(std::uint64_t n) noexcept;

// A mono reverberator: eight delay lines of prime lengths under a Householder feedback matrix,
// each with a one-pole two-band decay (separate decay times at 0 Hz and at Nyquist); lines 2
// and 5 are slowly modulated to break up metallic resonances. Returns the wet signal only.
class FdnReverb {
  public:
    static constexpr std::size_t kLines = 8;

    // The rings are sized once for `max_size` (not finite and positive: 1); a rate that is not
    // finite and positive is taken as 48000, and rings no memory can hold throw
    // std::length_error. Starts with a decay of 1 s in both bands.
    FdnReverb(float sample_rate, float max_size);

    // Sets the size (not finite and positive, or above the maximum: the maximum) and the decay
    // times to -60 dB at low and high frequencies (at least 0.001 s). Never allocates.
    void set_decay(float size, float low_decay_s, float high_decay_s) noexcept;
    // One wet sample; a sample that is not finite is processed as silence, and a line that
    // overflows (from huge but finite input) restarts from silence, so the output stays finite.
    float process(float x) noexcept;

    // Back to silence: every line zeroed, the damping, modulation and write positions cleared;
    // the size and decay stay. Never allocates.
    void reset() noexcept;
    void set_modulation(bool on) noexcept { modulate_ = on; }

    float max_size() const noexcept { return max_size_; }
    std::uint64_t delay(std::size_t line) const noexcept { return delay_[line]; }
    std::size_t ring_length(std::size_t line) const noexcept { return lines_[line].size(); }
    float damping(std::size_t line) const noexcept { return damp_[line]; }
    float damping_gain(std::size_t line) const noexcept { return gain_[line]; }
    double mod_depth() const noexcept { return mod_depth_; }

  private:
    std::array<std::vector<float>, kLines> lines_;
    std::array<std::uint64_t, kLines> write_pos_{};
    std::array<std::uint64_t, kLines> delay_{};
    std::array<float, kLines> gain_{};
    std::array<float, kLines> damp_{};
    std::array<float, kLines> damp_state_{};
    double mod_depth_;
    std::array<SineRotor, 2> lfo_{};
    float sample_rate_;
    float max_size_;
    bool modulate_ = true;
};

}  // namespace qm::dsp
