#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <quillmarsh/effects/baby/analysis_signals.hpp>

namespace qm::effects::baby {

namespace {

constexpr double kFs = 48000.0;
constexpr double kSilentDb = -140.0;

// Two doubles as one vector (GCC and Clang vector extensions: SSE2 on x86-64, plain scalar code
// on targets without vectors).
using Double2 = double __attribute__((vector_size(16)));

struct Shape {
    double cos_w;
    double alpha;
};

Shape shape(double freq_hz, double q, double fs) {
    const double w = 2.0 * std::numbers::pi * freq_hz / fs;
    return {std::cos(w), std::sin(w) / (2.0 * q)};
}

AnalysisBiquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {.c = {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0}};
}

std::int64_t round_lag(double f0) {
    return static_cast<std::int64_t>(std::llround(kFs / f0));
}

// The lags within ±st semitones of a period: floor(P · 2^(-st/12)) … ceil(P · 2^(st/12)).
struct LagRange {
    std::int64_t lo;
    std::int64_t hi;
};

LagRange lag_range(std::int64_t period, double st) {
    const auto p = static_cast<double>(period);
    return {
        std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(p * std::exp2(-st / 12.0))), 1),
        static_cast<std::int64_t>(std::ceil(p * std::exp2(st / 12.0)))};
}

}  // namespace

