// D4C band aperiodicity estimation (with the LoveTrain voicing decision):
// M. Morise, "D4C, a band-aperiodicity estimator for high-quality speech synthesis," Speech
// Communication, vol. 84, pp. 57-65, 2016.
// Follows WORLD by Masanori Morise (modified BSD licence; see THIRD_PARTY_NOTICES.md).

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/lane_sums.hpp>
#include <quillmarsh/dsp/world/d4c.hpp>
#include <quillmarsh/dsp/world/elementary.hpp>
#include <quillmarsh/dsp/world/matlab.hpp>

namespace qm::dsp::world {

namespace {

// 2^(floor(log2 v) + 1) for v ≥ 1, the exponent capped at 62.
std::uint64_t power_of_two_above(double v) {
    // The clamp to 1 keeps the logarithm non-negative. The result lies strictly above v even when
    // v is a power of two: 8 gives 16.
    const double exponent = std::floor(std::log2(std::fmax(v, 1.0))) + 1.0;
    return std::uint64_t{1} << static_cast<int>(std::fmin(exponent, 62.0));
}

std::uint64_t d4c_fft_size(std::uint32_t fs) {
    // The 47 matches the lowest f0 that estimate() lets through, and 4 is the window length in
    // periods. At fs = 48000 the argument is 4086.1, which gives 4096.
    return power_of_two_above(4.0 * fs / 47.0 + 1.0);
}

std::uint64_t love_train_fft_size(std::uint32_t fs) {
    // Same scheme for love_train(), whose windows span three periods and whose f0 is raised to at
    // least 40 Hz. At fs = 48000 the argument is 3601, which again gives 4096.
    return power_of_two_above(3.0 * fs / 40.0 + 1.0);
}

std::uint64_t band_window_length(std::uint32_t fs, std::uint64_t fft_d4c) {
    // Half of the window is the number of bins in 3000 Hz. With fs = 48000 and 4096 points that is
    // 256 bins, so the window has 513 points.
    const double half = std::floor(3000.0 * static_cast<double>(fft_d4c) / fs);
    return std::min(2 * qm::saturating_cast<std::uint64_t>(half) + 1, fft_d4c);
}

// The sum of the `count` smallest values and the sum of all, in total order: what the
// cumulative sum of the ascending sorted values holds at index count - 1 and at the end. The
// value at sorted index `count` is selected instead of sorting; only the order of the additions
// differs from summing the sorted values. `work` is as long as largest_of_rank needs.
std::pair<double, double> smallest_and_total(std::span<const double> values, std::size_t count,
                                             std::span<std::uint64_t> work) {
    // The callbacks below also collect sign bits and counts on the side, so they rely on each
    // index being visited exactly once.
    const auto lanes_sum = [&](auto&& take) {
        return sum_in_four_lanes(values.size(), [&](std::size_t i) { return take(values[i]); });
    };
    const std::size_t n = values.size();
    count = std::min(count, n);
    std::uint64_t signs = 0;
    const double total = lanes_sum([&](double v) {
        signs |= std::bit_cast<std::uint64_t>(v);
        return v;
    });
    // Taking everything must return early: the rank n - count would be 0, and largest_of_rank
    // needs a rank of at least 1.
    if (count == n) {
        return {total, total};
    }
    // Every value ranked below the threshold is among the smallest; the rest of them are copies
    // of the threshold's value. Without NaN and sign bits (powers), comparing the values is
    // comparing them in total order, and cheaper.
    const double threshold = largest_of_rank(values, n - count, work);
    // The (n - count)-th largest value is the one at ascending index count. For {1, 2, 2, 2, 5}
    // and count = 3 it is the second largest, 2.
    std::size_t below = 0;
    double smallest = 0.0;
    // With no sign bit set there is no negative infinity to cancel a positive one, so a NaN total
    // can only come from a NaN among the values.
    if ((signs >> 63) == 0 && !std::isnan(total)) {
        smallest = lanes_sum([&](double v) {
            const bool take = v < threshold;
            below += take ? 1 : 0;
            return take ? v : 0.0;
        });
    } else {
        const std::uint64_t threshold_key = total_order_key(threshold);
        smallest = lanes_sum([&](double v) {
            const bool take = total_order_key(v) < threshold_key;
            below += take ? 1 : 0;
            return take ? v : 0.0;
        });
    }
    // Adds the copies of the threshold that belong to the smallest values. In {1, 2, 2, 2, 5} with
    // count = 3 only 1 lies below the threshold, so two copies of 2 are added and the sum is 5, as
    // for 1 + 2 + 2.
    if (count > below) {
        smallest += static_cast<double>(count - below) * threshold;
    }
    return {smallest, total};
}

}  // namespace

namespace {

// Fills window[0 … length) with D4C's Blackman or Hanning window `ratio` periods of f0 long,
// at most `room` samples, and gives its half length, length and sum.
struct WindowShape {
    // Index of the window's centre, which apply_d4c_window places on the analysis position.
    std::int64_t half = 0;
    // Normally 2 half + 1. When the room is smaller, the tail is cut off while half stays the
    // same, and sum covers only the samples kept.
    std::uint64_t length = 0;
    double sum = 0.0;
};

WindowShape fill_d4c_window(std::uint32_t fs, double f0, bool blackman, double ratio,
                            std::uint64_t room, std::span<double> window) noexcept {
    const double fs_f = fs;
    WindowShape shape;
    // With ratio = 4, fs = 48000 and f0 = 100, half is 960 and the full length is 1921.
    shape.half = std::max(matlab_round(ratio * fs_f / f0 * 0.5), 0);
    shape.length = std::min(static_cast<std::uint64_t>(2 * shape.half + 1), room);
    // θ = π f0 (2i / ratio) / fs for i = j - half.
    const double step = 2.0 * std::numbers::pi * f0 / (ratio * fs_f);
    const std::span<double> values = window.first(shape.length);
    // Only the cosines are wanted, so the sine output is empty. The angle runs from about -π to π,
    // and each cosine is then turned into a window value in place.
    sin_cos_progression(static_cast<double>(-shape.half) * step, step, {}, values);
    for (double& w : values) {
        w = blackman ? blackman_from_cos(w) : hanning_from_cos(w);
        shape.sum += w;
    }
    return shape;
}

// out[j] = noise × 1e-6 + window[j] × x[j + origin − half] (ends repeated), then the
// window-weighted mean removed.
void apply_d4c_window(std::span<const double> x, std::uint32_t fs, double position,
                      const WindowShape& shape, std::span<const double> window,
                      std::span<double> out, NormalNoise& noise) noexcept {
    if (shape.length == 0) {
        return;
    }
    // The small offset settles products that land just under a half: 2.4999 becomes 2.5009 and
    // rounds to 3.
    const std::int64_t origin = matlab_round(position * fs + 0.001);
    const auto last = static_cast<std::int64_t>(x.size()) - 1;
    // The output first serves as the noise buffer. The loop reads each noise value before it
    // overwrites it, so no second array is needed.
    noise.fill(out.first(shape.length));
    double out_sum = 0.0;
    for (std::uint64_t j = 0; j < shape.length; ++j) {
        const double sample =
            x.empty() ? 0.0
                      : x[static_cast<std::size_t>(std::clamp<std::int64_t>(
                            static_cast<std::int64_t>(j) + origin - shape.half, 0, last))];
        out[j] = out[j] * 1e-6 + window[j] * sample;
        out_sum += out[j];
    }
    // Dividing by the window's sum makes the correction exact up to rounding: the samples of
    // window × mean add up to out_sum, so the result sums to zero. This is why shape.sum must
    // belong to the same window and length.
    const double mean = out_sum / shape.sum;
    for (std::uint64_t j = 0; j < shape.length; ++j) {
        out[j] -= window[j] * mean;
    }
}

}  // namespace

void d4c_windowed_waveform(std::span<const double> x, std::uint32_t fs, double f0, double position,
                           bool blackman, double ratio, std::span<double> out,
                           std::span<double> window, NormalNoise& noise) noexcept {
    const WindowShape shape =
        fill_d4c_window(fs, f0, blackman, ratio, std::min(out.size(), window.size()), window);
    apply_d4c_window(x, fs, position, shape, window, out, noise);
}

// Sizes the working buffers once. Two transform sizes matter here: forward_.size() is for the
// analysis, while fft_size_ only sets the spacing and number of output bins. The smoother and DC
// corrector are built for fs / 4, the same limit as f0_max_.
D4c::D4c(std::uint32_t fs, std::uint64_t fft_size, double threshold)
    : forward_(d4c_fft_size(fs)),
      love_train_fft_(love_train_fft_size(fs)),
      window_(band_window_length(fs, forward_.size()), 0.0),
      smoother_(fs, forward_.size(), fs / 4.0),
      dc_(fs, forward_.size(), fs / 4.0),
      love_train_window_{std::vector<double>(love_train_fft_.size(), 0.0), true, 3.0},
      centroid_window_{std::vector<double>(forward_.size(), 0.0), true, 4.0},
      power_window_{std::vector<double>(forward_.size(), 0.0), false, 4.0},
      centroid_first_(forward_.size() / 2 + 1, 0.0),
      centroid_(forward_.size() / 2 + 1, 0.0),
      first_spectrum_(forward_.size() / 2 + 1, Complex{}),
      smoothed_power_(forward_.size() / 2 + 1, 0.0),
      group_delay_(forward_.size() / 2 + 1, 0.0),
      smoothed_group_delay_(forward_.size() / 2 + 1, 0.0),
      band_power_(forward_.size() / 2 + 1, 0.0),
      order_keys_(largest_of_rank_work(forward_.size() / 2 + 1), 0),
      love_train_power_(love_train_fft_.size() / 2 + 1, 0.0),
      fft_size_(std::max<std::uint64_t>(fft_size, 2)),
      threshold_(threshold),
      f0_max_(fs / 4.0),
      number_of_aperiodicities_(qm::saturating_cast<std::uint64_t>(
          std::floor(std::fmax(std::fmin(15000.0, fs / 2.0 - 3000.0), 0.0) / 3000.0))),
      fs_(fs) {
    nuttall_window(window_);
    coarse_aperiodicity_.assign(number_of_aperiodicities_ + 2, 0.0);
    // The two end points are fixed levels in dB at 0 Hz and fs / 2. estimate() rewrites only the
    // entries between them, so they are set just once.
    coarse_aperiodicity_.front() = -60.0;
    coarse_aperiodicity_.back() = -1e-12;
    coarse_axis_.assign(number_of_aperiodicities_ + 2, 0.0);
    for (std::uint64_t i = 0; i <= number_of_aperiodicities_; ++i) {
        coarse_axis_[i] = 3000.0 * static_cast<double>(i);
    }
    // The last point is fs / 2, not a multiple of 3000. At fs = 48000 there are five bands and the
    // axis is 0, 3000, …, 15000, 24000; at fs = 16000 it is 0, 3000, 8000.
    coarse_axis_.back() = fs / 2.0;
    frequency_axis_.assign(fft_size_ / 2 + 1, 0.0);
    for (std::uint64_t b = 0; b <= fft_size_ / 2; ++b) {
        frequency_axis_[b] = static_cast<double>(b) * fs / static_cast<double>(fft_size_);
    }
}

// coarse_aperiodicity_ needs no clearing: its ends are constants and estimate() computes the inner
// entries before reading them.
void D4c::reset() noexcept {
    noise_.reseed();
    for (auto* buffer : {&centroid_first_, &centroid_, &smoothed_power_, &group_delay_,
                         &smoothed_group_delay_, &band_power_, &love_train_power_}) {
        std::fill(buffer->begin(), buffer->end(), 0.0);
    }
    std::fill(first_spectrum_.begin(), first_spectrum_.end(), Complex{});
    std::fill(forward_.input().begin(), forward_.input().end(), 0.0);
    std::fill(love_train_fft_.input().begin(), love_train_fft_.input().end(), 0.0);
    for (CachedWindow* window : {&love_train_window_, &centroid_window_, &power_window_}) {
        // The f0 values passed to windowed_into are positive, so -1 matches none of them and
        // forces the next call to rebuild the window.
        window->f0 = -1.0;
    }
    edge_flag_ = false;
}

// Writes only the first window.length samples of the transform's input. Callers must zero the rest
// themselves, or samples of an earlier, longer window would enter the transform. Fresh noise is
// drawn on each call, even when the window is reused.
void D4c::windowed_into(CachedWindow& window, ForwardRealFft& fft, std::span<const double> x,
                        double position, double f0) noexcept {
    // The window depends only on f0: the two centroids of a frame share theirs, and a steady
    // f0 reuses all three.
    if (f0 != window.f0) {
        const WindowShape shape =
            fill_d4c_window(fs_, f0, window.blackman, window.ratio, fft.size(), window.values);
        window.f0 = f0;
        window.half = shape.half;
        window.length = shape.length;
        window.sum = shape.sum;
    }
    apply_d4c_window(x, fs_, position, {window.half, window.length, window.sum}, window.values,
                     fft.input(), noise_);
}

// Gives the share of the power up to 7900 Hz that lies below 4000 Hz, both counted from just above
// 100 Hz. An f0 that is not positive and finite gives 0 without drawing noise.
double D4c::love_train(std::span<const double> x, double position, double f0) noexcept {
    if (!(f0 > 0.0) || !std::isfinite(f0)) {
        return 0.0;
    }
    const double f = f0 <= 40.0 ? 40.0 : std::min(f0, f0_max_);
    const double fs = fs_;
    const std::uint64_t fft = love_train_fft_.size();
    const auto bin_above = [&](double hz) {
        return qm::saturating_cast<std::uint64_t>(std::ceil(hz * static_cast<double>(fft) / fs));
    };
    std::uint64_t boundary0 = bin_above(100.0);
    // At least 1, because the running sum below reads power[b - 1] starting at this bin. At fs =
    // 48000 with 4096 points the three boundaries are bins 9, 342 and 675.
    boundary0 = std::min<std::uint64_t>(boundary0 == 0 ? 1 : boundary0, fft / 2);
    const std::uint64_t boundary1 = std::min(bin_above(4000.0), fft / 2);
    const std::uint64_t boundary2 = std::min(bin_above(7900.0), fft / 2);

    windowed_into(love_train_window_, love_train_fft_, x, position, f);
    const std::int64_t rounded_half = matlab_round(1.5 * fs / f);
    const std::int64_t window = 2 * rounded_half + 1 < 2 ? 1 : 2 * rounded_half + 1;
    const auto length = std::min(static_cast<std::uint64_t>(window), fft);
    std::span<double> input = love_train_fft_.input();
    // The previous frame's samples remain past a window that has become shorter, so the tail is
    // cleared.
    std::fill(input.begin() + static_cast<std::ptrdiff_t>(length), input.end(), 0.0);
    love_train_fft_.process();

    // Cumulative power from just above 100 Hz.
    const std::span<const Complex> spectrum = love_train_fft_.spectrum();
    std::vector<double>& power = love_train_power_;
    std::fill_n(power.begin(), boundary0 + 1, 0.0);
    power_spectrum(spectrum.subspan(boundary0 + 1, fft / 2 - boundary0),
                   std::span(power).subspan(boundary0 + 1));
    if (std::ceil(7900.0 * static_cast<double>(fft) / fs) >= static_cast<double>(boundary0)) {
        // Must run upwards, since each bin adds the total already stored in the one before it.
        // Bins up to boundary0 were zeroed, so the first contribution comes from boundary0 + 1.
        for (std::uint64_t b = boundary0; b <= std::max(boundary0, boundary2); ++b) {
            power[b] += power[b - 1];
        }
    }
    return power[boundary1] / power[boundary2];
}

// Multiplies the spectrum of the windowed frame with that of the same frame weighted by time,
// which yields the group delay times the power. A lone pulse at index m gives (m + 1) times its
// power in each bin. The returned span views centroid_, so the next call overwrites it.
std::span<const double> D4c::centroid(std::span<const double> x, double position,
                                      double f0) noexcept {
    const std::uint64_t fft = forward_.size();
    std::span<double> input = forward_.input();
    std::fill(input.begin(), input.end(), 0.0);
    windowed_into(centroid_window_, forward_, x, position, f0);

    const std::int64_t rounded = 2 * std::int64_t{matlab_round(2.0 * fs_ / f0)};
    // Index of the window's last sample, 2 half, kept inside the transform.
    const auto last = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(rounded, 0, static_cast<std::int64_t>(fft) - 1));
    double energy = 0.0;
    for (std::uint64_t i = 0; i <= last; ++i) {
        energy += input[i] * input[i];
    }
    // Scaling to unit energy gives the two centroids that estimate() adds the same weight,
    // whatever the level at each position.
    divide(input.first(last + 1), std::sqrt(energy));
    forward_.process();
    const std::span<const Complex> spectrum = forward_.spectrum();
    // The second transform replaces the contents behind spectrum, so the first result has to be
    // copied out before it.
    std::copy_n(spectrum.begin(), fft / 2 + 1, first_spectrum_.begin());
    // The time-weighted waveform; the input survived the first transform, and is zero past the
    // window.
    const std::uint64_t weighted = std::max(centroid_window_.length, last + 1);
    for (std::uint64_t i = 0; i < weighted; ++i) {
        input[i] *= static_cast<double>(i + 1);
    }
    forward_.process();
    bin_dot_products(first_spectrum_, spectrum, centroid_);
    return centroid_;
}

