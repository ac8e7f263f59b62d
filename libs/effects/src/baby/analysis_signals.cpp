/*
 * Turns a stream of samples into filtered histories and block energies, and answers level and
 * periodicity questions about positions in that stream. Each pushed sample runs through a filter
 * chain into mirrored ring buffers, where running sums are closed per group of squares and per
 * block. Positions in the queries are absolute sample counts, checked against the held range and
 * only then reduced to ring positions. The period searches all rest on one normalised correlation
 * between a window and the same window one lag earlier, using the stored group sums for the
 * energies. Pushes and reset change the state that the const queries read.
 */
#include "baby/analysis_signals.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include <quillmarsh/dsp/lane_sums.hpp>

namespace qm::effects::baby {

namespace {

// The filter designs and every conversion between Hz and lags use this one rate, so the pushed
// samples must already be at 48 kHz.
constexpr double kFs = 48000.0;
// Equals 10·log10(1e-14), the floor added inside the logarithms below, so an empty range and a
// range of pure zeros read as the same level.
constexpr double kSilentDb = -140.0;

// Two doubles as one vector (GCC and Clang vector extensions: SSE2 on x86-64, plain scalar code
// on targets without vectors).
using Double2 = double __attribute__((vector_size(16)));

// The two terms that the low-pass and high-pass designs share; the designs differ only in their
// numerators.
struct Shape {
    double cos_w;
    double alpha;
};

Shape shape(double freq_hz, double q, double fs) {
    const double w = 2.0 * std::numbers::pi * freq_hz / fs;
    return {std::cos(w), std::sin(w) / (2.0 * q)};
}

// Dividing by a0 here fixes the leading feedback coefficient at 1, so it is not stored: c holds
// b0, b1, b2, a1, a2 in that order.
AnalysisBiquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {.c = {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0}};
}

// The period in whole samples: 100 Hz gives 480, and 440 Hz gives 109 (from 109.09). Callers
// reject a zero, negative or non-finite f0 first.
std::int64_t round_lag(double f0) {
    return static_cast<std::int64_t>(std::llround(kFs / f0));
}

// The lags within ±st semitones of a period: floor(P · 2^(-st/12)) … ceil(P · 2^(st/12)).
struct LagRange {
    std::int64_t lo;
    std::int64_t hi;
};

// Whole groups must tile the ring: the group index restarts together with the write position, and
// a group that straddled the wrap would mix the newest samples with the oldest.
static_assert(AnalysisSignals::kCapacity % AnalysisSignals::kSquareGroup == 0);

// The sum of squares of x[0, count), in two running sums so that the additions need not wait
// for each other.
double sum_of_squares(const double* x, std::size_t count) {
    double even = 0.0;
    double odd = 0.0;
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        even += x[i] * x[i];
        odd += x[i + 1] * x[i + 1];
    }
    // An odd count leaves one sample over, which joins the even sum.
    if (i < count) {
        even += x[i] * x[i];
    }
    return even + odd;
}

