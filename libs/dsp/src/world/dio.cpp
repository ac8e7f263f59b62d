// DIO f0 estimation, frame by frame:
// M. Morise, H. Kawahara and H. Katayose, "Fast and reliable F0 estimation method based on the
// period extraction of vocal fold vibration of singing voice and speech," AES 35th International
// Conference, 2009.
// Follows WORLD by Masanori Morise (modified BSD licence; see THIRD_PARTY_NOTICES.md).

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/world/common.hpp>
#include <quillmarsh/dsp/world/dio.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm::dsp::world {

namespace {

// The four kinds of crossing at sample j (1 ≤ j, j + 1 < size): a falling or rising zero of the
// signal between s[j-1] and s[j], a peak or dip of its slope there.
struct Crossings {
    bool negative, positive, peak, dip;

    bool any() const noexcept { return negative || positive || peak || dip; }
};

inline Crossings crossings_at(const double* s, std::size_t j) noexcept {
    const double before = s[j - 1];
    const double here = s[j];
    const double slope_before = here - before;
    const double slope_here = s[j + 1] - here;
    return {before > 0.0 && here <= 0.0, before < 0.0 && here >= 0.0,
            slope_before > 0.0 && slope_here <= 0.0, slope_before < 0.0 && slope_here >= 0.0};
}

#if defined(__SSE2__)
// Whether samples j and j + 1 (bits 0 and 1; j ≥ 1, j + 2 < size) may hold a crossing: where
// one does, the product of the values or of the slopes on its two sides is not positive (or is
// NaN). A set bit is only a candidate, checked with crossings_at; a clear one certainly holds
// none. Most samples of a band signal hold none, and this finds that for two at once.
inline int crossing_candidates(const double* s, std::size_t j) noexcept {
    const __m128d before = _mm_loadu_pd(s + j - 1);
    const __m128d here = _mm_loadu_pd(s + j);
    const __m128d later = _mm_loadu_pd(s + j + 1);
    const __m128d zero = _mm_setzero_pd();
    const __m128d values = _mm_cmpngt_pd(_mm_mul_pd(before, here), zero);
    const __m128d slopes =
        _mm_cmpngt_pd(_mm_mul_pd(_mm_sub_pd(here, before), _mm_sub_pd(later, here)), zero);
    return _mm_movemask_pd(_mm_or_pd(values, slopes));
}
#endif

}  // namespace

ZeroCrossingIntervals::ZeroCrossingIntervals(std::uint64_t capacity)
    : locations_(capacity, 0.0), intervals_(capacity, 0.0) {}

void ZeroCrossingIntervals::add_edge(Run& run, double fine, double rate) noexcept {
    // Edges beyond the capacity are ignored, as a fixed edge table would.
    if (run.edges == locations_.size()) {
        run.full = true;
    }
    if (run.full) {
        return;
    }
    if (run.edges > 0) {
        intervals_[run.edges - 1] = rate / (fine - run.previous);
        locations_[run.edges - 1] = (run.previous + fine) / 2.0 / rate;
        run.last_location = locations_[run.edges - 1];
    }
    run.previous = fine;
    ++run.edges;
}

std::uint64_t ZeroCrossingIntervals::collect(std::span<const double> signal, double rate) noexcept {
    Run run;
    for (std::size_t j = 1; j < signal.size(); ++j) {
        const double before = signal[j - 1];
        const double here = signal[j];
        if (before > 0.0 && here <= 0.0) [[unlikely]] {
            add_edge(run, static_cast<double>(j) - before / (here - before), rate);
        }
    }
    finish(run);
    return count_;
}

