// YIN (de Cheveigné & Kawahara, JASA 2002), steps 1–5: the difference function (from the
// autocorrelation by FFT, so long speech files are tracked quickly), its cumulative
// mean normalisation, the absolute threshold (first dip below it, else the global minimum, which
// marks the frame unvoiced), and parabolic interpolation of the chosen lag.

#include <algorithm>
#include <cmath>
#include <complex>

#include <fftw3.h>

#include <quillmarsh/testing/pitch_track.hpp>

namespace qm::testing {

namespace {

// The frame's correlation terms by FFT: r(τ) = Σ_{i<W} x_i x_{i+τ} for every lag at once.
class Correlator {
  public:
    // `span` is the length of a whole frame. The transform is at least that long, so no lag up to
    // max_lag wraps round to the frame's start. The plans hold the addresses of time_ and
    // spectrum_, which therefore must not be resized while the object lives.
    Correlator(std::size_t window, std::size_t span)
        : window_(window),
          size_(fft_size(span)),
          time_(size_),
          spectrum_(size_ / 2 + 1),
          window_spectrum_(size_ / 2 + 1) {
        forward_ =
            fftw_plan_dft_r2c_1d(static_cast<int>(size_), time_.data(),
                                 reinterpret_cast<fftw_complex*>(spectrum_.data()), FFTW_ESTIMATE);
        inverse_ = fftw_plan_dft_c2r_1d(static_cast<int>(size_),
                                        reinterpret_cast<fftw_complex*>(spectrum_.data()),
                                        time_.data(), FFTW_ESTIMATE);
    }
    ~Correlator() {
        fftw_destroy_plan(forward_);
        fftw_destroy_plan(inverse_);
    }
    // A copy would destroy the same plans a second time, and its plans would still point at the
    // buffers of the first object.
    Correlator(const Correlator&) = delete;
    Correlator& operator=(const Correlator&) = delete;

    // r(0..max_lag) of `frame` (window + max_lag + 1 samples) into `r`.
    void correlate(std::span<const float> frame, std::vector<double>& r) {
        std::fill(time_.begin(), time_.end(), 0.0);
        std::copy_n(frame.begin(), window_, time_.begin());
        fftw_execute(forward_);
        // forward_ writes into spectrum_, so the window's spectrum is put aside before the second
        // transform overwrites it.
        window_spectrum_ = spectrum_;
        std::fill(time_.begin(), time_.end(), 0.0);
        std::copy(frame.begin(), frame.end(), time_.begin());
        fftw_execute(forward_);
        for (std::size_t k = 0; k < spectrum_.size(); ++k) {
            // Conjugating the window's side, not the frame's, puts the positive lags at the start
            // of the result.
            spectrum_[k] *= std::conj(window_spectrum_[k]);
        }
        // This overwrites spectrum_ too, which does no harm: the next frame computes it anew. The
        // result comes out size_ times too large, hence the division below.
        fftw_execute(inverse_);
        for (std::size_t lag = 0; lag < r.size(); ++lag) {
            r[lag] = time_[lag] / static_cast<double>(size_);
        }
    }

  private:
    static std::size_t fft_size(std::size_t span) {
        std::size_t n = 1;
        while (n < span) {
            n *= 2;
        }
        return n;
    }

    std::size_t window_;
    std::size_t size_;
    std::vector<double> time_;
    std::vector<std::complex<double>> spectrum_;
    std::vector<std::complex<double>> window_spectrum_;
    fftw_plan forward_ = nullptr;
    fftw_plan inverse_ = nullptr;
};

// Work space of one track, sized once: the correlation, the normalised difference and the prefix
// sums of squares of a frame.
struct FrameBuffers {
    // `r` and `diff` have max_lag + 1 entries, and analyse_frame() takes its largest lag from the
    // size of `diff`.
    std::vector<double> r;
    std::vector<double> diff;
    std::vector<double> squares_prefix;
};

// Expects window + max_lag + 1 samples, so the window still fits at the largest lag. The buffers
// are overwritten from one frame to the next.
PitchFrame analyse_frame(std::span<const float> frame, std::size_t window, double rate,
                         const YinSettings& settings, Correlator& correlator,
                         FrameBuffers& buffers) {
    std::vector<double>& r = buffers.r;
    std::vector<double>& diff = buffers.diff;
    std::vector<double>& squares_prefix = buffers.squares_prefix;
    PitchFrame result;
    // Energy of the window starting at each lag, from prefix sums of squares.
    squares_prefix.resize(frame.size() + 1);
    squares_prefix[0] = 0.0;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // Samples 1, 2, 3 give prefixes 0, 1, 5, 14; the two samples from lag 1 then have energy
        // 14 - 1 = 13.
        squares_prefix[i + 1] = squares_prefix[i] + static_cast<double>(frame[i]) * frame[i];
    }
    const double energy = squares_prefix[window];
    result.rms = std::sqrt(energy / static_cast<double>(window));

