/*
 * Designs half-band low-pass filters and runs them to double or halve a sample rate. The design
 * hands over only the even-indexed taps; the centre tap, 0.5, is applied apart as a plain delay,
 * so either direction needs one short dot product per pair of high-rate samples. A stage carries
 * its delay lines from call to call, so a stream has to arrive in order, with reset() between
 * unrelated streams.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include <quillmarsh/dsp/halfband.hpp>

namespace qm::dsp {

namespace {

// The modified Bessel function of the first kind, order 0, by its power series.
double bessel_i0(double v) noexcept {
    // Each term is the last one times (v/2)² / k². At v = 0 the first is already 0 and the loop
    // ends at once with 1.
    const double quarter_v2 = (v / 2.0) * (v / 2.0);
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 199; ++k) {
        term = term * quarter_v2 / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
        if (term < 1e-17 * sum) {
            break;
        }
    }
    return sum;
}

// Four partial sums: the additions do not wait on one another.
float dot(std::span<const float> taps, const float* line) noexcept {
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::size_t j = 0;
    for (; j + 4 <= taps.size(); j += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            acc[k] += taps[j + k] * line[j + k];
        }
    }
    for (; j < taps.size(); ++j) {
        acc[0] += taps[j] * line[j];
    }
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

}  // namespace

void MirroredLine::clear() noexcept {
    std::fill(data_.begin(), data_.end(), 0.0f);
    pos_ = 0;
}

// For length 63 there are 32 side taps and centre_delay_ is 15, so up_line_ holds max(16, 32)
// samples: the dot product and the centre tap read the same line. A length below 3 would make the
// unsigned subtraction wrap round.
HalfbandStage::HalfbandStage(std::vector<float> taps, std::uint64_t length)
    : taps_(std::move(taps)),
      taps2_(taps_.size()),
      up_line_(std::max<std::size_t>(((length - 1) / 2 - 1) / 2 + 1, (length + 1) / 2)),
      down_line_((length + 1) / 2),
      centre_line_(((length - 1) / 2 - 1) / 2 + 1),
      centre_delay_(((length - 1) / 2 - 1) / 2),
      length_(length) {
    // Upsampling puts a zero between input samples, which halves the level. Doubled taps restore
    // it, and the centre tap becomes 2 * 0.5 = 1, a bare read in upsample().
    for (std::size_t j = 0; j < taps_.size(); ++j) {
        taps2_[j] = 2.0f * taps_[j];
    }
}

void HalfbandStage::upsample(std::span<const float> input, std::span<float> output) noexcept {
    const std::size_t count = std::min(input.size(), output.size() / 2);
    for (std::size_t i = 0; i < count; ++i) {
        up_line_.push(input[i]);
        output[2 * i] = dot(taps2_, up_line_.newest());
        output[2 * i + 1] = up_line_[centre_delay_];
    }
}

void HalfbandStage::downsample(std::span<const float> input, std::span<float> output) noexcept {
    // An odd last input sample is dropped, not held for the next call, so a stream has to be cut
    // into even blocks.
    const std::size_t count = std::min(input.size() / 2, output.size());
    for (std::size_t i = 0; i < count; ++i) {
        down_line_.push(input[2 * i]);
        const float acc = dot(taps_, down_line_.newest());
        // The odd sample meets the centre tap centre_delay + 1 pairs later.
        const float centre = centre_line_[centre_delay_];
        // Pushed only after the read, which supplies the extra pair of delay: 16 in all for length
        // 63.
        centre_line_.push(input[2 * i + 1]);
        output[i] = acc + 0.5f * centre;
    }
}

void HalfbandStage::reset() noexcept {
    up_line_.clear();
    down_line_.clear();
    centre_line_.clear();
}

HalfbandStage design_halfband_fir(std::uint64_t length) {
    // A half-band filter needs an odd length of at least 3.
    const std::uint64_t n = std::max<std::uint64_t>(3, length | 1);
    const double c = static_cast<double>(n - 1) / 2.0;
    constexpr double beta = 8.0;
    const double i0_beta = bessel_i0(beta);

    std::vector<double> h(n, 0.0);
    for (std::uint64_t j = 0; j < n; ++j) {
        const double d = std::fabs(static_cast<double>(j) - c);
        if (d == 0.0) {
            h[j] = 0.5;
        } else if (std::fmod(d, 2.0) != 0.0) {  // even distances are the half-band's zeros
            const double ratio = d / c;
            // At the ends ratio is 1; max() stops rounding from handing sqrt a negative number.
            const double window = bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - ratio * ratio)));
            h[j] = std::sin(std::numbers::pi * d / 2.0) / (std::numbers::pi * d) * window / i0_beta;
        }
    }

    // Scale the side taps to sum to 0.5, so that with the centre the DC gain is exactly 1.
    double sum = 0.0;
    for (double v : h) {
        sum += v;
    }
    // For length 3 this gives side taps of 0.25 each beside the centre's 0.5.
    const double scale = 0.5 / (sum - 0.5);
    const auto centre = static_cast<std::uint64_t>(c);
    for (std::uint64_t j = 0; j < n; ++j) {
        if (j != centre) {
            h[j] *= scale;
        }
    }

    std::vector<float> taps;
    for (std::uint64_t j = 0; j < n; j += 2) {
        taps.push_back(static_cast<float>(h[j]));
    }
    return HalfbandStage(std::move(taps), n);
}

}  // namespace qm::dsp
