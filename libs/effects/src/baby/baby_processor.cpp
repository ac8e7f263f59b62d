/*
 * Runs the voice chain hop by hop and hands its output through a delay ring and a limiter, so that
 * the delay stays fixed. Parameter changes only set glide targets; each processed hop advances the
 * glides, passes the new values to the chain, lets the chain push into the ring and pops the
 * output from it. Construction, reset and the end of a warm-up all finish with the same priming,
 * which sets the ring's fill and thus the latency.
 */
#include "baby/baby_processor.hpp"

#include <algorithm>
#include <cmath>

#include <quillmarsh/domain/param_tables.hpp>

namespace qm::effects::baby {
namespace {

using Param = domain::BabyParam;
constexpr const auto& kParams = domain::kBabyParams;

// The glide of each live parameter, in list order.
constexpr std::size_t ramp_of(Param param) noexcept {
    // The list index doubles as the index into ramps_, so it is valid only for the four gliding
    // parameters.
    return kParams.index(param);
}

}  // namespace

std::unique_ptr<BabyProcessor> BabyProcessor::from_settings(const JsonValue& settings) {
    return std::make_unique<BabyProcessor>(BabyParams::from_settings(settings),
                                           speaker_median_from_settings(settings),
                                           BabyStyle::from_settings(settings));
}

BabyProcessor::BabyProcessor(const BabyParams& params, std::optional<float> speaker_median_hz,
                             const BabyStyle& style)
    : chain_(WorldAnalyzerConfig{}, BabyChainConfig{}, params, speaker_median_hz, style),
      ring_(kRingCapacity),
      limiter_(static_cast<float>(kSampleRate)) {
    // The order has to match the parameter list, as ramp_of indexes this array; it differs from
    // the member order used in ramped_params.
    const double values[] = {params.pitch, params.size, params.expression, params.breath};
    for (std::size_t i = 0; i < ramps_.size(); ++i) {
        ramps_[i] = {.current = values[i], .target = values[i]};
    }
    prime();
}

audio::FrameSpec BabyProcessor::spec() const {
    return {.sample_rate = kSampleRate, .hop = kHop, .latency = kLatency, .equal_power_fade = 1};
}

BabyParams BabyProcessor::ramped_params() const noexcept {
    return {.pitch = ramps_[ramp_of(Param::Pitch)].current,
            .expression = ramps_[ramp_of(Param::Expression)].current,
            .size = ramps_[ramp_of(Param::Size)].current,
            .breath = ramps_[ramp_of(Param::Breath)].current};
}

// Chain at its start, 1626 zeros in the ring and whatever 59 silent samples produce: the
// processor's fixed latency.
void BabyProcessor::prime() noexcept {
    // The chain is reset before the silence runs, and the ring is refilled before it receives the
    // chain's output, which lands behind the zeros.
    chain_.reset();
    ring_.prime(kPrimeZeros);
    limiter_.reset();
    underrun_count_ = 0;
    const std::array<float, kPrimeSilence> silence{};
    chain_.process_hop(silence, ring_);
}

void BabyProcessor::reset() {
    // Unfinished glides jump to their targets, and the omitted step and remaining fall back to 0.
    for (Ramp& ramp : ramps_) {
        ramp = {.current = ramp.target, .target = ramp.target};
    }
    // Set before priming, so that the silence already runs with the final values.
    chain_.set_params(ramped_params());
    prime();
}

std::expected<void, audio::FrameError> BabyProcessor::warm_up() {
    std::array<float, kHop> input{};
    std::array<float, kHop> output{};
    double phase = 0.0;
    std::size_t sample = 0;
    for (std::size_t hop = 0; hop < kWarmUpHops; ++hop) {
        for (float& x : input) {
            // 120 Hz for 0.4 s, silence for 0.2 s, then 220 Hz.
            const double f = sample < 19200 ? 120.0 : sample < 28800 ? 0.0 : 220.0;
            x = f > 0.0 ? static_cast<float>(0.3 * (1.0 - 2.0 * phase)) : 0.0f;
            // The phase wraps into [0, 1), so the sawtooth falls from 0.3 to -0.3 in each period.
            phase += f / kSampleRate;
            phase -= std::floor(phase);
            ++sample;
        }
        if (auto done = process_frame(input, output); !done) {
            return done;
        }
    }
    // Clears the test voice from the chain, ring and limiter, so that the first real hop starts
    // from the primed state.
    reset();
    return {};
}

std::expected<void, audio::FrameError> BabyProcessor::process_frame(std::span<const float> input,
                                                                    std::span<float> output) {
    bool moved = false;
    for (Ramp& ramp : ramps_) {
        if (ramp.remaining > 0) {
            --ramp.remaining;
            // The last step takes the target itself, so rounding in the repeated additions leaves
            // no residue.
            ramp.current = ramp.remaining == 0 ? ramp.target : ramp.current + ramp.step;
            moved = true;
        }
    }
    if (moved) {
        chain_.set_params(ramped_params());
    }
    // Runs before the pop, so this hop's production can already serve this hop's output.
    chain_.process_hop(input, ring_);
    // Without an output the input still goes through the chain, and its samples stay in the ring.
    if (output.empty()) {
        return {};
    }
    const std::size_t taken = ring_.pop(output);
    // A short pop is padded with zeros and counts as one underrun, however many samples are
    // lacking.
    if (taken < output.size()) {
        std::fill(output.begin() + static_cast<std::ptrdiff_t>(taken), output.end(), 0.0f);
        ++underrun_count_;
    }
    for (float& x : output) {
        // Non-finite samples become 0 before they reach the limiter.
        x = limiter_.process(std::isfinite(x) ? x : 0.0f);
    }
    return {};
}

void BabyProcessor::set_param(std::uint16_t index, float value) {
    // Needed before the clamp, which would let NaN through.
    if (!std::isfinite(value)) {
        return;
    }
    const auto param = static_cast<Param>(index);
    switch (param) {
        case Param::Pitch:
        case Param::Size:
        case Param::Expression:
        case Param::Breath:
            break;
        case Param::Style:  // fixed for the processor's life
        default:
            return;
    }
    // The range is dereferenced without a test, so a parameter accepted by the switch must have
    // one.
    const domain::RangeParam& range = *kParams.spec(param).range();
    const float clamped = std::clamp(value, range.value_min, range.value_max);
    Ramp& ramp = ramps_[ramp_of(param)];
    // Rounding in double to two decimals removes float residue: 0.7f, about 0.69999999, becomes
    // 0.7.
    ramp.target = std::round(static_cast<double>(clamped) * 100.0) / 100.0;
    ramp.remaining = kRampHops;
    // Starts from the current value, so a change during a glide continues without a jump. Going
    // from 1.0 to 1.2 takes four steps of 0.05.
    ramp.step = (ramp.target - ramp.current) / kRampHops;
}

std::optional<float> BabyProcessor::median_f0_hz() const {
    // Each voiced frame counts as one hop of 5 ms, so the 10 seconds required below are 2000
    // frames.
    const double voiced_seconds =
        static_cast<double>(chain_.voiced_frames()) * kHop / static_cast<double>(kSampleRate);
    const double median = chain_.median_hz();
    if (voiced_seconds >= 10.0 && median > 0.0) {
        return static_cast<float>(median);
    }
    return std::nullopt;
}

}  // namespace qm::effects::baby
