// Adaptive windowed-sinc resampling with a tabulated kernel: J. O. Smith, "Digital Audio
// Resampling" (bandlimited interpolation), with a squared 4-term Blackman-Harris window and
// Catmull-Rom interpolation between table phases.
#include "adaptive_resampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace qm::audio {
namespace {

double blackman_harris(double n) {  // n in [0, 1]
    constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
    const double w = 2.0 * std::numbers::pi * n;
    return a0 - a1 * std::cos(w) + a2 * std::cos(2.0 * w) - a3 * std::cos(3.0 * w);
}

// The kernel at offset x input frames from the output position.
double kernel(double x, double cutoff, double half) {
    if (std::abs(x) >= half) {
        return 0.0;
    }
    const double u = std::numbers::pi * cutoff * x;
    const double sinc = u == 0.0 ? 1.0 : std::sin(u) / u;
    const double window = blackman_harris((x + half) / (2.0 * half));
    return cutoff * sinc * window * window;
}

// Four floats in one register (SSE on x86-64, NEON on ARM); loads go through memcpy so that
// unaligned addresses are fine.
using Vec4 = float __attribute__((vector_size(16)));

inline Vec4 load4(const float* p) noexcept {
    Vec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One output sample: the taps of the four table phases around the position, mixed by the cubic
// weights, applied to the input window. This loop is most of the bridges' cost; the sanitizers
// would multiply it several times over, so it is left out of their instrumentation and `process`
// checks the window's bounds once per output sample instead.
__attribute__((no_sanitize("address", "undefined"))) float convolve(const float* rows,
                                                                    std::size_t taps,
                                                                    const float* x,
                                                                    const float w[4]) noexcept {
    const float* r0 = rows;
    const float* r1 = rows + taps;
    const float* r2 = rows + 2 * taps;
    const float* r3 = rows + 3 * taps;
    Vec4 acc{0.0f, 0.0f, 0.0f, 0.0f};
    for (std::size_t k = 0; k < taps; k += 4) {
        const Vec4 c = w[0] * load4(r0 + k) + w[1] * load4(r1 + k) + w[2] * load4(r2 + k) +
                       w[3] * load4(r3 + k);
        acc += c * load4(x + k);
    }
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

}  // namespace

std::expected<AdaptiveResampler, std::string> AdaptiveResampler::create(
    const AdaptiveResamplerSettings& settings) {
    if (!std::isfinite(settings.nominal_ratio) || settings.nominal_ratio <= 0.0) {
        return std::unexpected("the ratio must be positive and finite");
    }
    if (!std::isfinite(settings.max_relative_ratio) || settings.max_relative_ratio < 1.0) {
        return std::unexpected("the relative ratio range must be at least 1");
    }
    if (settings.max_output_frames == 0 || settings.oversampling == 0 || settings.sinc_len == 0) {
        return std::unexpected("the output block, sinc length and oversampling must be positive");
    }
    if (!(settings.cutoff > 0.0f && settings.cutoff <= 1.0f)) {
        return std::unexpected("the cut-off must lie in (0, 1]");
    }
    AdaptiveResampler r;
    r.nominal_ratio_ = settings.nominal_ratio;
    r.min_ratio_ = settings.nominal_ratio / settings.max_relative_ratio;
    r.max_ratio_ = settings.nominal_ratio * settings.max_relative_ratio;
    r.taps_ = (settings.sinc_len + 7) / 8 * 8;
    r.half_ = r.taps_ / 2;
    r.oversampling_ = settings.oversampling;
    r.max_output_frames_ = settings.max_output_frames;
    r.max_input_frames_ = static_cast<std::size_t>(
                              std::ceil(static_cast<double>(r.max_output_frames_) / r.min_ratio_)) +
                          4;

    const double cutoff =
        static_cast<double>(settings.cutoff) * std::min(1.0, settings.nominal_ratio);
    const std::size_t rows = r.oversampling_ + 3;
    r.table_.resize(rows * r.taps_);
    for (std::size_t row = 0; row < rows; ++row) {
        const double phase =
            (static_cast<double>(row) - 1.0) / static_cast<double>(r.oversampling_);
        float* taps = &r.table_[row * r.taps_];
        for (std::size_t k = 0; k < r.taps_; ++k) {
            const double x = phase + static_cast<double>(r.half_) - 1.0 - static_cast<double>(k);
            taps[k] = static_cast<float>(kernel(x, cutoff, static_cast<double>(r.half_)));
        }
    }
    r.history_.resize(r.taps_ + r.max_input_frames_ + 8);
    r.reset();
    return r;
}

void AdaptiveResampler::reset() noexcept {
    std::fill(history_.begin(), history_.end(), 0.0f);
    filled_ = taps_;
    time_ = static_cast<double>(half_);
    current_ratio_ = target_ratio_ = nominal_ratio_;
    output_frames_ = max_output_frames_;
}

bool AdaptiveResampler::set_ratio(double ratio) noexcept {
    // A hair of tolerance so that the bounds themselves are accepted after rounding.
    if (!std::isfinite(ratio) || ratio < min_ratio_ * (1.0 - 1e-12) ||
        ratio > max_ratio_ * (1.0 + 1e-12)) {
        return false;
    }
    target_ratio_ = ratio;
    return true;
}

bool AdaptiveResampler::set_output_frames(std::size_t frames) noexcept {
    if (frames == 0 || frames > max_output_frames_) {
        return false;
    }
    output_frames_ = frames;
    return true;
}

double AdaptiveResampler::position(std::size_t i) const noexcept {
    // The step between outputs moves linearly from the current to the target step, reaching the
    // target on the block's last step.
    const double s0 = step_now();
    const double s1 = 1.0 / target_ratio_;
    const double di = static_cast<double>(i);
    return time_ + di * s0 +
           (s1 - s0) * di * (di + 1.0) / (2.0 * static_cast<double>(output_frames_));
}

std::size_t AdaptiveResampler::input_frames_needed() const noexcept {
    const auto last = static_cast<std::size_t>(std::floor(position(output_frames_ - 1)));
    const std::size_t end = last + half_ + 1;
    return end > filled_ ? end - filled_ : 0;
}

std::expected<void, std::string_view> AdaptiveResampler::process(std::span<const float> input,
                                                                 std::span<float> output) noexcept {
    if (output.size() != output_frames_) {
        return std::unexpected("the output block differs from the set output block");
    }
    if (input.size() != input_frames_needed()) {
        return std::unexpected("the input block differs from the frames needed");
    }
    if (!input.empty()) {
        std::memcpy(history_.data() + filled_, input.data(), input.size() * sizeof(float));
    }
    filled_ += input.size();

    const double table_scale = static_cast<double>(oversampling_);
    for (std::size_t i = 0; i < output.size(); ++i) {
        const double p = position(i);
        const double base = std::floor(p);
        const double u = (p - base) * table_scale;
        const double q = std::floor(u);
        const auto mu = static_cast<float>(u - q);
        const auto first = static_cast<std::size_t>(base) + 1;  // window start + half
        if (first < half_ || first + half_ > filled_) {
            return std::unexpected("the input window left the history");
        }
        const float* x = history_.data() + (first - half_);
        const float* row = table_.data() + static_cast<std::size_t>(q) * taps_;
        // Catmull-Rom weights for the four phases around the position.
        const float w[4] = {
            ((-mu + 2.0f) * mu - 1.0f) * mu * 0.5f,
            ((3.0f * mu - 5.0f) * mu * mu + 2.0f) * 0.5f,
            ((-3.0f * mu + 4.0f) * mu + 1.0f) * mu * 0.5f,
            (mu - 1.0f) * mu * mu * 0.5f,
        };
        output[i] = convolve(row, taps_, x, w);
    }

    time_ = position(output.size());
    current_ratio_ = target_ratio_;
    // Keep only the frames the next output can reach back to.
    const auto drop = static_cast<std::size_t>(std::floor(time_)) + 1 - half_;
    std::memmove(history_.data(), history_.data() + drop, (filled_ - drop) * sizeof(float));
    filled_ -= drop;
    time_ -= static_cast<double>(drop);
    return {};
}

}  // namespace qm::audio
