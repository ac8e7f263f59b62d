// Shared pieces of the WORLD stages: noise, rank selection, windows, smoothing, DC correction.
// Follows WORLD by Masanori Morise (modified BSD licence; see THIRD_PARTY_NOTICES.md).

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/world/common.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm::dsp::world {

namespace {

// The noise generator's state (x, y, z, w) and one xorshift128 step.
using NoiseState = std::array<std::uint32_t, 4>;

constexpr NoiseState noise_step(const NoiseState& s) {
    const std::uint32_t t = s[0] ^ (s[0] << 11);
    return {s[1], s[2], s[3], (s[3] ^ (s[3] >> 19)) ^ (t ^ (t >> 8))};
}

// NormalNoise::fill runs this many generators side by side (one SSE2 register of 32-bit lanes),
// each producing a quarter of the values asked for.
constexpr std::size_t kNoiseLanes = 4;
constexpr std::size_t kStepsPerDraw = 12;
// Shorter runs are drawn one value at a time: the lanes' starting states cost more than they
// would save.
constexpr std::size_t kLanesFrom = 64;

// The step is linear over GF(2), so advancing a fixed number of steps is a 128 × 128 bit matrix.
// It is kept as the images of every 4-bit group of the state: jump[p][v] is where the state
// holding v in bits 4p … 4p + 3 (and zeros elsewhere) ends up.
using NoiseJump = std::array<std::array<NoiseState, 16>, 32>;

NoiseState jumped(const NoiseJump& jump, const NoiseState& s) noexcept {
    NoiseState result{};
    // Word by word, its groups taken off by a shift each.
    for (std::size_t word = 0; word < s.size(); ++word) {
        std::uint32_t bits = s[word];
        for (std::size_t p = 8 * word; p < 8 * word + 8; ++p, bits >>= 4) {
            const NoiseState& image = jump[p][bits & 15];
            for (std::size_t k = 0; k < result.size(); ++k) {
                result[k] ^= image[k];
            }
        }
    }
    return result;
}

// The jumps by 2^d values (12 steps each) for d < kDrawJumps, each the previous one applied
// twice: together they advance by any count of values below 2^kDrawJumps.
constexpr std::size_t kDrawJumps = 11;
using NoiseJumps = std::array<NoiseJump, kDrawJumps>;

NoiseJumps draw_jumps() {
    std::array<NoiseState, 128> columns{};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        NoiseState s{};
        s[i / 32] = std::uint32_t{1} << (i % 32);
        for (std::size_t k = 0; k < kStepsPerDraw; ++k) {
            s = noise_step(s);
        }
        columns[i] = s;
    }
    NoiseJumps jumps{};
    for (std::size_t d = 0; d < kDrawJumps; ++d) {
        if (d > 0) {
            for (NoiseState& column : columns) {
                column = jumped(jumps[d - 1], column);
            }
        }
        NoiseJump& jump = jumps[d];
        for (std::size_t p = 0; p < jump.size(); ++p) {
            for (std::size_t v = 0; v < 16; ++v) {
                for (std::size_t bit = 0; bit < 4; ++bit) {
                    if ((v >> bit & 1) != 0) {
                        for (std::size_t k = 0; k < 4; ++k) {
                            jump[p][v][k] ^= columns[4 * p + bit][k];
                        }
                    }
                }
            }
        }
    }
    return jumps;
}

// Built once at start-up, before any generator runs: evaluated at compile time it takes more
// steps than clang's and MSVC's constant evaluators allow.
const NoiseJumps kNoiseJumps = draw_jumps();

// The state `draws` values further on (draws < 2^kDrawJumps).
NoiseState advanced(NoiseState s, std::size_t draws) noexcept {
    for (std::size_t d = 0; d < kDrawJumps; ++d) {
        if ((draws >> d & 1) != 0) {
            s = jumped(kNoiseJumps[d], s);
        }
    }
    return s;
}

using NoiseLanes = std::array<std::uint32_t, kNoiseLanes>;

// One step of every lane; the oldest word is overwritten by the new one, so the caller rotates
// the roles of the four words instead of moving them.
inline void step_lanes(NoiseLanes& oldest, const NoiseLanes& newest, NoiseLanes& sum) noexcept {
    for (std::size_t j = 0; j < kNoiseLanes; ++j) {
        const std::uint32_t t = oldest[j] ^ (oldest[j] << 11);
        oldest[j] = (newest[j] ^ (newest[j] >> 19)) ^ (t ^ (t >> 8));
        sum[j] += oldest[j] >> 4;
    }
}

}  // namespace