void ZeroCrossingIntervals::collect_four(std::span<const double> signal, double rate,
                                         ZeroCrossingIntervals& negatives,
                                         ZeroCrossingIntervals& positives,
                                         ZeroCrossingIntervals& peaks, ZeroCrossingIntervals& dips,
                                         std::size_t first, double stop_after) noexcept {
    // A crossing of -x has the same sub-sample position as one of x: (-a) / ((-b) - (-a)) is
    // a / (b - a) exactly, as is the slope (-s[i]) - (-s[i+1]) the value s[i+1] - s[i].
    Run negative;
    Run positive;
    Run peak;
    Run dip;
    const auto past = [stop_after](const Run& run) {
        return run.edges >= 3 && run.last_location > stop_after;
    };
    const std::size_t n = signal.size();
    const double* s = signal.data();
    // Adds sample j's crossings; true once the search can stop.
    const auto visit = [&](std::size_t j) {
        const double before = s[j - 1];
        const double here = s[j];
        const Crossings found = j + 1 < n ? crossings_at(s, j)
                                          : Crossings{before > 0.0 && here <= 0.0,
                                                      before < 0.0 && here >= 0.0, false, false};
        if (!found.any()) {
            return false;
        }
        const double position = static_cast<double>(j);
        if (found.negative || found.positive) {
            const double fine = position - before / (here - before);
            (found.negative ? negatives : positives)
                .add_edge(found.negative ? negative : positive, fine, rate);
        }
        if (found.peak || found.dip) {
            const double slope_before = here - before;
            const double slope_here = s[j + 1] - here;
            const double fine = position - slope_before / (slope_here - slope_before);
            (found.peak ? peaks : dips).add_edge(found.peak ? peak : dip, fine, rate);
        }
        return past(negative) && past(positive) && past(peak) && past(dip);
    };
    std::size_t j = std::max<std::size_t>(first, 1);
    bool stopped = false;
#if defined(__SSE2__)
    for (; j + 2 < n && !stopped; j += 2) {
        const int candidates = crossing_candidates(s, j);
        if (candidates == 0) [[likely]] {
            continue;
        }
        stopped = ((candidates & 1) != 0 && visit(j)) || ((candidates & 2) != 0 && visit(j + 1));
    }
#endif
    for (; j < n && !stopped; ++j) {
        stopped = visit(j);
    }
    negatives.finish(negative);
    positives.finish(positive);
    peaks.finish(peak);
    dips.finish(dip);
}