// Lane masks for one group of squares: kKeptFrom + 16 - k keeps the lanes at k and above,
// kKeptBelow + 16 - k those below k. Fixed-length masked sums take no branch that depends on
// where a window starts or ends.
using Bits2 = std::uint64_t __attribute__((vector_size(16)));
constexpr std::uint64_t kAll = ~std::uint64_t{0};
// With k = 5 the 16 entries read start at index 11: five zeros, then eleven full masks.
constexpr std::array<std::uint64_t, 32> kKeptFrom = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll};
// With k = 3 the 16 entries read start at index 13: three full masks, then thirteen zeros. With k
// = 0 nothing is kept.
constexpr std::array<std::uint64_t, 32> kKeptBelow = {
    kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
// The mask tables and the fixed loop of 16 below are written for this group size; another size
// needs both changed.
static_assert(AnalysisSignals::kSquareGroup == 16);

// The sum of the squares of the 16 samples of one group that `mask` keeps.
double masked_sum_of_squares(const double* x, const std::uint64_t* mask) {
    Double2 sum0{};
    Double2 sum1{};
    for (std::size_t i = 0; i < 16; i += 4) {
        Double2 a;
        Double2 b;
        Bits2 keep_a;
        Bits2 keep_b;
        // Copied with memcpy because a window's samples need not be aligned to 16 bytes as a
        // Double2 must be.
        std::memcpy(&a, x + i, sizeof a);
        std::memcpy(&b, x + i + 2, sizeof b);
        std::memcpy(&keep_a, mask + i, sizeof keep_a);
        std::memcpy(&keep_b, mask + i + 2, sizeof keep_b);
        // The AND works on the bits of the squares: a full mask leaves a square unchanged and a
        // zero mask turns it into +0.0, whatever the dropped sample held.
        sum0 += reinterpret_cast<Double2>(reinterpret_cast<Bits2>(a * a) & keep_a);
        sum1 += reinterpret_cast<Double2>(reinterpret_cast<Bits2>(b * b) & keep_b);
    }
    return (sum0[0] + sum0[1]) + (sum1[0] + sum1[1]);
}

// The sum of squares of `count` samples of a history from ring position `first` on: the part
// of the group holding the first sample, the sums of the whole groups after it and the part of
// the group holding the last one.
double window_energy(const double* samples, const double* group_sums, std::uint64_t first,
                     std::uint64_t count) {
    constexpr std::uint64_t kGroup = AnalysisSignals::kSquareGroup;
    const std::uint64_t last = first + count;
    const std::uint64_t head_group = first / kGroup;
    const std::uint64_t tail_group = last / kGroup;
    // No whole group lies between the two ends, so no stored sum can help and the samples are
    // summed directly.
    if (tail_group <= head_group + 1) {
        return sum_of_squares(samples + first, count);
    }
    const std::uint64_t head = first % kGroup;
    const std::uint64_t tail = last % kGroup;
    // For first = 5 and count = 60, last is 65: lanes 5 to 15 of group 0 give 11 samples, groups 1
    // to 3 give 48 and lane 0 of group 4 gives 1. When last falls on a group boundary the tail
    // group is still read but fully masked; that stays inside the doubled buffer, because first <
    // kCapacity and count <= kCapacity keep last below 2 · kCapacity.
    return masked_sum_of_squares(samples + head_group * kGroup, kKeptFrom.data() + 16 - head) +
           dsp::sum_in_four_lanes(
               std::span(group_sums + head_group + 1, tail_group - head_group - 1)) +
           masked_sum_of_squares(samples + tail_group * kGroup, kKeptBelow.data() + 16 - tail);
}

// A cross product's running sums: eight (four pairs of vector lanes) so that the additions need
// not wait for each other, then a scalar rest.
struct CrossSum {
    Double2 lanes0{};
    Double2 lanes1{};
    Double2 lanes2{};
    Double2 lanes3{};
    double rest = 0.0;

    // Eight products from `earlier` on with the eight later samples in l0 … l3.
    void add(const double* earlier, Double2 l0, Double2 l1, Double2 l2, Double2 l3) noexcept {
        lanes0 += load(earlier) * l0;
        lanes1 += load(earlier + 2) * l1;
        lanes2 += load(earlier + 4) * l2;
        lanes3 += load(earlier + 6) * l3;
    }
    static Double2 load(const double* at) noexcept {
        Double2 pair;
        std::memcpy(&pair, at, sizeof pair);
        return pair;
    }
    double total() const noexcept {
        return ((lanes0[0] + lanes0[1]) + (lanes1[0] + lanes1[1])) +
               ((lanes2[0] + lanes2[1]) + (lanes3[0] + lanes3[1])) + rest;
    }
};

// The cross products of one later window of `count` samples with N earlier windows, in one pass
// that loads the later window once for all of them. Each is added up the same way whatever N is.
template <std::size_t N>
std::array<double, N> cross_sums(const double* later, const std::array<const double*, N>& earlier,
                                 std::size_t count) noexcept {
    std::array<CrossSum, N> sums{};
    // Calls step with the constants 0 to N - 1 as types, so the loop over the earlier windows is
    // unrolled at compile time.
    const auto each = [](auto&& step) {
        [&]<std::size_t... n>(std::index_sequence<n...>) {
            (step(std::integral_constant<std::size_t, n>{}), ...);
        }
        (std::make_index_sequence<N>{});
    };
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const Double2 l0 = CrossSum::load(later + i);
        const Double2 l1 = CrossSum::load(later + i + 2);
        const Double2 l2 = CrossSum::load(later + i + 4);
        const Double2 l3 = CrossSum::load(later + i + 6);
        each([&](auto n) { sums[n].add(earlier[n] + i, l0, l1, l2, l3); });
    }
    // The products left after the last full eight: a count of 20 takes two vector rounds and adds
    // the last four here.
    for (; i < count; ++i) {
        each([&](auto n) { sums[n].rest += earlier[n][i] * later[i]; });
    }
    std::array<double, N> totals{};
    each([&](auto n) { totals[n] = sums[n].total(); });
    return totals;
}