void NormalNoise::fill(std::span<double> out) noexcept {
    constexpr std::size_t kLongest = kNoiseLanes * ((std::size_t{1} << kDrawJumps) - 1);
    std::size_t done = 0;
    while (out.size() - done >= kLanesFrom) {
        // Lane j makes values j × per_lane … (j + 1) × per_lane − 1 of this run.
        const std::size_t run = std::min((out.size() - done) / kNoiseLanes * kNoiseLanes, kLongest);
        const std::size_t per_lane = run / kNoiseLanes;
        NoiseLanes x, y, z, w;
        NoiseState state{x_, y_, z_, w_};
        for (std::size_t j = 0; j < kNoiseLanes; ++j) {
            x[j] = state[0];
            y[j] = state[1];
            z[j] = state[2];
            w[j] = state[3];
            if (j + 1 < kNoiseLanes) {
                state = advanced(state, per_lane);
            }
        }
        double* values = out.data() + done;
        for (std::size_t d = 0; d < per_lane; ++d) {
            NoiseLanes sum{};
            static_assert(kStepsPerDraw % 4 == 0);
            for (std::size_t round = 0; round < kStepsPerDraw / 4; ++round) {
                step_lanes(x, w, sum);
                step_lanes(y, x, sum);
                step_lanes(z, y, sum);
                step_lanes(w, z, sum);
            }
            for (std::size_t j = 0; j < kNoiseLanes; ++j) {
                values[j * per_lane + d] = from_sum(sum[j]);
            }
        }
        // The last lane stops where the whole run ends.
        x_ = x.back();
        y_ = y.back();
        z_ = z.back();
        w_ = w.back();
        done += run;
    }
    for (; done < out.size(); ++done) {
        out[done] = next();
    }
}

double largest_of_rank(std::span<const double> values, std::size_t rank,
                       std::span<std::uint64_t> work) noexcept {
    const std::size_t n = values.size();
    std::uint64_t signs = 0;
    for (const double v : values) {
        signs |= std::bit_cast<std::uint64_t>(v);
    }
    const auto nth_largest = [](std::span<std::uint64_t> set, std::size_t r) {
        std::nth_element(set.begin(), set.end() - static_cast<std::ptrdiff_t>(r), set.end());
        return *(set.end() - static_cast<std::ptrdiff_t>(r));
    };
    // The selection over keys made on the fly by key_of, the value back from a key by value_of.
    const auto select = [&](auto key_of, auto value_of) {
        constexpr std::size_t kStride = 8;
        const std::size_t sampled = (n + kStride - 1) / kStride;
        if (sampled < rank) {
            const std::span<std::uint64_t> keys = work.first(n);
            for (std::size_t i = 0; i < n; ++i) {
                keys[i] = key_of(values[i]);
            }
            return value_of(nth_largest(keys, rank));
        }
        const std::span<std::uint64_t> candidates = work.subspan(n, n);
        const std::span<std::uint64_t> sample = work.subspan(2 * n, sampled);
        for (std::size_t i = 0; i < sampled; ++i) {
            sample[i] = key_of(values[i * kStride]);
        }
        const auto at_or_above = [&](std::uint64_t floor) {
            std::size_t count = 0;
            for (const double v : values) {
                const std::uint64_t key = key_of(v);
                candidates[count] = key;
                count += key >= floor ? 1 : 0;
            }
            return count;
        };
        // The sample's (3 rank / 16)-th largest lies near the whole set's (1.5 rank)-th. Should
        // fewer than `rank` values reach it, the sample's rank-th largest is certainly low
        // enough: then at least `rank` values reach the floor, so the rank-th largest is among
        // those that do.
        std::size_t count =
            at_or_above(nth_largest(sample, std::max<std::size_t>(1, 3 * rank / 16)));
        if (count < rank) {
            count = at_or_above(nth_largest(sample, rank));
        }
        return value_of(nth_largest(candidates.first(count), rank));
    };
    // Without a sign bit set (the usual case: powers), the bits themselves order as the total
    // order does.
    if ((signs >> 63) == 0) {
        return select([](double v) { return std::bit_cast<std::uint64_t>(v); },
                      [](std::uint64_t key) { return std::bit_cast<double>(key); });
    }
    return select([](double v) { return total_order_key(v); },
                  [](std::uint64_t key) { return from_total_order_key(key); });
}

