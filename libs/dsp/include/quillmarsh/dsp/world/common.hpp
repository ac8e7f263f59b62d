#pragma once

#include <bit>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace qm::dsp::world {

// The approximately normal noise of the WORLD stages: twelve xorshift128 draws summed. Each stage
// owns one, seeded at construction and running on across frames.
class NormalNoise {
  public:
    NormalNoise() noexcept { reseed(); }

    void reseed() noexcept {
        x_ = 123456789u;
        y_ = 362436069u;
        z_ = 521288629u;
        w_ = 88675123u;
    }

    // One value of mean 0 and variance 1.
    double next() noexcept {
        std::uint32_t sum = 0;
        for (int i = 0; i < 12; ++i) {
            const std::uint32_t t = x_ ^ (x_ << 11);
            x_ = y_;
            y_ = z_;
            z_ = w_;
            // Grouped so the chain through w is two operations long (xor is associative).
            w_ = (w_ ^ (w_ >> 19)) ^ (t ^ (t >> 8));
            sum += w_ >> 4;
        }
        return from_sum(sum);
    }

    // The next out.size() values, exactly those as many calls of next() would give, several
    // times faster for long runs: the sequence is cut into stretches that separate generators,
    // started at jumped-ahead states, produce side by side.
    void fill(std::span<double> out) noexcept;

  private:
    // Twelve 28-bit values summed, scaled to mean 0 and variance 1 (2^-28 = 3.725290298461914e-9).
    static double from_sum(std::uint32_t sum) noexcept {
        return static_cast<double>(sum) * 3.725290298461914e-9 - 6.0;
    }

    std::uint32_t x_, y_, z_, w_;
};

// Keys that order as unsigned integers the way doubles order in IEEE 754's total order
// (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN), and back.
inline std::uint64_t total_order_key(double v) noexcept {
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    const auto bits = std::bit_cast<std::uint64_t>(v);
    return (bits & kSign) != 0 ? ~bits : bits | kSign;
}
inline double from_total_order_key(std::uint64_t key) noexcept {
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    return std::bit_cast<double>((key & kSign) != 0 ? key & ~kSign : ~key);
}

// The value of descending rank `rank` (1 = the largest, at most values.size()) in total order,
// in linear time whatever the order of the values: a sample of every 8th value gives a guess a
// little below it, so that only the values above the guess need selecting. `work` holds at
// least largest_of_rank_work(values.size()) entries.
double largest_of_rank(std::span<const double> values, std::size_t rank,
                       std::span<std::uint64_t> work) noexcept;
constexpr std::size_t largest_of_rank_work(std::size_t count) noexcept {
    return 2 * count + count / 8 + 1;
}

// Element-wise loops of the stages over whole spectra, two values at a time where the target
// has vectors, with exactly the values of the plain loops (the same operations per value). Each
// writes as many values as its shortest span holds.
//
//     power_spectrum(fft.spectrum(), power);  // power[b] = re² + im²
//     divide(window, norm);                   // window[i] /= norm
void power_spectrum(std::span<const std::complex<double>> spectrum, std::span<double> out) noexcept;
// out[b] = re a[b] · re c[b] + im a[b] · im c[b], the real part of a[b] times c[b]'s conjugate.
void bin_dot_products(std::span<const std::complex<double>> a,
                      std::span<const std::complex<double>> c, std::span<double> out) noexcept;
// out[b] = a[b] · c[b] without operator*'s recovery of infinities and NaN, as plain_product
// (fft.hpp) gives it; `out` may be either input.
void bin_products(std::span<const std::complex<double>> a, std::span<const std::complex<double>> c,
                  std::span<std::complex<double>> out) noexcept;
void divide(std::span<double> values, double divisor) noexcept;
// out[i] = numerators[i] / denominators[i]; `out` may be either input.
void quotients(std::span<const double> numerators, std::span<const double> denominators,
               std::span<double> out) noexcept;

// The power of two strictly above m (1024 gives 2048); 0 gives 1; the exponent stops at 62.
std::uint64_t suitable_fft_size(std::uint64_t m) noexcept;

// Fills `window` with a Nuttall window of its length.
void nuttall_window(std::span<double> window) noexcept;

// Blackman and Hanning shapes about their centre at phase θ, from cos θ
// (cos 2θ = 2 cos² θ - 1).
inline double blackman_from_cos(double cos_theta) noexcept {
    return 0.42 + 0.5 * cos_theta + 0.08 * (2.0 * cos_theta * cos_theta - 1.0);
}
inline double hanning_from_cos(double cos_theta) noexcept {
    return 0.5 + 0.5 * cos_theta;
}

// WORLD's linear smoothing of a half spectrum: each bin becomes the mean of the spectrum over a
// band `width` Hz wide centred on it, computed from running integrals so the cost does not depend
// on the width. Sized for the widest band it will be asked for.
class LinearSmoother {
  public:
    LinearSmoother(std::uint32_t fs, std::uint64_t fft_size, double max_width);

    // Smooths the first fft_size/2 + 1 values in place. Leaves the slice unchanged when it holds
    // fft_size/2 values or fewer, when width is not positive or when it exceeds the maximum.
    void apply(std::span<double> spectrum, double width) noexcept;

    std::uint64_t max_boundary() const noexcept { return max_boundary_; }

  private:
    std::vector<double> segment_;  // running integral of the mirrored spectrum
    std::uint64_t fft_size_;
    std::uint64_t max_boundary_;
    std::uint32_t fs_;
};

// WORLD's DC correction: folds the spectrum mirrored about f0 onto the bins below f0.
class DcCorrector {
  public:
    DcCorrector(std::uint32_t fs, std::uint64_t fft_size, double max_f0);

    // Corrects the lowest bins in place; no change for f0 ≤ 0, a slice of fft_size/2 values or
    // fewer, or an f0 above the maximum it was built for.
    void apply(std::span<double> spectrum, double f0) noexcept;

  private:
    std::vector<double> replica_;
    std::uint64_t fft_size_;
    std::uint32_t fs_;
};

}  // namespace qm::dsp::world
