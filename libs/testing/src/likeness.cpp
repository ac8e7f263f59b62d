/*
 * Scores how well a short stretch of sound matches a looping reference at its best delay, whatever
 * its loudness. The constructor does the work that depends on the reference alone: its spectrum
 * and the energy under the stretch at each delay. likeness() then correlates a stretch with the
 * reference through their spectra and divides by both energies, so one object can score many
 * stretches.
 */
#include <algorithm>
#include <cmath>
#include <mutex>

#include <fftw3.h>

#include <quillmarsh/testing/likeness.hpp>

namespace qm::testing {
namespace {

// FFTW's planner is not thread-safe.
std::mutex planning;

// Doubles from 1, so 5 gives 8, a power of two gives itself and 0 gives 1.
std::size_t power_of_two_at_least(std::size_t n) {
    std::size_t size = 1;
    while (size < n) {
        size *= 2;
    }
    return size;
}

// The spectrum of `signal` (zero-padded to `size`).
std::vector<std::complex<double>> spectrum(const std::vector<double>& signal, std::size_t size) {
    std::vector<double> in(signal);
    in.resize(size, 0.0);
    std::vector<std::complex<double>> out(size / 2 + 1);
    fftw_plan plan = nullptr;
    {
        std::lock_guard lock(planning);
        plan = fftw_plan_dft_r2c_1d(static_cast<int>(size), in.data(),
                                    reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    }
    fftw_execute(plan);
    std::lock_guard lock(planning);
    fftw_destroy_plan(plan);
    return out;
}

}  // namespace

// The transform has room for the looped reference (reference + stretch) and one more stretch, so
// the circular correlation does not wrap into the delays that are read. A reference of 1000 and a
// stretch of 100 need 1200 and get 2048.
Likeness::Likeness(std::span<const float> reference, std::size_t stretch_samples)
    : stretch_(stretch_samples),
      reference_length_(reference.size()),
      size_(power_of_two_at_least(reference.size() + 2 * stretch_samples)) {
    // One loop of the reference and the stretch's length of the next, so every delay of a
    // looping sound is there.
    std::vector<double> looped(reference_length_ + stretch_);
    for (std::size_t i = 0; i < looped.size(); ++i) {
        looped[i] = reference.empty() ? 0.0 : reference[i % reference_length_];
    }
    reference_spectrum_ = spectrum(looped, size_);
    window_energy_.resize(reference_length_);
    double energy = 0.0;
    // The energy of the window at delay 0. The loop after it slides the window by one sample,
    // adding the square that enters and taking off the one that leaves, instead of summing afresh.
    for (std::size_t i = 0; i < stretch_ && i < looped.size(); ++i) {
        energy += looped[i] * looped[i];
    }
    for (std::size_t delay = 0; delay < reference_length_; ++delay) {
        // Rounding in the running sum can leave a silent window slightly below zero.
        window_energy_[delay] = std::max(energy, 0.0);
        energy +=
            looped[delay + stretch_] * looped[delay + stretch_] - looped[delay] * looped[delay];
    }
}

// Reads at most stretch_ samples; a shorter input is filled up with zeros.
double Likeness::likeness(std::span<const float> stretch) const {
    double own = 0.0;
    std::vector<double> signal(stretch_, 0.0);
    for (std::size_t i = 0; i < stretch_ && i < stretch.size(); ++i) {
        signal[i] = stretch[i];
        own += signal[i] * signal[i];
    }
    if (own < 1e-9 || reference_length_ == 0) {
        return 0.0;
    }
    // Correlation by the spectra: the stretch's conjugated against the reference's.
    std::vector<std::complex<double>> product = spectrum(signal, size_);
    for (std::size_t k = 0; k < product.size(); ++k) {
        product[k] = std::conj(product[k]) * reference_spectrum_[k];
    }
    std::vector<double> correlation(size_);
    fftw_plan plan = nullptr;
    {
        std::lock_guard lock(planning);
        plan = fftw_plan_dft_c2r_1d(static_cast<int>(size_),
                                    reinterpret_cast<fftw_complex*>(product.data()),
                                    correlation.data(), FFTW_ESTIMATE);
    }
    fftw_execute(plan);
    {
        std::lock_guard lock(planning);
        fftw_destroy_plan(plan);
    }
    double best = 0.0;
    // FFTW's inverse transform is unscaled and returns size_ times the correlation.
    const double scale = 1.0 / static_cast<double>(size_);
    for (std::size_t delay = 0; delay < reference_length_; ++delay) {
        const double energy = window_energy_[delay];
        if (energy < 1e-9) {
            continue;
        }
        // Doubling the input doubles the correlation and the root of `own` alike, so gain cancels.
        // `best` starts at 0, so an inverted match does not score below that.
        best = std::max(best, correlation[delay] * scale / std::sqrt(own * energy));
    }
    return best;
}

}  // namespace qm::testing