void bin_dot_products(std::span<const std::complex<double>> a,
                      std::span<const std::complex<double>> c, std::span<double> out) noexcept {
    const std::size_t n = std::min({a.size(), c.size(), out.size()});
    // std::complex<double> is laid out as its real and imaginary parts.
    const auto* a_parts = reinterpret_cast<const double*>(a.data());
    const auto* c_parts = reinterpret_cast<const double*>(c.data());
    std::size_t b = 0;
#if defined(__SSE2__)
    for (; b + 2 <= n; b += 2) {
        const __m128d first =
            _mm_mul_pd(_mm_loadu_pd(a_parts + 2 * b), _mm_loadu_pd(c_parts + 2 * b));
        const __m128d second =
            _mm_mul_pd(_mm_loadu_pd(a_parts + 2 * b + 2), _mm_loadu_pd(c_parts + 2 * b + 2));
        _mm_storeu_pd(out.data() + b,
                      _mm_add_pd(_mm_unpacklo_pd(first, second), _mm_unpackhi_pd(first, second)));
    }
#endif
    for (; b < n; ++b) {
        out[b] = a_parts[2 * b] * c_parts[2 * b] + a_parts[2 * b + 1] * c_parts[2 * b + 1];
    }
}

void bin_products(std::span<const std::complex<double>> a, std::span<const std::complex<double>> c,
                  std::span<std::complex<double>> out) noexcept {
    const std::size_t n = std::min({a.size(), c.size(), out.size()});
    const auto* a_parts = reinterpret_cast<const double*>(a.data());
    const auto* c_parts = reinterpret_cast<const double*>(c.data());
    auto* out_parts = reinterpret_cast<double*>(out.data());
    std::size_t b = 0;
#if defined(__SSE2__)
    // (re a re c − im a im c, im a re c + re a im c): the sign flip is exact, and the imaginary
    // part's two products are added in either order to the same value.
    const __m128d flip_real = _mm_set_pd(0.0, -0.0);
    for (; b < n; ++b) {
        const __m128d a_b = _mm_loadu_pd(a_parts + 2 * b);
        const __m128d c_b = _mm_loadu_pd(c_parts + 2 * b);
        const __m128d straight = _mm_mul_pd(a_b, _mm_unpacklo_pd(c_b, c_b));
        const __m128d crossed = _mm_mul_pd(_mm_shuffle_pd(a_b, a_b, 1), _mm_unpackhi_pd(c_b, c_b));
        _mm_storeu_pd(out_parts + 2 * b, _mm_add_pd(straight, _mm_xor_pd(crossed, flip_real)));
    }
#endif
    for (; b < n; ++b) {
        const double re = a_parts[2 * b] * c_parts[2 * b] - a_parts[2 * b + 1] * c_parts[2 * b + 1];
        const double im = a_parts[2 * b] * c_parts[2 * b + 1] + a_parts[2 * b + 1] * c_parts[2 * b];
        out_parts[2 * b] = re;
        out_parts[2 * b + 1] = im;
    }
}

