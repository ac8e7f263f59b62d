// Bubble voices after van den Doel's physically based liquid sounds: each bubble a damped sine
// whose pitch rises as it nears the surface. Envelope and glide are carried by recurrences and
// all voices run as lanes of one loop.
#include "bubble_bank.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/numeric.hpp>

#include "underwater/sine_of_cycles.hpp"
#include "underwater/uniform_draw.hpp"

namespace qm::effects {
namespace {

// exp(-4): the envelope is shifted down by it and rescaled so that it ends exactly at 0.
constexpr double kDecayFloor = 0.018315639;
constexpr double kInvDecaySpan = 1.0 / 0.98168436;
constexpr double kGlideRatio = 1.6;
constexpr float kLevelScale = 0.63095737f;  // -4 dB
constexpr double kMaxIncrement = 1e8;

}  // namespace

BubbleBank::BubbleBank(float sample_rate) noexcept
    : sample_rate_(dsp::rate_or_default(sample_rate)),
      attack_samples_(std::max<std::uint32_t>(1, round_to<std::uint32_t>(sample_rate_ / 1000.0))) {
    reset();
}

void BubbleBank::spawn(const Request& request) noexcept {
    const double u1 = uniform_draw(rng_);
    const double u2 = uniform_draw(rng_);
    const auto free = std::find_if(voices_.begin(), voices_.end(),
                                   [](const BubbleVoice& v) { return !v.active; });
    if (free == voices_.end()) {
        return;
    }
    // fmax ignores a NaN limit.
    const double lowest = std::fmax(request.lowest_hz, 1.0f);
    const double highest = std::fmax(std::fmax(request.highest_hz, request.lowest_hz), 1.0f);
    const double length_ms = 110.0 * (0.4 * u2 + 0.6 * (1.0 - u1)) + 40.0;  // low ones live longer
    const float amplitude = request.level * request.bubbles * kLevelScale;

    BubbleVoice& voice = *free;
    voice.freq_hz = lowest * std::pow(highest / lowest, u1);  // log-uniform
    voice.wait_samples = request.delay_samples;
    voice.length_samples =
        std::max<std::uint32_t>(1, round_to<std::uint32_t>(length_ms * sample_rate_ / 1000.0));
    voice.amplitude = std::isfinite(amplitude) ? amplitude : 0.0f;
    voice.active = true;
    ++active_count_;
    const auto i = static_cast<std::size_t>(free - voices_.begin());
    silence_lane(i);
    // It first sounds, at age 0, in the sample after its wait.
    countdown_[i] = request.delay_samples == UINT32_MAX ? UINT32_MAX : request.delay_samples + 1;
    event_age_[i] = 0;
}

void BubbleBank::start_sounding(std::size_t i) noexcept {
    const BubbleVoice& voice = voices_[i];
    const double length = voice.length_samples;
    const double decay = std::exp(-4.0 / length);
    lanes_.phase[i] = 0.0;
    // Capped far above any audible step so that the phase always fits the wrap below.
    lanes_.increment[i] = std::min(voice.freq_hz / sample_rate_, kMaxIncrement);
    lanes_.glide[i] = std::pow(kGlideRatio, 1.0 / length);
    lanes_.level[i] = voice.amplitude;
    lanes_.decay[i] = decay;
    // amplitude × (d - floor) / span, with d multiplied by `decay` every sample.
    lanes_.decay_offset[i] = voice.amplitude * kDecayFloor * (decay - 1.0) * kInvDecaySpan;
    lanes_.attack[i] = 0.0;
}

void BubbleBank::silence_lane(std::size_t i) noexcept {
    lanes_.phase[i] = 0.0;
    lanes_.increment[i] = 0.0;
    lanes_.glide[i] = 1.0;
    lanes_.level[i] = 0.0;
    lanes_.decay[i] = 1.0;
    lanes_.decay_offset[i] = 0.0;
    lanes_.attack[i] = 1.0;
}

double BubbleBank::next_sample() noexcept {
    if (active_count_ == 0) {
        return 0.0;
    }
    // Waits, attacks and ends; the voices that end still sound this sample.
    std::uint32_t ending = 0;
    for (std::size_t i = 0; i < kVoices; ++i) {
        if (countdown_[i] != 0 && --countdown_[i] == 0 && handle_event(i)) {
            ending |= 1u << i;
        }
    }
    // Every lane at once, in vector registers where the target has them.
    std::array<double, kVoices> voice_out;
    Lanes& l = lanes_;
    for (std::size_t i = 0; i < kVoices; ++i) {
        voice_out[i] = std::max(0.0, l.level[i]) * l.attack[i] * sine_of_cycles(l.phase[i]);
        // The phase is at least 0 and below 2^31: truncation is the floor.
        const double phase = l.phase[i] + l.increment[i];
        l.phase[i] = phase - static_cast<double>(static_cast<std::int32_t>(phase));
        l.increment[i] *= l.glide[i];
        l.level[i] = l.level[i] * l.decay[i] + l.decay_offset[i];
    }
    // Two running sums halve the chain of dependent additions.
    double even = 0.0;
    double odd = 0.0;
    for (std::size_t i = 0; i < kVoices; i += 2) {
        even += voice_out[i];
        odd += voice_out[i + 1];
    }
    for (; ending != 0; ending &= ending - 1) {
        silence_lane(static_cast<std::size_t>(std::countr_zero(ending)));
    }
    return even + odd;
}

bool BubbleBank::handle_event(std::size_t i) noexcept {
    BubbleVoice& voice = voices_[i];
    const std::uint32_t age = event_age_[i];
    if (age == 0) {
        start_sounding(i);
    }
    if (age < attack_samples_) {
        // 0.5 - 0.5 cos(pi age / attack), with cos(pi z) = sin(2 pi (z / 2 + 1/4))
        const double z = static_cast<double>(age) / attack_samples_;
        lanes_.attack[i] = 0.5 - 0.5 * sine_of_cycles(0.5 * z + 0.25);
    } else {
        lanes_.attack[i] = 1.0;
    }
    if (age + 1 >= voice.length_samples) {
        voice.active = false;
        --active_count_;
        return true;
    }
    // The next sample while the attack lasts (and the first one after it), then the last one.
    const std::uint32_t next = age + 1 <= attack_samples_ ? age + 1 : voice.length_samples - 1;
    countdown_[i] = next - age;
    event_age_[i] = next;
    return false;
}

void BubbleBank::reset() noexcept {
    voices_ = {};
    countdown_ = {};
    event_age_ = {};
    for (std::size_t i = 0; i < kVoices; ++i) {
        silence_lane(i);
    }
    rng_.reset();
    active_count_ = 0;
}

}  // namespace qm::effects