    correlator.correlate(frame, r);
    const auto min_lag = static_cast<std::size_t>(std::floor(rate / settings.max_hz));
    const std::size_t max_lag = diff.size() - 1;
    diff[0] = 1.0;
    double running = 0.0;
    for (std::size_t lag = 1; lag <= max_lag; ++lag) {
        const double shifted_energy = squares_prefix[lag + window] - squares_prefix[lag];
        // The sum of (x_i - x_{i+lag})² multiplied out: both energies less twice the correlation.
        // Rounding in the FFT can push it just below zero, hence the clamp.
        const double sum = std::max(0.0, energy + shifted_energy - 2.0 * r[lag]);
        running += sum;
        // The difference divided by the mean of the differences up to this lag. Differences of 4
        // and 2 at lags 1 and 2 give 2 * 2 / 6 = 0.67. In an all-zero frame the value stays at 1.
        diff[lag] = running > 0.0 ? sum * static_cast<double>(lag) / running : 1.0;
    }

    std::size_t chosen = 0;
    // Starting at 2 and stopping before max_lag keeps a computed neighbour on both sides of the
    // chosen lag for the interpolation.
    for (std::size_t lag = std::max<std::size_t>(min_lag, 2); lag < max_lag; ++lag) {
        if (diff[lag] < settings.threshold) {
            // Goes on to the bottom of the dip: with a threshold of 0.1 and values 0.09, 0.05,
            // 0.07 the lag of 0.05 is taken.
            while (lag + 1 < max_lag && diff[lag + 1] < diff[lag]) {
                ++lag;
            }
            chosen = lag;
            break;
        }
    }
    // Lag 0 cannot be chosen, so it stands for no dip found; such a frame goes back with just its
    // rms set.
    if (chosen == 0) {
        return result;
    }
    const double before = diff[chosen - 1];
    const double at = diff[chosen];
    const double after = diff[chosen + 1];
    const double curvature = before - 2.0 * at + after;
    // The vertex of the parabola through the three points. Values 0.3, 0.1, 0.2 have curvature 0.3
    // and move the lag by 0.5 * 0.1 / 0.3 = 0.17. Points on a line have no vertex and leave it
    // alone.
    const double offset = curvature > 0.0 ? 0.5 * (before - after) / curvature : 0.0;
    result.periodicity = 1.0 - at;
    // A quiet frame keeps its periodicity but gets no pitch.
    if (result.rms >= settings.silence_rms) {
        result.f0_hz = rate / (static_cast<double>(chosen) + offset);
    }
    return result;
}

}  // namespace

std::vector<PitchFrame> yin_pitch_track(std::span<const float> samples, double sample_rate_hz,
                                        const YinSettings& settings) {
    std::vector<PitchFrame> frames;
    // The extra lag is the right-hand neighbour of the longest period: at 48000 Hz and a minimum
    // of 50 Hz, lag 960 can be chosen and 961 is there to interpolate with.
    const auto max_lag = static_cast<std::size_t>(std::ceil(sample_rate_hz / settings.min_hz)) + 1;
    const std::size_t window = settings.window_samples;
    // A hop of 0 would keep the loop below at the same start for ever.
    const std::size_t hop = std::max<std::size_t>(settings.hop_samples, 1);
    if (window == 0 || samples.size() < window + max_lag + 1) {
        return frames;
    }
    FrameBuffers buffers{.r = std::vector<double>(max_lag + 1),
                         .diff = std::vector<double>(max_lag + 1),
                         .squares_prefix = std::vector<double>(window + max_lag + 2)};
    Correlator correlator(window, window + max_lag + 1);
    for (std::size_t start = 0; start + window + max_lag + 1 <= samples.size(); start += hop) {
        PitchFrame frame = analyse_frame(samples.subspan(start, window + max_lag + 1), window,
                                         sample_rate_hz, settings, correlator, buffers);
        frame.start_sample = start;
        frames.push_back(frame);
    }
    return frames;
}

double cents(double hz, double reference_hz) {
    // An octave is 1200 cents: 880 against 440 gives 1200, 220 gives -1200. Both frequencies must
    // be above zero.
    return 1200.0 * std::log2(hz / reference_hz);
}

std::optional<double> median_f0_hz(std::span<const PitchFrame> frames) {
    std::vector<double> voiced;
    for (const PitchFrame& frame : frames) {
        if (frame.f0_hz) {
            voiced.push_back(*frame.f0_hz);
        }
    }
    if (voiced.empty()) {
        return std::nullopt;
    }
    // An even count takes the upper of the two middle values: 100, 110, 120, 130 give 120.
    const auto middle = voiced.begin() + static_cast<std::ptrdiff_t>(voiced.size() / 2);
    std::nth_element(voiced.begin(), middle, voiced.end());
    return *middle;
}

}  // namespace qm::testing