void power_spectrum(std::span<const std::complex<double>> spectrum,
                    std::span<double> out) noexcept {
    bin_dot_products(spectrum, spectrum, out);
}

void divide(std::span<double> values, double divisor) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d divisors = _mm_set1_pd(divisor);
    for (; i + 2 <= values.size(); i += 2) {
        _mm_storeu_pd(values.data() + i, _mm_div_pd(_mm_loadu_pd(values.data() + i), divisors));
    }
#endif
    for (; i < values.size(); ++i) {
        values[i] /= divisor;
    }
}

void quotients(std::span<const double> numerators, std::span<const double> denominators,
               std::span<double> out) noexcept {
    const std::size_t n = std::min({numerators.size(), denominators.size(), out.size()});
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= n; i += 2) {
        _mm_storeu_pd(out.data() + i, _mm_div_pd(_mm_loadu_pd(numerators.data() + i),
                                                 _mm_loadu_pd(denominators.data() + i)));
    }
#endif
    for (; i < n; ++i) {
        out[i] = numerators[i] / denominators[i];
    }
}

std::uint64_t suitable_fft_size(std::uint64_t m) noexcept {
    const int exponent = std::min(static_cast<int>(std::bit_width(m)), 62);
    return std::uint64_t{1} << exponent;
}

void nuttall_window(std::span<double> window) noexcept {
    const std::size_t n = window.size();
    // A single point takes the window's value at its first sample.
    const double span = n > 1 ? static_cast<double>(n - 1) : 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / span;
        window[i] = 0.355768 - 0.487396 * std::cos(x) + 0.144232 * std::cos(2.0 * x) -
                    0.012604 * std::cos(3.0 * x);
    }
}

namespace {

// floor(n × max(hz, 0) / fs) + extra bins, at most n/2: the bins a record sized for `hz` needs.
std::uint64_t bins_for(std::uint32_t fs, std::uint64_t fft_size, double hz, double extra) {
    const double bins =
        std::floor(static_cast<double>(fft_size) * std::fmax(hz, 0.0) / static_cast<double>(fs)) +
        extra;
    return std::min(qm::saturating_cast<std::uint64_t>(bins), fft_size / 2);
}

}  // namespace

LinearSmoother::LinearSmoother(std::uint32_t fs, std::uint64_t fft_size, double max_width)
    : fft_size_(fft_size), max_boundary_(bins_for(fs, fft_size, max_width, 1.0)), fs_(fs) {
    segment_.assign(fft_size / 2 + 2 * max_boundary_ + 1, 0.0);
}