std::optional<double> ZeroCrossingIntervals::value_at(double t) const noexcept {
    if (count_ < 2 || t < locations_[0]) {
        return std::nullopt;
    }
    std::uint64_t lo = 0;
    std::uint64_t hi = count_ - 1;
    // Past the last mid-point the line through the last two intervals goes on: the newest
    // interval of a low voice ends more than a period before the end of the look-ahead.
    if (t > locations_[hi]) {
        lo = hi - 1;
    }
    while (hi > lo + 1) {
        const std::uint64_t mid = (lo + hi) / 2;
        if (t >= locations_[mid]) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const double span = locations_[hi] - locations_[lo];
    const double frac = span > 0.0 ? (t - locations_[lo]) / span : 0.0;
    return intervals_[lo] + (intervals_[hi] - intervals_[lo]) * frac;
}

namespace {

std::uint64_t filter_margin_for(double actual_fs, double f0_floor, double channels_in_octave,
                                std::uint64_t lowcut_half) {
    const double longest_band =
        std::floor(actual_fs / (f0_floor * std::pow(2.0, 1.0 / channels_in_octave)) * 0.5 + 1.0);
    return 4 * qm::saturating_cast<std::uint64_t>(longest_band) + 2 * lowcut_half + 1;
}

// Half length (in decimated samples) of band b's Nuttall low-pass.
std::uint64_t band_half_length(double actual_fs, double boundary_f0) {
    return static_cast<std::uint64_t>(std::max(matlab_round(actual_fs / boundary_f0 * 0.5), 0));
}

}  // namespace

Dio::Dio(std::uint32_t fs, double f0_floor, double f0_ceil, double channels_in_octave,
         std::uint64_t speed, std::uint64_t max_len)
    : decimator_(std::max<std::uint64_t>(max_len, 10)),
      negatives_(0),
      positives_(0),
      peaks_(0),
      dips_(0),
      f0_floor_(f0_floor),
      f0_ceil_(f0_ceil),
      channels_in_octave_(channels_in_octave),
      decimation_ratio_(speed == 0 ? 1 : std::min<std::uint64_t>(speed, 12)),
      actual_fs_(static_cast<double>(fs) / static_cast<double>(decimation_ratio_)),
      number_of_bands_(qm::saturating_add<std::uint64_t>(
          1,
          qm::saturating_cast<std::uint64_t>(std::log2(f0_ceil / f0_floor) * channels_in_octave))),
      max_len_(std::max<std::uint64_t>(max_len, 10)),
      lookahead_(qm::round_to<std::uint64_t>(0.0212 * fs)),
      lowcut_half_(static_cast<std::uint64_t>(std::max(matlab_round(actual_fs_ / 50.0), 0))),
      fs_(fs) {
    filter_margin_ = filter_margin_for(actual_fs_, f0_floor, channels_in_octave, lowcut_half_);
    min_fft_ = suitable_fft_size(filter_margin_ + 1);
    max_fft_ = suitable_fft_size(max_len_ / decimation_ratio_ + filter_margin_ + 1);
    for (std::uint64_t size = min_fft_; size <= max_fft_; size *= 2) {
        forward_ffts_.emplace_back(size);
        inverse_ffts_.emplace_back(size);
        if (size == max_fft_) {
            break;
        }
    }
    band_half_.resize(number_of_bands_);
    for (std::uint64_t b = 0; b < number_of_bands_; ++b) {
        band_half_[b] = band_half_length(actual_fs_, boundary_f0(b));
    }
    filter_spectra_.assign(forward_ffts_.size() * (number_of_bands_ + 1) * (max_fft_ / 2 + 1),
                           Complex{});
    for (std::size_t i = 0; i < forward_ffts_.size(); ++i) {
        prepare_filters(i);
    }
    y_spectrum_.assign(max_fft_ / 2 + 1, Complex{});
    filtered_.assign(max_fft_, 0.0);
    negatives_ = ZeroCrossingIntervals(max_fft_);
    positives_ = ZeroCrossingIntervals(max_fft_);
    peaks_ = ZeroCrossingIntervals(max_fft_);
    dips_ = ZeroCrossingIntervals(max_fft_);
}

double Dio::boundary_f0(std::uint64_t band) const noexcept {
    return f0_floor_ * std::pow(2.0, static_cast<double>(band + 1) / channels_in_octave_);
}

DioSegment Dio::segment(std::uint64_t input_length, double position) const noexcept {
    std::int64_t end = static_cast<std::int64_t>(lookahead_) + 1 + matlab_round(position * fs_);
    end = std::max<std::int64_t>(end, 0);
    DioSegment segment;
    segment.end = std::min(static_cast<std::uint64_t>(end), input_length);
    segment.start = segment.end > max_len_ ? segment.end - max_len_ : 0;
    segment.decimated_length = (segment.end - segment.start) / decimation_ratio_ + 1;
    segment.fft_size = suitable_fft_size(filter_margin_ + segment.decimated_length);
    return segment;
}

void Dio::prepare_filters(std::size_t size_index) {
    ForwardRealFft& forward = forward_ffts_[size_index];
    const std::uint64_t fft = forward.size();
    const auto keep = [&](std::size_t filter) {
        forward.process();
        const std::span<const Complex> spectrum = forward.spectrum();
        const std::size_t stride = max_fft_ / 2 + 1;
        const std::size_t at = (size_index * (number_of_bands_ + 1) + filter) * stride;
        std::copy(spectrum.begin(), spectrum.end(),
                  filter_spectra_.begin() + static_cast<std::ptrdiff_t>(at));
    };

    // Low-cut: a Hanning-shaped low-pass subtracted from a unit impulse, centred on sample 0
    // by rotation.
    std::span<double> input = forward.input();
    const std::uint64_t length = std::min(2 * lowcut_half_ + 1, fft);
    std::fill(input.begin(), input.end(), 0.0);
    double sum = 0.0;
    for (std::uint64_t j = 1; j <= length; ++j) {
        input[j - 1] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) /
                                            static_cast<double>(length + 1));
        sum += input[j - 1];
    }
    for (std::uint64_t i = 0; i < length; ++i) {
        input[i] = -input[i] / sum;
    }
    const std::uint64_t shift = (length - 1) / 2;
    for (std::uint64_t i = 0; i < shift; ++i) {
        input[fft - shift + i] = input[i];
    }
    for (std::uint64_t i = 0; i < length; ++i) {
        input[i] = i + shift < fft ? input[i + shift] : 0.0;
    }
    input[0] += 1.0;
    keep(0);

    // Each band's low-pass: a Nuttall window four half-lengths long.
    for (std::uint64_t b = 0; b < number_of_bands_; ++b) {
        std::fill(input.begin(), input.end(), 0.0);
        nuttall_window(input.first(std::min(4 * band_half_[b], fft)));
        keep(b + 1);
    }
}