// Scales a cross product by the two window energies, so a louder or quieter copy of the same
// waveform still gives 1: cross 3 with energies 4 and 9 gives 3 / 6 = 0.5. A nearly silent window
// gives 0, which also keeps the division away from zero.
double normalised(double cross, double earlier_energy, double later_energy) {
    if (earlier_energy <= 1e-14 || later_energy <= 1e-14) {
        return 0.0;
    }
    return cross / std::sqrt(earlier_energy * later_energy);
}

// The end of the windows of a lag centred on sample c, no later than `limit`.
std::int64_t window_end(std::uint64_t c, std::uint64_t limit, std::int64_t lag,
                        std::int64_t window) {
    // The two windows together cover lag + window samples ending here. With c = 1000, lag = 100
    // and window = 200 the end is 1150 and the span starts at 850, so c lies in the middle. When
    // limit cuts the end, the whole span moves earlier and keeps its length.
    return std::min(static_cast<std::int64_t>(limit),
                    static_cast<std::int64_t>(c) + (lag + window) / 2);
}

// Rounding outwards keeps the full range inside: a period of 480 with st = 12 gives 240 to 960.
// The lower end is held at 1 because a lag of 0 would compare a window with itself.
LagRange lag_range(std::int64_t period, double st) {
    const auto p = static_cast<double>(period);
    return {
        std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(p * std::exp2(-st / 12.0))), 1),
        static_cast<std::int64_t>(std::ceil(p * std::exp2(st / 12.0)))};
}

}  // namespace

// One band's history and its stored sums of squares.
struct AnalysisSignals::History {
    const double* samples;
    const double* group_sums;

    // The sum of squares of `count` samples from ring position `first` on.
    double energy(std::uint64_t first, std::uint64_t count) const noexcept {
        return window_energy(samples, group_sums, first, count);
    }
};

// Only the low and full bands keep filtered samples for correlation; the mid band exists as block
// energies alone, so anything but Low selects the full band here.
AnalysisSignals::History AnalysisSignals::band_history(Band band) const noexcept {
    return band == Band::Low ? History{low_.data(), low_squares_.data()}
                             : History{full_.data(), full_squares_.data()};
}

