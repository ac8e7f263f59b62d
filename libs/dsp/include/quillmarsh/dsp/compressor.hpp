#pragma once

#include <cstdint>
#include <vector>

#include <quillmarsh/dsp/delay_ring.hpp>

namespace qm::dsp {

// A NaN field takes its default, then every field is clamped to its range.
struct CompressorSettings {
    float threshold_db = -24.0f;  // dBFS, -100 to 0
    float knee_db = 30.0f;        // 0 to 40
    float ratio = 12.0f;          // 1 to 20
    float attack_s = 0.003f;      // 0 to 1
    float release_s = 0.25f;      // 0 to 1

    CompressorSettings sanitised() const noexcept;
};

// The static curve: linear below the threshold, an exponential knee above it, and a line of
// slope 1/ratio in decibels after the knee, meeting the knee with matching slope.
struct KneeCurve {
    float thr_lin;          // threshold, linear
    float knee_k;           // knee curvature
    float knee_end_lin;     // end of the knee, linear
    float knee_end_db;      // end of the knee, dB
    float knee_end_out_db;  // the curve's output level at the knee end, dB
    float slope;            // 1 / ratio
    float makeup;           // restores 60 % (in dB) of the reduction at full scale
};

// Solves the knee curvature (geometric bisection) and the make-up gain.
KneeCurve solve_knee_constant(float threshold_db, float knee_db, float ratio) noexcept;

// A mono feed-forward compressor with a 6 ms look-ahead. The detector gain falls at once and
// recovers at a depth-dependent rate; the output gain follows it in a warped domain
// (gain = sin(u pi/2)) with a control-rate attack and a multiplicative release.
class Compressor {
  public:
    // A rate that is not finite and positive is taken as 1 Hz. Allocates the look-ahead ring; a
    // rate whose look-ahead no memory can hold throws std::length_error.
    Compressor(float sample_rate, CompressorSettings settings);

    // One sample, delayed by the look-ahead; `position` is the owner's running sample counter.
    float process(std::uint64_t position, float x) noexcept;
    // Back to rest: empty look-ahead, unity gain.
    void reset() noexcept;

    const CompressorSettings& settings() const noexcept { return settings_; }
    const KneeCurve& curve() const noexcept { return curve_; }
    std::uint64_t lookahead() const noexcept { return lookahead_; }
    std::size_t ring_size() const noexcept { return ring_.size(); }
    // The last output gain in dB (at most 0; -infinity for silence).
    float reduction_db() const noexcept { return reduction_db_; }

  private:
    float static_gain(float magnitude) const noexcept;

    std::uint64_t lookahead_;
    DelayRing ring_;
    CompressorSettings settings_;
    KneeCurve curve_;
    float sample_rate_;
    float attack_samples_;
    float release_step_;
    float detector_span_;
    float detector_gain_ = 1.0f;
    float warped_gain_ = 1.0f;
    float overshoot_db_;
    float coef_ = 1.0f;
    float warped_target_ = 1.0f;
    float reduction_db_ = 0.0f;
};

}  // namespace qm::dsp
