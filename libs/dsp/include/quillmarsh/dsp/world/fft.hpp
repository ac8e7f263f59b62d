#pragma once

#include <complex>
#include <cstdint>
#include <span>

#include <quillmarsh/dsp/world/aligned_vector.hpp>

namespace qm::dsp::world {

using Complex = std::complex<double>;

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

// The even transform size used for a requested real FFT size.
constexpr std::uint64_t real_fft_size(std::uint64_t requested) noexcept {
    if (requested < 3) {
        return 2;
    }
    return requested % 2 == 0 ? requested : requested + 1;
}

}  // namespace qm::dsp::world