std::span<const Complex> Dio::low_cut_spectrum(std::size_t size_index) const noexcept {
    const std::size_t stride = max_fft_ / 2 + 1;
    return std::span(filter_spectra_)
        .subspan(size_index * (number_of_bands_ + 1) * stride,
                 forward_ffts_[size_index].size() / 2 + 1);
}

std::span<const Complex> Dio::band_spectrum(std::size_t size_index,
                                            std::uint64_t band) const noexcept {
    const std::size_t stride = max_fft_ / 2 + 1;
    return std::span(filter_spectra_)
        .subspan((size_index * (number_of_bands_ + 1) + band + 1) * stride,
                 forward_ffts_[size_index].size() / 2 + 1);
}

void Dio::collect_band_crossings(std::uint64_t length, double t) noexcept {
    // Only the intervals around t are read. The search starts where every kind has three
    // crossings (two intervals) before t, found walking back from t, and covers the whole signal
    // only where that still leaves a kind without a value at t.
    const std::span<const double> signal(filtered_.data(), length);
    const double from = std::floor(t * actual_fs_) - 1.0;
    if (from > 2.0 && from < static_cast<double>(length) - 1.0) {
        std::array<std::uint32_t, 4> found{};
        // Counts sample j's crossings; from the first sample where every kind has three, the
        // forward search starts.
        const auto enough_from = [&](std::size_t j) {
            const Crossings here = crossings_at(signal.data(), j);
            // Most samples hold no crossing: only then are the counts touched.
            if (!here.any()) [[likely]] {
                return false;
            }
            found[0] += here.negative ? 1 : 0;
            found[1] += here.positive ? 1 : 0;
            found[2] += here.peak ? 1 : 0;
            found[3] += here.dip ? 1 : 0;
            return std::ranges::min(found) >= 3;
        };
        std::size_t start = 0;  // none yet
        auto j = static_cast<std::size_t>(from);
#if defined(__SSE2__)
        // Two samples at a time, the later one first.
        for (; j >= 2 && start == 0; j -= 2) {
            const int candidates = crossing_candidates(signal.data(), j - 1);
            if (candidates == 0) [[likely]] {
                continue;
            }
            if ((candidates & 2) != 0 && enough_from(j)) {
                start = j;
            } else if ((candidates & 1) != 0 && enough_from(j - 1)) {
                start = j - 1;
            }
        }
#endif
        for (; j >= 1 && start == 0; --j) {
            if (enough_from(j)) {
                start = j;
            }
        }
        if (start != 0) {
            ZeroCrossingIntervals::collect_four(signal, actual_fs_, negatives_, positives_, peaks_,
                                                dips_, start, t);
            if (negatives_.reaches_back_to(t) && positives_.reaches_back_to(t) &&
                peaks_.reaches_back_to(t) && dips_.reaches_back_to(t)) {
                return;
            }
        }
    }
    ZeroCrossingIntervals::collect_four(signal, actual_fs_, negatives_, positives_, peaks_, dips_);
}