// The numerator adds up to 2(1 - c), the same as the denominator at 0 Hz, so the gain there is 1.
AnalysisBiquad AnalysisBiquad::low_pass(double freq_hz, double q, double fs) noexcept {
    const auto [c, alpha] = shape(freq_hz, q, fs);
    return normalised((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c,
                      1.0 - alpha);
}

// The numerator adds up to 0 at 0 Hz, so a constant offset is removed completely.
AnalysisBiquad AnalysisBiquad::high_pass(double freq_hz, double q, double fs) noexcept {
    const auto [c, alpha] = shape(freq_hz, q, fs);
    return normalised((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c,
                      1.0 - alpha);
}

// The histories are twice kCapacity long because each sample is stored twice, kCapacity apart. The
// order of designed_ is fixed by the indices in step: 0 makes the full band, 1 and 2 the low band,
// 3 and 4 the mid band. The Q pair 0.541 and 1.307 makes each cascade of two a fourth-order
// Butterworth filter.
AnalysisSignals::AnalysisSignals(double near_lag_fraction, std::uint64_t min_window)
    : near_lag_fraction_(near_lag_fraction),
      min_window_(static_cast<std::int64_t>(min_window)),
      raw_(2 * kCapacity, 0.0),
      low_(2 * kCapacity, 0.0),
      full_(2 * kCapacity, 0.0),
      low_squares_(2 * kCapacity / kSquareGroup, 0.0),
      full_squares_(2 * kCapacity / kSquareGroup, 0.0),
      designed_{AnalysisBiquad::high_pass(60.0, 0.707, kFs),
                AnalysisBiquad::low_pass(1000.0, 0.541, kFs),
                AnalysisBiquad::low_pass(1000.0, 1.307, kFs),
                AnalysisBiquad::high_pass(200.0, 0.541, kFs),
                AnalysisBiquad::high_pass(200.0, 1.307, kFs)} {
    running_ = Running{.filters = designed_};
}

// Refills the buffers without resizing them, so nothing is allocated, and rebuilds running_ from
// designed_ just as the constructor does. The positions must go back to zero together, since the
// write position, the held range and the block count all describe the same stream.
void AnalysisSignals::reset() noexcept {
    std::ranges::fill(raw_, 0.0);
    std::ranges::fill(low_, 0.0);
    std::ranges::fill(full_, 0.0);
    std::ranges::fill(low_squares_, 0.0);
    std::ranges::fill(full_squares_, 0.0);
    write_ = 0;
    base_ = 0;
    length_ = 0;
    low_energy_.fill(0.0);
    full_energy_.fill(0.0);
    mid_energy_.fill(0.0);
    block_fill_ = 0;
    total_ = 0;
    running_ = Running{.filters = designed_};
}

// One sample: its bands, histories and sums; inlined into both pushes.
[[gnu::always_inline]] inline void AnalysisSignals::step(double x, Running& r) noexcept {
    std::array<AnalysisBiquad, 5>& f = r.filters;
    // The bands are chained, not parallel: the low band is filtered from the full band and the mid
    // band from the low band, so mid covers roughly 200 to 1000 Hz.
    const double full = f[0].run(x);
    const double low = f[2].run(f[1].run(full));
    const double mid = f[4].run(f[3].run(low));
    // Dropping a batch at once leaves base_ + length_, the end of the stream, unchanged. Once the
    // ring has filled, between kKeep and kCapacity samples are held, and a query must not count on
    // more than kKeep.
    if (length_ == kCapacity) {
        // The oldest samples are let go; the ring overwrites them from now on.
        base_ += kCapacity - kKeep;
        length_ = kKeep;
    }
    // The second copy makes any run of up to kCapacity samples contiguous from its ring position,
    // so the queries need no wrap handling.
    raw_[write_] = raw_[write_ + kCapacity] = x;
    low_[write_] = low_[write_ + kCapacity] = low;
    full_[write_] = full_[write_ + kCapacity] = full;
    ++length_;
    r.low_group_sum += low * low;
    r.full_group_sum += full * full;
    // The group sum is stored only when its last sample arrives, twice like the samples, so that
    // window_energy can also run on past kCapacity without wrapping.
    if (++write_ % kSquareGroup == 0) {
        const std::uint64_t group = write_ / kSquareGroup - 1;
        constexpr std::uint64_t kGroups = kCapacity / kSquareGroup;
        low_squares_[group] = low_squares_[group + kGroups] = r.low_group_sum;
        full_squares_[group] = full_squares_[group + kGroups] = r.full_group_sum;
        r.low_group_sum = r.full_group_sum = 0.0;
        // Checking the wrap only at group ends is enough, because kCapacity is a multiple of the
        // group size.
        if (write_ == kCapacity) {
            write_ = 0;
        }
    }

    // Kept apart from the group sums because the two are closed and cleared at different sample
    // counts.
    r.low_sum += low * low;
    r.full_sum += full * full;
    r.mid_sum += mid * mid;
    if (++block_fill_ == kBlock) {
        const std::uint64_t slot = blocks() % kRingBlocks;  // the block this sample completes
        low_energy_[slot] = r.low_sum / static_cast<double>(kBlock);
        full_energy_[slot] = r.full_sum / static_cast<double>(kBlock);
        mid_energy_[slot] = r.mid_sum / static_cast<double>(kBlock);
        r.low_sum = r.full_sum = r.mid_sum = 0.0;
        block_fill_ = 0;
    }
    // Moves up last, after a completed block has been stored under its own slot.
    ++total_;
}

void AnalysisSignals::push(double x) noexcept {
    step(x, running_);
}

void AnalysisSignals::push(std::span<const float> samples) noexcept {
    // The filters and sums as a local copy, so that they can stay in registers from one sample
    // to the next.
    Running running = running_;
    for (const float x : samples) {
        step(static_cast<double>(x), running);
    }
    // step has already moved the write position and block fill in the object itself; without this
    // copy back, the next push would continue from stale filter states and partial sums.
    running_ = running;
}

// Gives an empty span unless the whole range is held; a partly held range is not shortened. The
// span looks straight into the ring, so later pushes can overwrite what it shows.
std::span<const double> AnalysisSignals::raw(std::uint64_t start,
                                             std::uint64_t end) const noexcept {
    if (start > end || start < base_ || end > base_ + length_) {
        return {};
    }
    return {raw_.data() + start % kCapacity, end - start};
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

// Averages the block energies before taking the logarithm, so loud blocks dominate the result. The
// range is half-open and is first cut to the blocks that the energy ring still holds, because a
// slot is reused every kRingBlocks blocks.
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

// Takes the logarithm block by block, so a single loud block sets the result. An empty range
// leaves kSilentDb.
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

// Signed on purpose: a window start computed near the beginning of the stream can be negative, and
// must fail here rather than wrap to a huge position.
bool AnalysisSignals::held(std::int64_t start, std::int64_t end) const noexcept {
    return start >= static_cast<std::int64_t>(base_) && start <= end &&
           end <= static_cast<std::int64_t>(base_ + length_);
}

// Compares the window ending at `end` with the one `lag` samples earlier; values near 1 mean the
// signal repeats at that lag. It gives 0 when either window is not fully held, so a caller that
// must tell that apart from no correlation has to check held itself.
double AnalysisSignals::correlation(Band band, std::int64_t end, std::int64_t lag,
                                    std::int64_t window) const noexcept {
    if (lag <= 0 || window <= 0 || !held(end - lag - window, end)) {
        return 0.0;
    }
    const History history = band_history(band);
    // Ring positions; each window is one contiguous run from there.
    const std::uint64_t later_first = static_cast<std::uint64_t>(end - window) % kCapacity;
    const std::uint64_t earlier_first = static_cast<std::uint64_t>(end - lag - window) % kCapacity;
    const auto count = static_cast<std::size_t>(window);
    const double cross = cross_sums(history.samples + later_first,
                                    std::array{history.samples + earlier_first}, count)[0];
    return normalised(cross, history.energy(earlier_first, count),
                      history.energy(later_first, count));
}

// Gives the same two values as separate correlation calls, but loads the later window and computes
// its energy once.
std::array<double, 2> AnalysisSignals::correlation_pair(Band band, std::int64_t end,
                                                        std::int64_t lag_a, std::int64_t lag_b,
                                                        std::int64_t window) const noexcept {
    if (lag_a <= 0 || lag_b <= 0 || window <= 0 || !held(end - lag_a - window, end) ||
        !held(end - lag_b - window, end)) {
        // One unusable lag must not spoil the other, so each is evaluated alone and an unusable
        // one gives 0.
        return {correlation(band, end, lag_a, window), correlation(band, end, lag_b, window)};
    }
    const History history = band_history(band);
    const std::uint64_t later_first = static_cast<std::uint64_t>(end - window) % kCapacity;
    const std::uint64_t first_a = static_cast<std::uint64_t>(end - lag_a - window) % kCapacity;
    const std::uint64_t first_b = static_cast<std::uint64_t>(end - lag_b - window) % kCapacity;
    const auto count = static_cast<std::size_t>(window);
    const std::array<double, 2> cross =
        cross_sums(history.samples + later_first,
                   std::array{history.samples + first_a, history.samples + first_b}, count);
    const double later_energy = history.energy(later_first, count);
    return {normalised(cross[0], history.energy(first_a, count), later_energy),
            normalised(cross[1], history.energy(first_b, count), later_energy)};
}

template <std::size_t N, class EndAt, class Take>
void AnalysisSignals::each_correlation(const std::array<Band, N>& bands, std::int64_t first,
                                       std::int64_t last, std::int64_t step, std::int64_t window,
                                       const EndAt& end_at, const Take& take) const noexcept {
    // Visits the lags in rising order and skips those whose windows are not held, so take may not
    // be called at all. Two neighbouring lags are handled together when their windows end at the
    // same sample, since only then do they share the later window.
    for (std::int64_t lag = first; lag <= last; lag += step) {
        const std::int64_t end = end_at(lag);
        if (!held(end - lag - window, end)) {
            continue;
        }
        const std::int64_t next = lag + step;
        if (next <= last && end_at(next) == end && held(end - next - window, end)) {
            std::array<double, N> at_lag{};
            std::array<double, N> at_next{};
            for (std::size_t b = 0; b < N; ++b) {
                const std::array<double, 2> pair =
                    correlation_pair(bands[b], end, lag, next, window);
                at_lag[b] = pair[0];
                at_next[b] = pair[1];
            }
            take(lag, at_lag);
            take(next, at_next);
            // The loop's own increment then moves past the second lag of the pair.
            lag = next;
            continue;
        }
        std::array<double, N> values{};
        for (std::size_t b = 0; b < N; ++b) {
            values[b] = correlation(bands[b], end, lag, window);
        }
        take(lag, values);
    }
}

double AnalysisSignals::periodicity_at(std::uint64_t c, std::uint64_t limit,
                                       double f0) const noexcept {
    // Written as a negated comparison so that NaN is refused too.
    if (!(f0 > 0.0) || !std::isfinite(f0)) {
        return 0.0;
    }
    const std::int64_t period = round_lag(f0);
    // Short periods are compared over at least min_window_ samples; longer ones over one full
    // period.
    const std::int64_t window = std::max(period, min_window_);
    return correlation(Band::Full, window_end(c, limit, period, window), period, window);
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
    // A spread of 10 gives a step of 2 and 11 lags; a spread below 8 is searched at every lag.
    const std::int64_t step = std::max<std::int64_t>(spread / 4, 1);
    // Lags whose windows are not held count as 0, which never raises the best.
    double best = 0.0;
    each_correlation(
        std::array{Band::Low, Band::Full}, period - spread, period + spread, step, window,
        [&](std::int64_t lag) { return window_end(c, limit, lag, window); },
        [&](std::int64_t, const std::array<double, 2>& values) {
            best = std::max({best, values[0], values[1]});
        });
    return best;
}

PeriodMatch AnalysisSignals::search_period(std::uint64_t c, std::uint64_t limit, double f0,
                                           double st) const noexcept {
    if (!(f0 > 0.0) || !std::isfinite(f0)) {
        return {};
    }
    const std::int64_t period = round_lag(f0);
    const auto [lo, hi] = lag_range(period, st);
    // For lags 240 to 960 the step is 30, which gives 25 lags. The starting period need not lie on
    // this grid.
    const std::int64_t step = std::max<std::int64_t>((hi - lo) / 24, 1);
    const std::int64_t window = std::max(period, min_window_);
    // Lets the first value win even when it is negative, so best_lag is a lag that was really
    // measured. Later values must be strictly greater, so a tie keeps the shorter lag.
    bool found = false;
    std::int64_t best_lag = period;
    double best = 0.0;
    each_correlation(
        std::array{Band::Low, Band::Full}, lo, hi, step, window,
        [&](std::int64_t lag) { return window_end(c, limit, lag, window); },
        [&](std::int64_t lag, const std::array<double, 2>& values) {
            for (const double value : values) {
                if (!found || value > best) {
                    found = true;
                    best = value;
                    best_lag = lag;
                }
            }
        });
    if (!found) {
        // With nothing measurable, the answer is the starting pitch, rounded to a whole-sample
        // period, with a strength of 0.
        return {kFs / static_cast<double>(period), 0.0};
    }
    return {kFs / static_cast<double>(best_lag), std::max(best, 0.0)};
}

// Works in three stages: a coarse scan of the lag range, a scan of every lag around the coarse
// best, and a parabola through the best lag and its neighbours for a fraction of a sample. Only
// the full band is used, over a window of at least two periods.
PeriodMatch AnalysisSignals::refine_period(std::uint64_t c, std::uint64_t limit, double f0,
                                           double st) const noexcept {
    if (!(f0 > 0.0) || !std::isfinite(f0)) {
        return {};
    }
    const std::int64_t period = round_lag(f0);
    const auto [lo, hi] = lag_range(period, st);
    const std::int64_t coarse_step = std::max<std::int64_t>((hi - lo) / 16, 1);
    const std::int64_t window = std::max(2 * period, min_window_);
    // Every lag's windows end at the same sample.
    const std::int64_t end = window_end(c, limit, period, window);
    const auto at_end = [end](std::int64_t) { return end; };
    constexpr std::array kFull{Band::Full};
    bool found = false;
    std::int64_t best_lag = 0;
    double best = 0.0;
    each_correlation(kFull, lo, hi, coarse_step, window, at_end,
                     [&](std::int64_t lag, const std::array<double, 1>& value) {
                         if (!found || value[0] > best) {
                             found = true;
                             best = value[0];
                             best_lag = lag;
                         }
                     });
    if (!found) {
        return {};
    }
    const std::int64_t coarse_best = best_lag;
    // Covers the lags that the coarse scan skipped on both sides of its best and stops short of
    // the coarse neighbours, which were already measured. With a coarse step of 1 only the best
    // lag itself is repeated.
    each_correlation(kFull, std::max(lo, coarse_best - coarse_step + 1),
                     std::min(hi, coarse_best + coarse_step - 1), 1, window, at_end,
                     [&](std::int64_t lag, const std::array<double, 1>& value) {
                         if (value[0] > best) {
                             best = value[0];
                             best_lag = lag;
                         }
                     });
    double offset = 0.0;
    const auto held_lag = [&](std::int64_t lag) { return held(end - lag - window, end); };
    // The parabola needs both neighbours inside the range and held; an unheld one would read as 0
    // and bend the curve falsely. Otherwise the whole-sample lag stands.
    if (best_lag - 1 >= lo && best_lag + 1 <= hi && held_lag(best_lag - 1) &&
        held_lag(best_lag + 1)) {
        const auto [before, after] =
            correlation_pair(Band::Full, end, best_lag - 1, best_lag + 1, window);
        const double curvature = before - 2.0 * best + after;
        // Only a curve that bends downwards has a peak, and this also excludes division by zero.
        // With before = 0.8, best = 0.9 and after = 0.7 the curvature is -0.3 and the offset about
        // -0.17, towards the stronger neighbour. The clamp keeps the result within half a sample
        // of the measured lag.
        if (curvature < 0.0) {
            offset = std::clamp((before - after) * 0.5 / curvature, -0.5, 0.5);
        }
    }
    return {kFs / (static_cast<double>(best_lag) + offset), std::max(best, 0.0)};
}

}  // namespace qm::effects::baby
