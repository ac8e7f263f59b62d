/*
 * Generates a sawtooth whose jumps are smoothed by a cubic B-spline step correction. Each
 * next_sample call adds the plain ramp to a four-slot ring, spreads a correction over the
 * neighbouring samples when the phase wraps, and returns the sample before the current one,
 * because a wrap found now still changes that one.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/dsp/saw_carrier.hpp>

namespace qm::dsp {

double bspline_step_residual(double t) noexcept {
    if (t >= 2.0 || t <= -2.0) {
        return 0.0;
    }
    const double t2 = t * t;
    const double t4 = t2 * t2;
    if (t >= 0.0) {
        if (t <= 1.0) {
            return -((-0.75 * t4 + 2.0 * t2 * t - 4.0 * t) / 6.0 + 0.5);
        }
        const double u = 2.0 - t;
        return -(u * u * u * u) / 24.0;
    }
    if (t >= -1.0) {
        return (-0.75 * t4 - 2.0 * t2 * t + 4.0 * t) / 6.0 + 0.5;
    }
    const double u = t + 2.0;
    return (u * u * u * u) / 24.0;
}

void SawCarrier::set_frequency(float hz) noexcept {
    const double inc = std::isfinite(hz) ? static_cast<double>(hz) / sample_rate_ : 0.0;
    // At most a quarter cycle per sample, so a single subtraction wraps the phase.
    inc_ = inc >= 0.0 ? std::min(inc, 0.25) : 0.0;  // NaN fails the test too
}

float SawCarrier::next_sample() noexcept {
    const std::uint64_t k = ring_pos_;
    if (inc_ > 0.0) {
        const double old_phase = phase_;
        ring_[k] += 2.0 * phase_ - 1.0;
        phase_ += inc_;
        if (phase_ >= 1.0) {
            phase_ -= 1.0;
            // Where within the coming sample the wrap falls, in (0, 1].
            const double b = (1.0 - old_phase) / inc_;
            // Phase 0.95 and step 0.1 give b = 0.5 and offsets -1.5, -0.5, 0.5 and 1.5; the factor
            // 2 is the height of the jump.
            for (int j = -1; j <= 2; ++j) {
                ring_[(k + 4 + j) % 4] -= 2.0 * bspline_step_residual(j - b);
            }
        }
    }
    const std::size_t out = (k + 3) % 4;
    const double y = ring_[out];
    ring_[out] = 0.0;
    ring_pos_ = (k + 1) % 4;
    return static_cast<float>(y);
}

}  // namespace qm::dsp