// Measures how evenly the ripple of the group delay around 3000 (band + 1) Hz spreads over its own
// spectrum. Needs the detrended group_delay_ from estimate() and an input that is already zero
// past window_. The result goes to entry band + 1, since entry 0 is the fixed end point.
void D4c::coarse_band(std::uint64_t band, std::uint64_t boundary) noexcept {
    const std::uint64_t fft = forward_.size();
    const std::uint64_t half = window_.size() / 2;
    const auto center = static_cast<std::uint64_t>(
        std::floor(3000.0 * static_cast<double>(band + 1) * static_cast<double>(fft) / fs_));
    const std::uint64_t start = center < half ? 0 : center - half;
    std::span<double> input = forward_.input();
    // Bins beyond the end of the group delay count as zero, so a band close to fs / 2 is padded
    // and not read out of range.
    for (std::uint64_t j = 0; j < std::min<std::uint64_t>(window_.size(), fft); ++j) {
        input[j] = start + j < group_delay_.size() ? group_delay_[start + j] * window_[j] : 0.0;
    }
    forward_.process();
    const std::span<const Complex> spectrum = forward_.spectrum();
    power_spectrum(spectrum, band_power_);
    // WORLD sorts the band's powers and compares the cumulative power of all but the strongest
    // `boundary + 1` bins with the total.
    const auto bins = static_cast<std::int64_t>(fft / 2 + 1);
    // With 2049 bins and boundary = 64 this gives 1984, leaving out the strongest 65. It is at
    // least 1 even for a large boundary.
    const auto weak = static_cast<std::size_t>(
        std::max<std::int64_t>(bins - static_cast<std::int64_t>(boundary) - 2, 0) + 1);
    const auto [weak_power, total_power] =
        smallest_and_total(std::span(band_power_).first(fft / 2 + 1), weak, order_keys_);
    // A ripple concentrated in a few strong bins leaves little weak power and a low level: a weak
    // share of 0.001 gives -30 dB, while an even spread comes closer to 0 dB.
    coarse_aperiodicity_[band + 1] = 10.0 * std::log10(weak_power / total_power);
}

