// The FFTW transforms of the WORLD stages, planned once per size.
// Follows WORLD by Masanori Morise (modified BSD licence; see THIRD_PARTY_NOTICES.md).

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <utility>

#include <fftw3.h>

#include <quillmarsh/base/cpu_clones.hpp>
#include <quillmarsh/dsp/lane_sums.hpp>
#include <quillmarsh/dsp/world/fft.hpp>

#include "fftw_planner_lock.hpp"

namespace qm::dsp::detail {

std::mutex& fftw_planner_lock() noexcept {
    static std::mutex lock;
    return lock;
}

}  // namespace qm::dsp::detail

namespace qm::dsp::world {
namespace detail {

struct FftPlan {
    fftw_plan plan = nullptr;
    ~FftPlan() {
        if (plan != nullptr) {
            fftw_destroy_plan(plan);
        }
    }
};

namespace {

enum class FftKind { RealForward, RealInverse, ComplexForward };

// FFTW's planner is not thread-safe, so every plan of the process is made under one lock, once
// per kind and size, and kept for the life of the process. Executing a plan on new arrays is
// thread-safe, so the records share them freely.
class PlanCache {
  public:
    // The lock is made first, so it outlives the cache at exit.
    PlanCache() { static_cast<void>(qm::dsp::detail::fftw_planner_lock()); }

    const FftPlan* get(FftKind kind, std::uint64_t n) {
        std::lock_guard lock(qm::dsp::detail::fftw_planner_lock());
        auto& slot = plans_[{kind, n}];
        if (!slot) {
            slot = std::make_unique<FftPlan>();
            slot->plan = make(kind, n);
        }
        return slot.get();
    }

    ~PlanCache() {
        std::lock_guard lock(qm::dsp::detail::fftw_planner_lock());
        plans_.clear();
    }

  private:
    static fftw_plan make(FftKind kind, std::uint64_t n) {
        if (n == 0 || n > static_cast<std::uint64_t>(INT_MAX)) {
            return nullptr;  // reported as a failing transform: the records then output zeros
        }
        const int size = static_cast<int>(n);
        // The plan is made on fftw_malloc'd arrays, whose alignment the records' aligned
        // buffers share, as FFTW's new-array execute functions require.
        auto* real = static_cast<double*>(fftw_malloc(sizeof(double) * n));
        auto* complex_a = fftw_alloc_complex(n);
        auto* complex_b = fftw_alloc_complex(n);
        fftw_plan plan = nullptr;
        if (real != nullptr && complex_a != nullptr && complex_b != nullptr) {
            constexpr unsigned flags = FFTW_ESTIMATE;
            switch (kind) {
                case FftKind::RealForward:
                    plan = fftw_plan_dft_r2c_1d(size, real, complex_a, flags | FFTW_PRESERVE_INPUT);
                    break;
                case FftKind::RealInverse:
                    plan = fftw_plan_dft_c2r_1d(size, complex_a, real, flags | FFTW_DESTROY_INPUT);
                    break;
                case FftKind::ComplexForward:
                    plan = fftw_plan_dft_1d(size, complex_a, complex_b, FFTW_FORWARD,
                                            flags | FFTW_PRESERVE_INPUT);
                    break;
            }
        }
        fftw_free(real);
        fftw_free(complex_a);
        fftw_free(complex_b);
        return plan;
    }