void LinearSmoother::apply(std::span<double> spectrum, double width) noexcept {
    const std::uint64_t half = fft_size_ / 2;
    if (spectrum.size() <= half || !(width > 0.0)) {
        return;
    }
    const double fs = fs_;
    const double n = static_cast<double>(fft_size_);
    const double width_bins = width * n / fs;
    const double boundary_bins = std::floor(width_bins) + 1.0;
    if (!(boundary_bins <= static_cast<double>(max_boundary_))) {
        return;
    }
    const auto boundary = static_cast<std::uint64_t>(boundary_bins);
    const std::uint64_t length = half + 2 * boundary + 1;

    // x · fs / n, with the division by a power-of-two n done as the (then exact, so identical)
    // multiplication by 1 / n.
    const bool exact_reciprocal = std::has_single_bit(fft_size_);
    const double reciprocal = 1.0 / n;
    const auto per_bin = [&](double x) {
        return exact_reciprocal ? x * fs * reciprocal : x * fs / n;
    };

    // Running integral of the spectrum extended by its mirror images at both ends.
    double integral = 0.0;
    std::uint64_t i = 0;
    for (; i < boundary; ++i) {
        integral += per_bin(spectrum[boundary - i]);
        segment_[i] = integral;
    }
    for (; i < boundary + half; ++i) {
        integral += per_bin(spectrum[i - boundary]);
        segment_[i] = integral;
    }
    for (; i < length; ++i) {
        integral += per_bin(spectrum[2 * half + boundary - i]);
        segment_[i] = integral;
    }

    // Bin k averages the band from k - width/2 to k + width/2 bins. On the integral's axis
    // (which starts half a bin before the first mirrored bin) the band's edges sit at
    // k + lower and k + lower + width_bins: the same fraction of a bin for every k, and always
    // inside the integral (lower ≥ 0, and the upper edge stays below its last entry).
    const double lower = static_cast<double>(boundary) - 0.5 - width_bins / 2.0;
    const double upper = lower + width_bins;
    const auto lower_index = qm::saturating_cast<std::uint64_t>(lower);
    const auto upper_index = qm::saturating_cast<std::uint64_t>(upper);
    const double lower_fraction = lower - static_cast<double>(lower_index);
    const double upper_fraction = upper - static_cast<double>(upper_index);
    const double* low = segment_.data() + lower_index;
    const double* high = segment_.data() + upper_index;
    std::uint64_t k = 0;
#if defined(__SSE2__)
    // Two bins at a time, with the same operations per bin (a packed division costs about as
    // much as a scalar one).
    const __m128d lower_fractions = _mm_set1_pd(lower_fraction);
    const __m128d upper_fractions = _mm_set1_pd(upper_fraction);
    const __m128d widths = _mm_set1_pd(width);
    for (; k + 2 <= half + 1; k += 2) {
        const __m128d low_k = _mm_loadu_pd(low + k);
        const __m128d high_k = _mm_loadu_pd(high + k);
        const __m128d low_value = _mm_add_pd(
            low_k, _mm_mul_pd(lower_fractions, _mm_sub_pd(_mm_loadu_pd(low + k + 1), low_k)));
        const __m128d high_value = _mm_add_pd(
            high_k, _mm_mul_pd(upper_fractions, _mm_sub_pd(_mm_loadu_pd(high + k + 1), high_k)));
        _mm_storeu_pd(spectrum.data() + k, _mm_div_pd(_mm_sub_pd(high_value, low_value), widths));
    }
#endif
    for (; k <= half; ++k) {
        const double low_value = low[k] + lower_fraction * (low[k + 1] - low[k]);
        const double high_value = high[k] + upper_fraction * (high[k + 1] - high[k]);
        spectrum[k] = (high_value - low_value) / width;
    }
}

DcCorrector::DcCorrector(std::uint32_t fs, std::uint64_t fft_size, double max_f0)
    : replica_(bins_for(fs, fft_size, max_f0, 2.0), 0.0), fft_size_(fft_size), fs_(fs) {}

void DcCorrector::apply(std::span<double> spectrum, double f0) noexcept {
    if (!(f0 > 0.0) || spectrum.size() <= fft_size_ / 2) {
        return;
    }
    const double fs = fs_;
    const double n = static_cast<double>(fft_size_);
    const double upper_bins = std::floor(f0 * n / fs) + 2.0;
    if (!(upper_bins <= static_cast<double>(replica_.size())) ||
        spectrum.size() < static_cast<std::uint64_t>(upper_bins) + 1) {
        return;
    }
    const auto upper = static_cast<std::int64_t>(upper_bins);
    for (std::int64_t i = 0; i <= upper - 2; ++i) {
        const double axis = static_cast<double>(i) * fs / n;
        const double a = (axis - f0) / (-fs / n);
        const auto t = static_cast<std::int64_t>(qm::saturating_cast<std::int32_t>(a));
        const double base = t >= 0 && t <= upper ? spectrum[t] : 0.0;
        const double slope = t >= 0 && t < upper ? spectrum[t + 1] - spectrum[t] : 0.0;
        replica_[i] = base + (a - static_cast<double>(t)) * slope;
    }
    for (std::int64_t i = 0; i <= upper - 2; ++i) {
        spectrum[i] += replica_[i];
    }
}

}  // namespace qm::dsp::world