// Runs centroid, power, group delay and bands in that order, each stage reusing forward_ and
// reading what the one before left. It does not consult love_train() or threshold_.
void D4c::estimate(std::span<const double> x, double position, double f0,
                   std::span<double> aperiodicity) noexcept {
    const std::uint64_t written = std::min<std::uint64_t>(fft_size_ / 2 + 1, aperiodicity.size());
    const std::span<double> out = aperiodicity.first(written);
    if (!(f0 > 0.0) || !std::isfinite(f0)) {
        // Unvoiced frames are marked almost fully aperiodic. Returning here also leaves the noise
        // generator where it was.
        std::fill(out.begin(), out.end(), 0.999999999999);
        return;
    }
    // The lower limit keeps four periods within the transform size chosen in d4c_fft_size.
    const double g = f0 < 47.0 ? 47.0 : std::min(f0, f0_max_);
    const std::uint64_t fft = forward_.size();

    // Static centroid from two centroids a quarter period apart.
    const std::span<const double> early = centroid(x, position - 0.25 / g, g);
    // The copy must come before the second call, which reuses centroid_. At g = 100 the two frames
    // are centred 2.5 ms before and after the position.
    std::copy(early.begin(), early.end(), centroid_first_.begin());
    const std::span<const double> late = centroid(x, position + 0.25 / g, g);
    for (std::uint64_t b = 0; b <= fft / 2; ++b) {
        centroid_first_[b] += late[b];
    }
    dc_.apply(centroid_first_, g);

    // Smoothed power spectrum.
    std::span<double> input = forward_.input();
    // centroid() left its time-weighted waveform in the input.
    std::fill(input.begin(), input.end(), 0.0);
    windowed_into(power_window_, forward_, x, position, g);
    forward_.process();
    const std::span<const Complex> spectrum = forward_.spectrum();
    power_spectrum(spectrum, smoothed_power_);
    dc_.apply(smoothed_power_, g);
    smoother_.apply(smoothed_power_, g);

    // Static group delay, detrended by a wider smoothing.
    quotients(centroid_first_, smoothed_power_, group_delay_);
    // Smoothing over half of f0 comes first; subtracting the version smoothed further over a full
    // f0 then removes the slow trend and keeps the ripple that coarse_band() analyses.
    smoother_.apply(group_delay_, g / 2.0);
    std::copy(group_delay_.begin(), group_delay_.end(), smoothed_group_delay_.begin());
    smoother_.apply(smoothed_group_delay_, g);
    for (std::uint64_t b = 0; b <= fft / 2; ++b) {
        group_delay_[b] -= smoothed_group_delay_[b];
    }

    // Coarse aperiodicity per 3000 Hz band, corrected by f0.
    const auto boundary = static_cast<std::uint64_t>(std::max(
        matlab_round(8.0 * static_cast<double>(fft) / static_cast<double>(window_.size())), 0));
    // Cleared once for all bands: coarse_band() rewrites only the first window_.size() samples, so
    // the rest stays zero.
    std::fill(input.begin(), input.end(), 0.0);
    for (std::uint64_t band = 0; band < number_of_aperiodicities_; ++band) {
        coarse_band(band, boundary);
    }
    for (std::uint64_t i = 1; i <= number_of_aperiodicities_; ++i) {
        // Shifts the level by 1 dB per 50 Hz around 100 Hz: 200 Hz adds 2 dB and 47 Hz takes off
        // 1.06 dB. The cap at 0 dB keeps the final ratio from exceeding 1.
        coarse_aperiodicity_[i] = std::min(0.0, coarse_aperiodicity_[i] + (g - 100.0) / 50.0);
    }

    interp1(coarse_axis_, coarse_aperiodicity_, std::span(frequency_axis_).first(written), out);
    // Turns dB into the exponent of an amplitude ratio, so the fixed -60 dB at 0 Hz ends up as
    // 0.001.
    for (double& value : out) {
        value /= 20.0;
    }
    powers_of_ten(out, out);
}

}  // namespace qm::dsp::world