DioCandidate Dio::estimate(std::span<const double> x, double position, std::span<double> candidates,
                           std::span<double> ratios) noexcept {
    std::fill_n(candidates.begin(), std::min<std::uint64_t>(number_of_bands_, candidates.size()),
                0.0);
    std::fill_n(ratios.begin(), std::min<std::uint64_t>(number_of_bands_, ratios.size()), 1e17);
    if (!std::isfinite(position)) {
        return {};
    }
    const DioSegment seg = segment(x.size(), position);
    if (seg.end - seg.start <= 9) {
        return {};
    }
    const std::uint64_t fft = seg.fft_size;
    if (fft < min_fft_ || fft > max_fft_) {
        return {};
    }
    const auto size_index =
        static_cast<std::size_t>(std::countr_zero(fft) - std::countr_zero(min_fft_));
    ForwardRealFft& forward = forward_ffts_[size_index];
    InverseRealFft& inverse = inverse_ffts_[size_index];
    const std::uint64_t y_len = seg.decimated_length;

    // Down-sampled segment without its mean, zero-padded.
    std::span<double> input = forward.input();
    std::fill(input.begin(), input.end(), 0.0);
    const std::span<const double> samples = x.subspan(seg.start, seg.end - seg.start);
    if (decimation_ratio_ == 1) {
        std::copy(samples.begin(), samples.end(), input.begin());
    } else {
        decimator_.decimate(samples, decimation_ratio_, input);
    }
    double mean = 0.0;
    for (std::uint64_t i = 0; i < y_len; ++i) {
        mean += input[i];
    }
    mean /= static_cast<double>(y_len);
    for (std::uint64_t i = 0; i < y_len; ++i) {
        input[i] -= mean;
    }
    std::fill(input.begin() + static_cast<std::ptrdiff_t>(y_len), input.end(), 0.0);
    forward.process();
    const std::span<const Complex> spectrum = forward.spectrum();
    // (A spectrum that is not finite yields no crossings with either product.)
    const std::span<const Complex> low_cut = low_cut_spectrum(size_index);
    bin_products(spectrum.first(fft / 2 + 1), low_cut, y_spectrum_);

    const double t = position - static_cast<double>(seg.start) / fs_;
    DioCandidate best{false, 0.0, 100000.0};
    for (std::uint64_t b = 0; b < number_of_bands_; ++b) {
        const double band_f0 = boundary_f0(b);
        const std::uint64_t half = band_half_[b];

        // Band signal: the low-cut spectrum through this band's Nuttall low-pass.
        const std::span<const Complex> window = band_spectrum(size_index, b);
        const std::span<Complex> band = inverse.spectrum();
        bin_products(std::span(y_spectrum_).first(fft / 2 + 1), window, band);
        inverse.process_consuming();

        // Undo the filter's delay; only the sign pattern matters, so no normalisation.
        const std::uint64_t bias = 2 * half;
        const std::uint64_t kept = bias >= fft ? 0 : std::min(y_len, fft - bias);
        const std::span<const double> output = inverse.output();
        std::copy_n(output.begin() + static_cast<std::ptrdiff_t>(bias), kept, filtered_.begin());
        std::fill(filtered_.begin() + static_cast<std::ptrdiff_t>(kept),
                  filtered_.begin() + static_cast<std::ptrdiff_t>(y_len), 0.0);
        collect_band_crossings(y_len, t);

        const std::optional<double> f_neg = negatives_.value_at(t);
        const std::optional<double> f_pos = positives_.value_at(t);
        const std::optional<double> f_peak = peaks_.value_at(t);
        const std::optional<double> f_dip = dips_.value_at(t);
        double candidate = 0.0;
        double score = 100000.0;
        if (f_neg && f_pos && f_peak && f_dip) {
            candidate = (*f_neg + *f_pos + *f_peak + *f_dip) / 4.0;
            score = std::sqrt(((*f_neg - candidate) * (*f_neg - candidate) +
                               (*f_pos - candidate) * (*f_pos - candidate) +
                               (*f_peak - candidate) * (*f_peak - candidate) +
                               (*f_dip - candidate) * (*f_dip - candidate)) /
                              3.0);
            if (candidate < f0_floor_ || candidate > band_f0 || candidate < band_f0 / 2.0 ||
                candidate > f0_ceil_) {
                candidate = 0.0;
                score = 100000.0;
            }
        }
        const double ratio = score / (candidate + 1e-12);
        if (b < candidates.size()) {
            candidates[b] = candidate;
        }
        if (b < ratios.size()) {
            ratios[b] = ratio;
        }
        if (ratio < best.ratio && candidate > 0.0) {
            best.f0 = candidate;
            best.ratio = ratio;
        }
    }
    best.found = best.f0 > 0.0;
    return best;
}

}  // namespace qm::dsp::world
