/*
 * Measures how much of a sound's power lies on the harmonics of a note, and how much would lie on
 * those of the notes a semitone to either side. harmonic_share() turns away input it cannot judge,
 * has welch_power() add up the spectra of overlapping windows, and then divides the power near the
 * harmonics by the power of the whole band. The caller can compare the two shares to tell a tone
 * at the note from sound that merely has power there.
 */
#include <cmath>
#include <complex>
#include <cstddef>
#include <mutex>
#include <numbers>
#include <vector>

#include <fftw3.h>

#include <quillmarsh/testing/harmonic_share.hpp>

namespace qm::testing {
namespace {

constexpr std::size_t window_samples = 32768;
constexpr double low_hz = 80.0;

// FFTW's planner is not thread-safe: plans are made and destroyed under this lock.
std::mutex planning;

// The summed power spectrum of the windows of `samples`.
std::vector<double> welch_power(std::span<const float> samples) {
    std::vector<double> in(window_samples);
    // std::complex<double> has fftw_complex's layout.
    std::vector<std::complex<double>> out(window_samples / 2 + 1);
    fftw_plan plan = nullptr;
    {
        std::lock_guard lock(planning);
        plan = fftw_plan_dft_r2c_1d(static_cast<int>(window_samples), in.data(),
                                    reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    }
    std::vector<double> power(out.size(), 0.0);
    // Windows overlap by half, and a tail too short for a whole one is dropped: 96000 samples give
    // windows at 0, 16384, 32768 and 49152.
    for (std::size_t start = 0; start + window_samples <= samples.size();
         start += window_samples / 2) {
        for (std::size_t n = 0; n < window_samples; ++n) {
            // A Hann window: without the taper a strong partial would leak into distant bins and
            // raise the shares of other notes.
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                                  static_cast<double>(window_samples - 1));
            in[n] = w * samples[start + n];
        }
        fftw_execute(plan);
        for (std::size_t k = 0; k < out.size(); ++k) {
            // The sum is neither averaged nor scaled, as the caller uses ratios of it only.
            power[k] += std::norm(out[k]);
        }
    }
    {
        std::lock_guard lock(planning);
        fftw_destroy_plan(plan);
    }
    return power;
}

}  // namespace

std::optional<HarmonicShare> harmonic_share(std::span<const float> samples, double rate_hz,
                                            double note_hz, double max_hz) {
    if (samples.size() < window_samples || note_hz <= 0.0) {
        return std::nullopt;
    }
    double energy = 0.0;
    for (const float s : samples) {
        energy += double{s} * s;
    }
    const double rms = std::sqrt(energy / static_cast<double>(samples.size()));
    if (rms < 1e-4) {
        return std::nullopt;
    }
    const std::vector<double> power = welch_power(samples);
    const double bin_hz = rate_hz / static_cast<double>(window_samples);
    const auto bin_of = [&](double hz) {
        // At 48000 Hz a bin is about 1.465 Hz wide, so 110 Hz falls at 75.09 and goes to bin 75.
        return static_cast<std::size_t>(std::lround(hz / bin_hz));
    };
    double total = 0.0;
    for (std::size_t k = bin_of(low_hz); k <= bin_of(max_hz) && k < power.size(); ++k) {
        total += power[k];
    }
    if (total <= 0.0) {
        return std::nullopt;
    }
    const auto share_of = [&](double fundamental_hz) {
        double on_harmonics = 0.0;
        for (double hz = fundamental_hz; hz <= max_hz; hz += fundamental_hz) {
            const std::size_t centre = bin_of(hz);
            // The nearest bin and its two neighbours, since the window spreads a partial over
            // adjacent bins.
            for (std::size_t k = centre - 1; k <= centre + 1 && k < power.size(); ++k) {
                on_harmonics += power[k];
            }
        }
        return on_harmonics / total;
    };
    // A factor of about 1.0595: for a note of 110 Hz the neighbours are 103.83 and 116.54 Hz.
    const double semitone = std::pow(2.0, 1.0 / 12.0);
    return HarmonicShare{
        .at_note = share_of(note_hz),
        .beside_note = std::max(share_of(note_hz / semitone), share_of(note_hz * semitone)),
        .rms = rms};
}

}  // namespace qm::testing
