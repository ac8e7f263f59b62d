/*
 * Estimates the pitch of a stream, once every 128 samples, from how well a window matches itself
 * shifted by each candidate lag. process() low-passes and decimates the input into a ring;
 * evaluate() copies the latest window, compute_difference() turns it into a normalised difference
 * per lag, and pick_lag() chooses a dip. The result is refined between lags and checked against
 * the last pitch, to hold back brief octave errors. position times both the decimation and the
 * evaluations, so it has to advance by one per sample.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/numeric.hpp>
#include <quillmarsh/dsp/pitch_tracker.hpp>

namespace qm::dsp {

namespace {

constexpr std::uint64_t kHop = 128;                 // samples between evaluations
constexpr float kSilenceRms = 1e-4f;                // quieter windows are unvoiced
constexpr std::uint32_t kForgetAfterUnvoiced = 37;  // evaluations (about 0.1 s at 48 kHz)
constexpr double kSecondChanceOctaves = 0.25;       // a late dip must stay this near the last f0
constexpr double kOctaveTolerance = 0.2;            // how near a whole number of octaves a jump is
constexpr float kButterworthQ1Db = -5.3329f;        // the two sections of a fourth-order
constexpr float kButterworthQ2Db = 2.3229f;         // Butterworth low-pass

struct Layout {
    std::uint64_t decimation;
    float decimated_rate;
    std::uint64_t window;
    std::uint64_t max_lag;
    std::uint64_t min_lag;
    float cutoff;
};

// At 48 kHz this gives decimation 4, a rate of 12000 and a window of 480 samples. Lags stop at
// half the window, 240, so about 50 Hz is the lowest pitch there however low lowest_hz is. The
// limits ensure 2 <= min_lag < max_lag, which keeps the neighbours read around a lag inside diff_.
Layout layout_for(float rate, float lowest_hz, float highest_hz) noexcept {
    Layout l{};
    l.decimation = std::max<std::uint64_t>(1, round_to<std::uint64_t>(rate / 12000.0f));
    l.decimated_rate = rate / static_cast<float>(l.decimation);
    l.window = std::max<std::uint64_t>(8, round_to<std::uint64_t>(0.04f * l.decimated_rate));
    const auto longest =
        saturating_cast<std::uint64_t>(std::ceil(l.decimated_rate / std::fmax(lowest_hz, 1.0f)));
    l.max_lag = std::min(std::max<std::uint64_t>(longest, 3), l.window / 2);
    const auto shortest = saturating_cast<std::uint64_t>(
        std::floor(l.decimated_rate / std::fmax(highest_hz, lowest_hz)));
    l.min_lag = std::min(std::max<std::uint64_t>(shortest, 2), l.max_lag - 1);
    l.cutoff = std::min(0.4f * l.decimated_rate, 3000.0f);
    return l;
}

}  // namespace

// Returns the first dip under t1 that is confirmed by a value under t2 near twice its lag. A lag
// whose double lies beyond `to` is taken unconfirmed. diff has to be readable up to index to + 1.
std::optional<std::uint64_t> pick_lag(std::span<const double> diff, std::uint64_t from,
                                      std::uint64_t to, double t1, double t2) noexcept {
    std::uint64_t tau = from;
    while (tau <= to) {
        if (!(diff[tau] < t1)) {
            ++tau;
            continue;
        }
        while (tau < to && diff[tau + 1] < diff[tau]) {
            ++tau;
        }
        const std::uint64_t lag = tau;
        if (2 * lag > to) {
            return lag;
        }
        // A true period dips again at twice the lag.
        const double again =
            std::fmin(std::fmin(diff[2 * lag - 1], diff[2 * lag]), diff[2 * lag + 1]);
        // The neighbours allow for rounding: a period of 60.5 found at lag 60 repeats at 121,
        // which is 2 * 60 + 1.
        if (again < t2) {
            return lag;
        }
        // Skip the rest of the rejected dip, or its far slope would be tested as a new one.
        while (tau <= to && diff[tau] < t1) {
            ++tau;
        }
    }
    return std::nullopt;
}

PitchTracker::PitchTracker(float sample_rate, float lowest_hz, float highest_hz)
    : sample_rate_(rate_or_default(sample_rate)) {
    const Layout l = layout_for(sample_rate_, lowest_hz, highest_hz);
    decimation_ = l.decimation;
    window_ = l.window;
    max_lag_ = l.max_lag;
    min_lag_ = l.min_lag;
    ring_.assign(2 * window_, 0.0f);
    // One entry beyond max_lag_ serves as right-hand neighbour of the longest lag.
    diff_.assign(max_lag_ + 2, 0.0);
    frame_.assign(window_, 0.0);
    lp1_ = RampedBiquad(
        sample_rate_,
        {.kind = BiquadKind::LowPass, .freq_hz = l.cutoff, .resonance_db = kButterworthQ1Db});
    lp2_ = RampedBiquad(
        sample_rate_,
        {.kind = BiquadKind::LowPass, .freq_hz = l.cutoff, .resonance_db = kButterworthQ2Db});
}

std::optional<PitchEstimate> PitchTracker::process(std::uint64_t position, float x) noexcept {
    const float y = lp2_.process(position, lp1_.process(position, finite_or_zero(x)));
    if (position % decimation_ == decimation_ - 1) {
        ring_[write_idx_] = y;
        // The second copy lets evaluate() read the window, oldest sample first, as one run from
        // write_idx_ without wrapping.
        ring_[write_idx_ + window_] = y;
        write_idx_ = (write_idx_ + 1) % window_;
    }
    // Tested after the store above: with decimation 4, sample 127 is stored first and so belongs
    // to the window evaluated.
    if (position % kHop != kHop - 1) {
        return std::nullopt;
    }
    const PitchEstimate estimate = evaluate();
    last_f0_ = estimate.f0_hz;
    last_clarity_ = estimate.clarity;
    last_voiced_ = estimate.voiced;
    return estimate;
}

void PitchTracker::compute_difference(const double* w) noexcept {
    // The same number of terms for each lag keeps the sums comparable. At the longest, max_lag_ +
    // 1, b ends exactly on the window's last sample.
    const std::uint64_t terms = window_ - max_lag_ - 1;
    diff_[0] = 1.0;
    double running = 0.0;
    for (std::uint64_t tau = 1; tau <= max_lag_ + 1; ++tau) {
        // The two compared segments sit symmetrically in the window.
        const double* a = w + (max_lag_ + 1 - tau) / 2;
        const double* b = a + tau;
        // Four partial sums keep the loop from waiting on one long chain of additions.
        double acc[4] = {0.0, 0.0, 0.0, 0.0};
        std::uint64_t k = 0;
        for (; k + 4 <= terms; k += 4) {
            for (std::uint64_t j = 0; j < 4; ++j) {
                const double e = a[k + j] - b[k + j];
                acc[j] += e * e;
            }
        }
        for (; k < terms; ++k) {
            const double e = a[k] - b[k];
            acc[0] += e * e;
        }
        const double d = (acc[0] + acc[1]) + (acc[2] + acc[3]);
        // Each difference is divided by the mean so far: raw values 4, 4, 1 give 1 * 3 / 9 = 0.33
        // at lag 3. The lags have to run upwards from 1 for this; a constant frame gives 1
        // throughout, so no dip.
        running += d;
        diff_[tau] = running > 0.0 ? d * static_cast<double>(tau) / running : 1.0;
    }
}

PitchEstimate PitchTracker::unvoiced(float clarity) noexcept {
    clear_jump();
    unvoiced_run_ = saturating_add<std::uint32_t>(unvoiced_run_, 1);
    // The last pitch outlives 37 unvoiced results in a row and is dropped at the 38th.
    if (unvoiced_run_ > kForgetAfterUnvoiced) {
        has_prev_ = false;
    }
    return {0.0f, clarity, false};
}

PitchEstimate PitchTracker::evaluate() noexcept {
    const float* oldest = ring_.data() + write_idx_;
    double energy = 0.0;
    for (std::uint64_t k = 0; k < window_; ++k) {
        frame_[k] = oldest[k];
        energy += frame_[k] * frame_[k];
    }
    if (std::sqrt(energy / static_cast<double>(window_)) < kSilenceRms) {
        return unvoiced(0.0f);
    }

    compute_difference(frame_.data());
    const double decimated_rate =
        static_cast<double>(sample_rate_) / static_cast<double>(decimation_);
    std::optional<std::uint64_t> lag = pick_lag(diff_, min_lag_, max_lag_, 0.2, 0.3);
    if (!lag && has_prev_ && unvoiced_run_ == 0) {
        // While a voice is being followed, a weaker dip near the last f0 still counts.
        lag = pick_lag(diff_, min_lag_, max_lag_, 0.4, std::numeric_limits<double>::infinity());
        if (lag && !(std::fabs(std::log2(decimated_rate / static_cast<double>(*lag) / prev_f0_)) <=
                     kSecondChanceOctaves)) {
            lag.reset();
        }
    }
    if (!lag) {
        double smallest = 1.0;
        for (std::uint64_t tau = min_lag_; tau <= max_lag_; ++tau) {
            smallest = std::fmin(smallest, diff_[tau]);
        }
        return unvoiced(static_cast<float>(std::clamp(1.0 - smallest, 0.0, 1.0)));
    }

    // Parabolic refinement around the chosen lag.
    const std::uint64_t l = *lag;
    const double a = diff_[l - 1];
    const double b = diff_[l];
    const double c = diff_[l + 1];
    const double den = a - 2.0 * b + c;
    // With a = 0.3, b = 0.1 and c = 0.2 the offset is 0.05 / 0.3, about 0.17 of a lag. Three
    // nearly collinear points keep the whole lag.
    const double offset =
        std::fabs(den) > 2.220446049250313e-16 ? std::clamp((a - c) * 0.5 / den, -1.0, 1.0) : 0.0;
    auto f0 = static_cast<float>(decimated_rate / (static_cast<double>(l) + offset));
    unvoiced_run_ = 0;

    if (has_prev_) {
        const double octaves = std::log2(static_cast<double>(f0) / static_cast<double>(prev_f0_));
        const double whole = std::round(octaves);
        // A move from 200 to 300 Hz is 0.585 octave, 0.415 away from a whole one, so it is
        // accepted at once.
        if (whole == 0.0 || std::fabs(octaves - whole) > kOctaveTolerance) {
            clear_jump();
        } else {
            const auto jump = static_cast<std::int32_t>(whole);
            // After 200 Hz, a reading of 101 Hz counts as a jump of -1 and is returned as 202; the
            // third such reading in a row stands. prev_f0_ keeps the folded value meanwhile, so
            // repeats are measured as the same jump.
            jump_count_ = jump == jump_octaves_ ? jump_count_ + 1 : 1;
            jump_octaves_ = jump;
            if (jump_count_ > 2) {
                clear_jump();  // the jump persisted: accept it
            } else {
                f0 = static_cast<float>(f0 * std::exp2(-whole));  // fold back for now
            }
        }
    } else {
        clear_jump();
    }
    has_prev_ = true;
    prev_f0_ = f0;
    return {f0, static_cast<float>(std::clamp(1.0 - b, 0.0, 1.0)), true};
}

void PitchTracker::reset() noexcept {
    lp1_.reset();
    lp2_.reset();
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    std::fill(diff_.begin(), diff_.end(), 0.0);
    write_idx_ = 0;
    has_prev_ = false;
    prev_f0_ = 0.0f;
    clear_jump();
    unvoiced_run_ = 0;
    last_f0_ = 0.0f;
    last_clarity_ = 0.0f;
    last_voiced_ = false;
}

}  // namespace qm::dsp
