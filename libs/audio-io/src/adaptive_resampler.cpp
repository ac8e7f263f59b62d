// Adaptive windowed-sinc resampling with a tabulated kernel: J. O. Smith, "Digital Audio
// Resampling" (bandlimited interpolation), with a squared 4-term Blackman-Harris window and
// Catmull-Rom interpolation between table phases.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <quillmarsh/audio-io/adaptive_resampler.hpp>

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

float dot(const float* a, const float* b, std::size_t n) noexcept {
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    for (std::size_t k = 0; k < n; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    return (s0 + s1) + (s2 + s3);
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
        const float* x = history_.data() + static_cast<std::size_t>(base) - half_ + 1;
        const float* row = table_.data() + static_cast<std::size_t>(q) * taps_;
        const float d0 = dot(row, x, taps_);
        const float d1 = dot(row + taps_, x, taps_);
        const float d2 = dot(row + 2 * taps_, x, taps_);
        const float d3 = dot(row + 3 * taps_, x, taps_);
        // Catmull-Rom weights for the four phases around the position.
        const float w0 = ((-mu + 2.0f) * mu - 1.0f) * mu * 0.5f;
        const float w1 = ((3.0f * mu - 5.0f) * mu * mu + 2.0f) * 0.5f;
        const float w2 = ((-3.0f * mu + 4.0f) * mu + 1.0f) * mu * 0.5f;
        const float w3 = (mu - 1.0f) * mu * mu * 0.5f;
        output[i] = w0 * d0 + w1 * d1 + w2 * d2 + w3 * d3;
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