    std::map<std::pair<FftKind, std::uint64_t>, std::unique_ptr<FftPlan>> plans_;
};

PlanCache& plan_cache() {
    static PlanCache cache;
    return cache;
}

fftw_complex* as_fftw(Complex* data) {
    return reinterpret_cast<fftw_complex*>(data);
}

}  // namespace
}  // namespace detail

ForwardRealFft::ForwardRealFft(std::uint64_t requested_size)
    : input_(real_fft_size(requested_size), 0.0),
      spectrum_(real_fft_size(requested_size) / 2 + 1),
      plan_(detail::plan_cache().get(detail::FftKind::RealForward, real_fft_size(requested_size))),
      size_(real_fft_size(requested_size)) {}

void ForwardRealFft::process() noexcept {
    if (plan_->plan == nullptr) {
        std::fill(spectrum_.begin(), spectrum_.end(), Complex{});
        return;
    }
    // Out of place with a preserving plan: `input_` survives the transform.
    fftw_execute_dft_r2c(plan_->plan, input_.data(), detail::as_fftw(spectrum_.data()));
}

InverseRealFft::InverseRealFft(std::uint64_t requested_size)
    : spectrum_(real_fft_size(requested_size) / 2 + 1),
      transform_input_(real_fft_size(requested_size) / 2 + 1),
      output_(real_fft_size(requested_size), 0.0),
      plan_(detail::plan_cache().get(detail::FftKind::RealInverse, real_fft_size(requested_size))),
      size_(real_fft_size(requested_size)) {}

void InverseRealFft::process() noexcept {
    if (plan_->plan == nullptr) {
        std::fill(output_.begin(), output_.end(), 0.0);
        return;
    }
    std::copy(spectrum_.begin(), spectrum_.end(), transform_input_.begin());
    transform_input_.front().imag(0.0);
    transform_input_.back().imag(0.0);
    fftw_execute_dft_c2r(plan_->plan, detail::as_fftw(transform_input_.data()), output_.data());
}

void InverseRealFft::process_consuming() noexcept {
    if (plan_->plan == nullptr) {
        std::fill(output_.begin(), output_.end(), 0.0);
        return;
    }
    spectrum_.front().imag(0.0);
    spectrum_.back().imag(0.0);
    fftw_execute_dft_c2r(plan_->plan, detail::as_fftw(spectrum_.data()), output_.data());
}

ForwardComplexFft::ForwardComplexFft(std::uint64_t size)
    : input_(std::max<std::uint64_t>(size, 1)),
      output_(std::max<std::uint64_t>(size, 1)),
      plan_(detail::plan_cache().get(detail::FftKind::ComplexForward,
                                     std::max<std::uint64_t>(size, 1))),
      size_(std::max<std::uint64_t>(size, 1)) {}

void ForwardComplexFft::process() noexcept {
    if (plan_->plan == nullptr) {
        std::fill(output_.begin(), output_.end(), Complex{});
        return;
    }
    fftw_execute_dft(plan_->plan, detail::as_fftw(input_.data()), detail::as_fftw(output_.data()));
}

namespace {

bool half_is_even(std::uint64_t n) {
    return n / 2 % 2 == 0;
}

// Stores out[0] = a and out[1] = b: one 16-byte store where the compiler has vectors.
[[gnu::always_inline]] inline void store_pair(double* out, double a, double b) noexcept {
#if defined(__GNUC__)
    using Pair = double __attribute__((vector_size(16)));
    const Pair pair{a, b};
    std::memcpy(out, &pair, sizeof pair);
#else
    out[0] = a;
    out[1] = b;
#endif
}

// The post pass of the half-size transforms: out[2m] = entry(m) and out[2m + 1] = start +
// Σ_{i=1}^{m} step(i) for m < count, then out[2 count] = entry(count). The running sum advances
// four terms at a time by their own partial sums, so only one addition per four entries waits
// for the one before (a plain running sum is one long chain of dependent additions); the values
// are those of the plain running sum up to rounding.
template <class Entry, class Step>
[[gnu::always_inline]] inline void interleave_running_sums(double start, std::uint64_t count,
                                                           Entry entry, Step step,
                                                           double* __restrict out) noexcept {
    double sum = start;
    store_pair(out, entry(0), sum);
    std::uint64_t m = 1;
    for (; m + 4 <= count; m += 4) {
        const double first = step(m);
        const double second = first + step(m + 1);
        const double third = second + step(m + 2);
        const double fourth = third + step(m + 3);
        store_pair(out + 2 * m, entry(m), sum + first);
        store_pair(out + 2 * m + 2, entry(m + 1), sum + second);
        store_pair(out + 2 * m + 4, entry(m + 2), sum + third);
        sum += fourth;
        store_pair(out + 2 * m + 6, entry(m + 3), sum);
    }
    for (; m < count; ++m) {
        sum += step(m);
        store_pair(out + 2 * m, entry(m), sum);
    }
    out[2 * count] = entry(count);
}

}  // namespace

SymmetricRealFft::SymmetricRealFft(std::uint64_t requested_size)
    : size_(real_fft_size(requested_size)),
      halved_(half_is_even(size_)),
      transform_(halved_ ? size_ / 2 : size_),
      sine_(halved_ ? size_ / 4 + 1 : 0),
      cosine_(halved_ ? size_ / 4 + 1 : 0) {
    const double half = static_cast<double>(size_ / 2);
    for (std::size_t j = 0; j < sine_.size(); ++j) {
        sine_[j] = std::sin(std::numbers::pi * static_cast<double>(j) / half);
        cosine_[j] = std::cos(std::numbers::pi * static_cast<double>(j) / half);
    }
}

QM_AVX2_CLONES void SymmetricRealFft::even(std::span<const double> x,
                                           std::span<double> out) noexcept {
    const std::uint64_t half = size_ / 2;
    std::span<double> y = transform_.input();
    if (!halved_) {
        for (std::uint64_t j = 0; j <= half; ++j) {
            y[j] = x[j];
        }
        for (std::uint64_t j = half + 1; j < size_; ++j) {
            y[j] = x[size_ - j];
        }
        transform_.process();
        for (std::uint64_t k = 0; k <= half; ++k) {
            out[k] = transform_.spectrum()[k].real();
        }
        return;
    }
    // With N = n/2: y[j] = (x[j] + x[N-j]) / 2 - sin(πj/N) (x[j] - x[N-j]) has the transform
    // Y[m] with 2 Re Y[m] = out[2m] and -2 Im Y[m] = out[2m+1] - out[2m-1]; out[1] is summed
    // directly.
    // Entries j and N - j share their sum, their (negated) difference and their sine (sin(πj/N) =
    // sin(π(N-j)/N), so the table holds the first half only), so one step makes both.
    double* __restrict folded = y.data();
    const double* __restrict sine = sine_.data();
    folded[0] = (x[0] + x[half]) / 2.0;
    for (std::uint64_t j = 1; j < (half + 1) / 2; ++j) {
        const double sum = x[j] + x[half - j];
        const double difference = x[j] - x[half - j];
        const double product = sine[j] * difference;
        folded[j] = sum / 2.0 - product;
        folded[half - j] = sum / 2.0 + product;
    }
    if (half % 2 == 0 && half > 0) {
        const std::uint64_t j = half / 2;
        folded[j] = (x[j] + x[j]) / 2.0 - sine[j] * (x[j] - x[j]);
    }
    // out[1] = x[0] - x[N] + 2 Σ_{0<j<N} x[j] cos(πj/N), where the cosines of j and N - j are
    // opposite: the sum over the differences of the first half.
    const double first_odd =
        x[0] - x[half] + 2.0 * sum_in_four_lanes(half / 2 - 1, [&](std::size_t i) {
                             return cosine_[i + 1] * (x[i + 1] - x[half - 1 - i]);
                         });
    transform_.process();
    // `out` is the caller's and the spectrum this transform's own, so they never overlap.
    const Complex* __restrict spectrum = transform_.spectrum().data();
    interleave_running_sums(
        first_odd, half / 2, [&](std::uint64_t m) { return 2.0 * spectrum[m].real(); },
        [&](std::uint64_t m) { return -2.0 * spectrum[m].imag(); }, out.data());
}

QM_AVX2_CLONES void SymmetricRealFft::odd(std::span<const double> x,
                                          std::span<double> out) noexcept {
    const std::uint64_t half = size_ / 2;
    std::span<double> y = transform_.input();
    if (!halved_) {
        y[0] = 0.0;
        y[half] = 0.0;
        for (std::uint64_t j = 1; j < half; ++j) {
            y[j] = x[j];
            y[size_ - j] = -x[j];
        }
        transform_.process();
        for (std::uint64_t k = 0; k <= half; ++k) {
            out[k] = -transform_.spectrum()[k].imag() / 2.0;
        }
        return;
    }
    // With N = n/2: y[j] = sin(πj/N) (x[j] + x[N-j]) + (x[j] - x[N-j]) / 2 has the transform
    // Y[m] with -Im Y[m] = out[2m] and Re Y[m] = out[2m+1] - out[2m-1], where out[-1] = -out[1].
    // Two entries per step, as in `even`.
    double* __restrict folded = y.data();
    const double* __restrict sine = sine_.data();
    folded[0] = 0.0;
    for (std::uint64_t j = 1; j < (half + 1) / 2; ++j) {
        const double sum = x[j] + x[half - j];
        const double difference = x[j] - x[half - j];
        const double product = sine[j] * sum;
        folded[j] = product + difference / 2.0;
        folded[half - j] = product - difference / 2.0;
    }
    if (half % 2 == 0 && half > 0) {
        const std::uint64_t j = half / 2;
        folded[j] = sine[j] * (x[j] + x[j]) + (x[j] - x[j]) / 2.0;
    }
    transform_.process();
    const Complex* __restrict spectrum = transform_.spectrum().data();
    interleave_running_sums(
        spectrum[0].real() / 2.0, half / 2, [&](std::uint64_t m) { return -spectrum[m].imag(); },
        [&](std::uint64_t m) { return spectrum[m].real(); }, out.data());
}

}  // namespace qm::dsp::world
