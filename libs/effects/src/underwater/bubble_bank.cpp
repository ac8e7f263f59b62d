// Bubble voices: gliding sines under an exponential envelope (the Minnaert picture of a bubble as
// a decaying oscillation whose pitch rises as it nears the surface), carried by recurrences.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/numeric.hpp>
#include <quillmarsh/dsp/world/elementary.hpp>
#include <quillmarsh/effects/bubble_bank.hpp>

namespace qm::effects {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// exp(-4): the envelope is shifted down by it and rescaled so that it ends exactly at 0.
constexpr double kDecayFloor = 0.018315639;
constexpr double kDecaySpan = 0.98168436;
constexpr double kGlideRatio = 1.6;
constexpr float kLevelScale = 0.63095737f;  // -4 dB

}  // namespace

BubbleBank::BubbleBank(float sample_rate) noexcept
    : sample_rate_(dsp::rate_or_default(sample_rate)),
      attack_samples_(std::max<std::uint32_t>(1, round_to<std::uint32_t>(sample_rate_ / 1000.0))) {}

double BubbleBank::draw() noexcept {
    return static_cast<double>(rng_.next_u32() >> 8) * 0x1.0p-24;
}

void BubbleBank::spawn(const Request& request) noexcept {
    const double u1 = draw();
    const double u2 = draw();
    const auto free = std::find_if(voices_.begin(), voices_.end(),
                                   [](const BubbleVoice& v) { return !v.active; });
    if (free == voices_.end()) {
        return;
    }
    // fmax ignores a NaN limit.
    const double lowest = std::fmax(request.lowest_hz, 1.0f);
    const double highest = std::fmax(std::fmax(request.highest_hz, request.lowest_hz), 1.0f);
    const double length_ms = 110.0 * (0.4 * u2 + 0.6 * (1.0 - u1)) + 40.0;  // low ones live longer
    const std::uint32_t length =
        std::max<std::uint32_t>(1, round_to<std::uint32_t>(length_ms * sample_rate_ / 1000.0));
    const float amplitude = request.level * request.bubbles * kLevelScale;

    BubbleVoice& voice = *free;
    voice.freq_hz = lowest * std::pow(highest / lowest, u1);  // log-uniform
    voice.phase = 0.0;
    voice.wait_samples = request.delay_samples;
    voice.age_samples = 0;
    voice.length_samples = length;
    voice.amplitude = std::isfinite(amplitude) ? amplitude : 0.0f;
    voice.active = true;
    voice.decay = 1.0;
    voice.decay_step = std::exp(-4.0 / length);
    voice.glide = 1.0;
    voice.glide_step = std::pow(kGlideRatio, 1.0 / length);
    ++active_count_;
}

double BubbleBank::next_sample() noexcept {
    if (active_count_ == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (BubbleVoice& voice : voices_) {
        if (!voice.active) {
            continue;
        }
        if (voice.wait_samples > 0) {
            --voice.wait_samples;
            continue;
        }
        double attack = 1.0;
        if (voice.age_samples < attack_samples_) {
            const double x = std::numbers::pi * voice.age_samples / attack_samples_;
            attack = 0.5 - 0.5 * dsp::world::sin_cos(x).cos;
        }
        const double envelope = std::max(0.0, (voice.decay - kDecayFloor) / kDecaySpan);
        sum += envelope * voice.amplitude * attack * dsp::world::sin_cos(kTwoPi * voice.phase).sin;

        const double phase = voice.phase + voice.freq_hz * voice.glide / sample_rate_;
        voice.phase = phase - std::floor(phase);
        voice.decay *= voice.decay_step;
        voice.glide *= voice.glide_step;
        if (++voice.age_samples >= voice.length_samples) {
            voice.active = false;
            --active_count_;
        }
    }
    return sum;
}

void BubbleBank::reset() noexcept {
    voices_ = {};
    rng_.reset();
    active_count_ = 0;
}

}  // namespace qm::effects
