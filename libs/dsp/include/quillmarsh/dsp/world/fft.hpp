#pragma once

#include <complex>
#include <cstdint>
#include <span>

#include <quillmarsh/dsp/world/aligned_vector.hpp>

namespace qm::dsp::world {

using Complex = std::complex<double>;

// The complex product without the infinity and NaN recovery of operator*: the same value for
// finite operands whose product is finite, and several times cheaper in a loop over bins.
inline Complex plain_product(Complex a, Complex b) noexcept {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

namespace detail {
struct FftPlan;  // an immutable FFTW plan, shared by every transform of one kind and size
}

// Real-to-complex transform of one fixed even size n: `input` (n values) to `spectrum`
// (n/2 + 1 bins), kernel e^(-2πi·jk/n), not normalised. `input` is never changed by `process`,
// so a caller may transform, modify the waveform and transform again. A requested size below 3
// becomes 2 and an odd size is raised by one. The plan is made (or reused) at construction under
// the process-wide planner lock; `process` never plans or allocates.
class ForwardRealFft {
  public:
    explicit ForwardRealFft(std::uint64_t requested_size);

    void process() noexcept;

    std::span<double> input() noexcept { return input_; }
    std::span<const double> input() const noexcept { return input_; }
    std::span<const Complex> spectrum() const noexcept { return spectrum_; }
    std::uint64_t size() const noexcept { return size_; }

  private:
    AlignedVector<double> input_;
    AlignedVector<Complex> spectrum_;
    const detail::FftPlan* plan_;
    std::uint64_t size_;
};

// Complex-to-real transform of one fixed even size n: `spectrum` (n/2 + 1 bins) to `output`
// (n values) over the conjugate-symmetric extension, not normalised. The imaginary parts of bin 0
// and bin n/2 are ignored. `spectrum` keeps its contents (the transform works on a copy).
class InverseRealFft {
  public:
    explicit InverseRealFft(std::uint64_t requested_size);

    void process() noexcept;
    // As process(), but the transform works on `spectrum` itself and leaves it undefined: for
    // callers that write the whole spectrum before every transform (it saves a copy).
    void process_consuming() noexcept;

    std::span<Complex> spectrum() noexcept { return spectrum_; }
    std::span<const Complex> spectrum() const noexcept { return spectrum_; }
    std::span<const double> output() const noexcept { return output_; }
    std::uint64_t size() const noexcept { return size_; }

  private:
    AlignedVector<Complex> spectrum_;
    AlignedVector<Complex> transform_input_;  // FFTW's complex-to-real transform destroys it
    AlignedVector<double> output_;
    const detail::FftPlan* plan_;
    std::uint64_t size_;
};

// Forward complex transform of n points (any n ≥ 1), kernel e^(-2πi·jk/n), not normalised.
class ForwardComplexFft {
  public:
    explicit ForwardComplexFft(std::uint64_t size);

    void process() noexcept;

    std::span<Complex> input() noexcept { return input_; }
    std::span<const Complex> output() const noexcept { return output_; }
    std::uint64_t size() const noexcept { return size_; }

  private:
    AlignedVector<Complex> input_;
    AlignedVector<Complex> output_;
    const detail::FftPlan* plan_;
    std::uint64_t size_;
};

// Transforms of real sequences of even length n with even or odd symmetry, given by their first
// n/2 + 1 values, at the cost of one real FFT of n/2 points: half the work of transforming the
// whole sequence. (For n/2 odd the whole sequence is transformed.) The results are those of
// ForwardRealFft on the whole sequence up to rounding: the even entries come straight from the
// half-size transform, the odd ones as running sums over it.
class SymmetricRealFft {
  public:
    explicit SymmetricRealFft(std::uint64_t requested_size);

    // out[k] = x[0] + (-1)^k x[n/2] + 2 Σ_{j=1}^{n/2-1} x[j] cos(2πjk/n) for k = 0 … n/2: the
    // transform of the even sequence (x[n - j] = x[j]), which is real. `out` may be `x`.
    void even(std::span<const double> x, std::span<double> out) noexcept;

    // out[k] = Σ_{j=1}^{n/2-1} x[j] sin(2πjk/n) for k = 0 … n/2 (x[0] and x[n/2] are not read):
    // minus half the imaginary part of the transform of the odd sequence (x[n - j] = -x[j]),
    // which is imaginary. `out` may be `x`.
    void odd(std::span<const double> x, std::span<double> out) noexcept;

    std::uint64_t size() const noexcept { return size_; }

  private:
    std::uint64_t size_;
    bool halved_;                   // n/2 is even: the half-size path is used
    ForwardRealFft transform_;      // n/2 points, or n when n/2 is odd
    AlignedVector<double> sine_;    // sin(πj / (n/2)), j ≤ n/4 (the rest mirrors it)
    AlignedVector<double> cosine_;  // cos(πj / (n/2)), j ≤ n/4
};

// The even transform size used for a requested real FFT size.
constexpr std::uint64_t real_fft_size(std::uint64_t requested) noexcept {
    if (requested < 3) {
        return 2;
    }
    return requested % 2 == 0 ? requested : requested + 1;
}

}  // namespace qm::dsp::world