AnalysisBiquad AnalysisBiquad::low_pass(double freq_hz, double q, double fs) noexcept {
    const auto [c, alpha] = shape(freq_hz, q, fs);
    return normalised((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c,
                      1.0 - alpha);
}

AnalysisBiquad AnalysisBiquad::high_pass(double freq_hz, double q, double fs) noexcept {
    const auto [c, alpha] = shape(freq_hz, q, fs);
    return normalised((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c,
                      1.0 - alpha);
}

AnalysisSignals::AnalysisSignals(double near_lag_fraction, std::uint64_t min_window)
    : near_lag_fraction_(near_lag_fraction),
      min_window_(static_cast<std::int64_t>(min_window)),
      raw_(kCapacity, 0.0),
      low_(kCapacity, 0.0),
      full_(kCapacity, 0.0),
      designed_{AnalysisBiquad::high_pass(60.0, 0.707, kFs),
                AnalysisBiquad::low_pass(1000.0, 0.541, kFs),
                AnalysisBiquad::low_pass(1000.0, 1.307, kFs),
                AnalysisBiquad::high_pass(60.0, 0.707, kFs),
                AnalysisBiquad::high_pass(200.0, 0.541, kFs),
                AnalysisBiquad::high_pass(200.0, 1.307, kFs)} {
    filters_ = designed_;
}

void AnalysisSignals::reset() noexcept {
    std::ranges::fill(raw_, 0.0);
    std::ranges::fill(low_, 0.0);
    std::ranges::fill(full_, 0.0);
    base_ = 0;
    length_ = 0;
    low_energy_.fill(0.0);
    full_energy_.fill(0.0);
    mid_energy_.fill(0.0);
    low_sum_ = full_sum_ = mid_sum_ = 0.0;
    block_fill_ = 0;
    total_ = 0;
    filters_ = designed_;
}

void AnalysisSignals::push(double x) noexcept {
    const double low = filters_[2].run(filters_[1].run(filters_[0].run(x)));
    const double full = filters_[3].run(x);
    const double mid = filters_[5].run(filters_[4].run(low));
    if (length_ == kCapacity) {
        const auto from = static_cast<std::ptrdiff_t>(kCapacity - kKeep);
        for (std::vector<double>* h : {&raw_, &low_, &full_}) {
            std::copy(h->begin() + from, h->end(), h->begin());
        }
        base_ += kCapacity - kKeep;
        length_ = kKeep;
    }
    raw_[length_] = x;
    low_[length_] = low;
    full_[length_] = full;
    ++length_;

    low_sum_ += low * low;
    full_sum_ += full * full;
    mid_sum_ += mid * mid;
    if (++block_fill_ == kBlock) {
        const std::uint64_t slot = blocks() % kRingBlocks;  // the block this sample completes
        low_energy_[slot] = low_sum_ / static_cast<double>(kBlock);
        full_energy_[slot] = full_sum_ / static_cast<double>(kBlock);
        mid_energy_[slot] = mid_sum_ / static_cast<double>(kBlock);
        low_sum_ = full_sum_ = mid_sum_ = 0.0;
        block_fill_ = 0;
    }
    ++total_;
}

std::span<const double> AnalysisSignals::raw(std::uint64_t start,
                                             std::uint64_t end) const noexcept {
    if (start > end || start < base_ || end > base_ + length_) {
        return {};
    }
    return std::span(raw_).subspan(start - base_, end - start);
}

const std::vector<double>& AnalysisSignals::history(Band band) const noexcept {
    return band == Band::Low ? low_ : full_;
}

const std::array<double, AnalysisSignals::kRingBlocks>& AnalysisSignals::ring(
    Band band) const noexcept {
    switch (band) {
        case Band::Low:
            return low_energy_;
        case Band::Full:
            return full_energy_;
        case Band::Mid:
            break;
    }
    return mid_energy_;
}

double AnalysisSignals::mean_level_db(Band band, std::int64_t first,
                                      std::int64_t end) const noexcept {
    const auto held_blocks = static_cast<std::int64_t>(blocks());
    first =
        std::max({first, std::int64_t{0}, held_blocks - static_cast<std::int64_t>(kRingBlocks)});
    end = std::min(end, held_blocks);
    if (first >= end) {
        return kSilentDb;
    }
    const auto& energies = ring(band);
    double sum = 0.0;
    for (std::int64_t b = first; b < end; ++b) {
        sum += energies[static_cast<std::size_t>(b) % kRingBlocks];
    }
    return 10.0 * std::log10(sum / static_cast<double>(end - first) + 1e-14);
}

double AnalysisSignals::max_block_level_db(Band band, std::int64_t first,
                                           std::int64_t end) const noexcept {
    const auto held_blocks = static_cast<std::int64_t>(blocks());
    first =
        std::max({first, std::int64_t{0}, held_blocks - static_cast<std::int64_t>(kRingBlocks)});
    end = std::min(end, held_blocks);
    double highest = kSilentDb;
    const auto& energies = ring(band);
    for (std::int64_t b = first; b < end; ++b) {
        highest = std::max(
            highest,
            10.0 * std::log10(energies[static_cast<std::size_t>(b) % kRingBlocks] + 1e-14));
    }
    return highest;
}

double AnalysisSignals::band_level_db(Band band, std::uint64_t c) const noexcept {
    const auto centre = static_cast<std::int64_t>(c);
    const std::int64_t block = static_cast<std::int64_t>(kBlock);
    // Blocks from (c - 480) / 120 to (c + 480) / 120 inclusive (division truncating to zero).
    return mean_level_db(band, std::max<std::int64_t>((centre - 480) / block, 0),
                         (centre + 480) / block + 1);
}

bool AnalysisSignals::held(std::int64_t start, std::int64_t end) const noexcept {
    return start >= static_cast<std::int64_t>(base_) && start <= end &&
           end <= static_cast<std::int64_t>(base_ + length_);
}

double AnalysisSignals::correlation(Band band, std::int64_t end, std::int64_t lag,
                                    std::int64_t window) const noexcept {
    if (lag <= 0 || window <= 0 || !held(end - lag - window, end)) {
        return 0.0;
    }
    const std::vector<double>& h = history(band);
    const double* later = h.data() + (end - window - static_cast<std::int64_t>(base_));
    const double* earlier = later - lag;
    const auto count = static_cast<std::size_t>(window);
    // Four running sums of each kind (two pairs of vector lanes), so that the additions need not
    // wait for each other.
    Double2 cross_low{};
    Double2 cross_high{};
    Double2 earlier_low{};
    Double2 earlier_high{};
    Double2 later_low{};
    Double2 later_high{};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Double2 a_low;
        Double2 a_high;
        Double2 b_low;
        Double2 b_high;
        std::memcpy(&a_low, earlier + i, sizeof a_low);
        std::memcpy(&a_high, earlier + i + 2, sizeof a_high);
        std::memcpy(&b_low, later + i, sizeof b_low);
        std::memcpy(&b_high, later + i + 2, sizeof b_high);
        cross_low += a_low * b_low;
        cross_high += a_high * b_high;
        earlier_low += a_low * a_low;
        earlier_high += a_high * a_high;
        later_low += b_low * b_low;
        later_high += b_high * b_high;
    }
    for (; i < count; ++i) {
        const double a = earlier[i];
        const double b = later[i];
        cross_low[0] += a * b;
        earlier_low[0] += a * a;
        later_low[0] += b * b;
    }
    const auto total = [](Double2 low, Double2 high) {
        return (low[0] + low[1]) + (high[0] + high[1]);
    };
    const double cross = total(cross_low, cross_high);
    const double earlier_energy = total(earlier_low, earlier_high);
    const double later_energy = total(later_low, later_high);
    if (earlier_energy <= 1e-14 || later_energy <= 1e-14) {
        return 0.0;
    }
    return cross / std::sqrt(earlier_energy * later_energy);
}

double AnalysisSignals::periodicity_at(std::uint64_t c, std::uint64_t limit,
                                       double f0) const noexcept {
    if (!(f0 > 0.0) || !std::isfinite(f0)) {
        return 0.0;
    }
    const std::int64_t period = round_lag(f0);
    const std::int64_t window = std::max(period, min_window_);
    const std::int64_t end = std::min(static_cast<std::int64_t>(limit),
                                      static_cast<std::int64_t>(c) + (period + window) / 2);
    return correlation(Band::Full, end, period, window);
}

double AnalysisSignals::periodicity_near(std::uint64_t c, std::uint64_t limit,
                                         double f0) const noexcept {
    if (!(f0 > 0.0) || !std::isfinite(f0)) {
        return 0.0;
    }
    const std::int64_t period = round_lag(f0);
    const std::int64_t window = std::max(period, min_window_);
    const auto spread =
        static_cast<std::int64_t>(std::llround(static_cast<double>(period) * near_lag_fraction_));
    const std::int64_t step = std::max<std::int64_t>(spread / 4, 1);
    double best = 0.0;
    for (std::int64_t lag = period - spread; lag <= period + spread; lag += step) {
        const std::int64_t end = std::min(static_cast<std::int64_t>(limit),
                                          static_cast<std::int64_t>(c) + (lag + window) / 2);
        best = std::max({best, correlation(Band::Low, end, lag, window),
                         correlation(Band::Full, end, lag, window)});
    }
    return best;
}

PeriodMatch AnalysisSignals::search_period(std::uint64_t c, std::uint64_t limit, double f0,
                                           double st) const noexcept {
    if (!(f0 > 0.0) || !std::isfinite(f0)) {
        return {};
    }
    const std::int64_t period = round_lag(f0);
    const auto [lo, hi] = lag_range(period, st);
    const std::int64_t step = std::max<std::int64_t>((hi - lo) / 24, 1);
    const std::int64_t window = std::max(period, min_window_);
    bool found = false;
    std::int64_t best_lag = period;
    double best = 0.0;
    for (std::int64_t lag = lo; lag <= hi; lag += step) {
        const std::int64_t end = std::min(static_cast<std::int64_t>(limit),
                                          static_cast<std::int64_t>(c) + (lag + window) / 2);
        if (!held(end - lag - window, end)) {
            continue;
        }
        for (const Band band : {Band::Low, Band::Full}) {
            const double value = correlation(band, end, lag, window);
            if (!found || value > best) {
                found = true;
                best = value;
                best_lag = lag;
            }
        }
    }
    if (!found) {
        return {kFs / static_cast<double>(period), 0.0};
    }
    return {kFs / static_cast<double>(best_lag), std::max(best, 0.0)};
}

PeriodMatch AnalysisSignals::refine_period(std::uint64_t c, std::uint64_t limit, double f0,
                                           double st) const noexcept {
    if (!(f0 > 0.0) || !std::isfinite(f0)) {
        return {};
    }
    const std::int64_t period = round_lag(f0);
    const auto [lo, hi] = lag_range(period, st);
    const std::int64_t coarse_step = std::max<std::int64_t>((hi - lo) / 16, 1);
    const std::int64_t window = std::max(2 * period, min_window_);
    const std::int64_t end = std::min(static_cast<std::int64_t>(limit),
                                      static_cast<std::int64_t>(c) + (period + window) / 2);
    const auto value_at = [&](std::int64_t lag, double& value) {
        if (!held(end - lag - window, end)) {
            return false;
        }
        value = correlation(Band::Full, end, lag, window);
        return true;
    };
    bool found = false;
    std::int64_t best_lag = 0;
    double best = 0.0;
    for (std::int64_t lag = lo; lag <= hi; lag += coarse_step) {
        double value = 0.0;
        if (value_at(lag, value) && (!found || value > best)) {
            found = true;
            best = value;
            best_lag = lag;
        }
    }
    if (!found) {
        return {};
    }
    const std::int64_t coarse_best = best_lag;
    for (std::int64_t lag = std::max(lo, coarse_best - coarse_step + 1);
         lag <= std::min(hi, coarse_best + coarse_step - 1); ++lag) {
        double value = 0.0;
        if (value_at(lag, value) && value > best) {
            best = value;
            best_lag = lag;
        }
    }
    double before = 0.0;
    double after = 0.0;
    double offset = 0.0;
    if (best_lag - 1 >= lo && best_lag + 1 <= hi && value_at(best_lag - 1, before) &&
        value_at(best_lag + 1, after)) {
        const double curvature = before - 2.0 * best + after;
        if (curvature < 0.0) {
            offset = std::clamp((before - after) * 0.5 / curvature, -0.5, 0.5);
        }
    }
    return {kFs / (static_cast<double>(best_lag) + offset), std::max(best, 0.0)};
}

}  // namespace qm::effects::baby
