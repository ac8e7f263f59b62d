// Megaphone model: band-limited downward expander, compressor, offset tanh saturation, formant
// peaks, asymmetric soft clipper and horn filters, plus a multi-tap street echo.
#include "radio/megaphone_chain.hpp"

#include <algorithm>
#include <cmath>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/numeric.hpp>

namespace qm::effects {
namespace {

using dsp::BiquadKind;

// Runs a voice through a megaphone and adds its echo from the street. For each sample the chain
// first asks the howl generator, which listens to the untouched input, then passes voice and howl
// through the distorting voice stage, and last feeds the scaled result to the echo. While the howl
// asks for an override, the feedback amount steers the leveller's gain and raises the output
// ceiling. The reported latency covers the voice path but not the echo.
constexpr float kTrim = 0.74131024f;            // -2.6 dB
constexpr float kFirstDrive = 19.952623f;       // +26 dB
constexpr float kSecondDrive = 6.3095734f;      // +16 dB
constexpr float kRestingCeiling = 0.25118864f;  // -12 dB
constexpr float kOffset = 0.5f;
constexpr float kExpandBelow = 0.012589254f;  // -38 dB

constexpr dsp::CompressorSettings kHornSquash = {.threshold_db = -30.0f,
                                                 .knee_db = 6.0f,
                                                 .ratio = 10.0f,
                                                 .attack_s = 0.003f,
                                                 .release_s = 0.15f};
constexpr LevellerSettings kHornLeveller = {.threshold_db = -20.0f,
                                            .ratio = 3.0f,
                                            .gate_db = -45.0f,
                                            .min_gain_db = -12.0f,
                                            .max_gain_db = 12.0f,
                                            .envelope_ms = 15.0f,
                                            .gain_ms = 10.0f,
                                            .override_ms = 3.0f};

constexpr float kEchoMs[] = {23.0f, 41.0f, 67.0f, 97.0f};
// Paired by index with kEchoMs, so both lists must keep the same length as the taps. The 41 ms tap
// is the loudest.
constexpr float kEchoGains[] = {0.15849f, 0.22387f, 0.1f, 0.050119f};

}  // namespace

// The expander follows rises in 1 ms and falls in 120 ms, so it does not close between syllables.
// makeup_ is read from compressor_, which therefore has to be constructed first.
MegaphoneVoice::MegaphoneVoice(float sample_rate)
    : band_(make_chain(sample_rate, {butterworth(BiquadKind::HighPass, 400.0f, 2),
                                     butterworth(BiquadKind::LowPass, 3500.0f, 2)})),
      formants_(make_chain(sample_rate, {butterworth(BiquadKind::HighPass, 400.0f, 2),
                                         peaking(1500.0f, 2.0f, 5.0f), peaking(2400.0f, 3.0f, 4.0f),
                                         butterworth(BiquadKind::LowPass, 3500.0f, 2)})),
      horn_(make_chain(sample_rate,
                       {butterworth(BiquadKind::HighPass, 400.0f, 4),
                        butterworth(BiquadKind::LowPass, 4500.0f, 2), high_shelf(2500.0f, 3.0f)})),
      compressor_(sample_rate, kHornSquash),
      leveller_(sample_rate, kHornLeveller),
      expander_attack_(static_cast<float>(std::exp(-1000.0 / sample_rate))),
      expander_release_(static_cast<float>(std::exp(-1000.0 / (120.0 * sample_rate)))),
      makeup_(compressor_.curve().makeup),
      tanh_offset_(dsp::tanh_fast(kOffset)) {}

float MegaphoneVoice::process(std::uint64_t position, float x, float howl, bool override,
                              float feedback) noexcept {
    x = band_.process(position, x);
    const float a = std::fabs(x);
    expander_envelope_ =
        dsp::flush_tiny(a + (expander_envelope_ - a) *
                                (a > expander_envelope_ ? expander_attack_ : expander_release_));
    // Below -38 dB: 3 dB down per dB, that is the cube of the envelope relative to -38 dB.
    if (expander_envelope_ < kExpandBelow) {
        const float relative = std::max(expander_envelope_, 1e-9f) / kExpandBelow;
        // The gain stops at 1e-4, or -80 dB. An envelope at -48 dB is 10 dB under the limit and
        // gets -30 dB of gain.
        x *= std::max(relative * relative * relative, 1e-4f);
    }
    const float c = compressor_.process(position, x);
    // Dividing by makeup_ takes the compressor's make-up gain off again before the howl is added.
    // The howl joins here, past expander and compressor, so neither can turn it down, yet it
    // distorts together with the voice. Subtracting tanh_offset_ keeps silence at 0.
    float d = dsp::tanh_fast((c / makeup_ + howl) * kFirstDrive + kOffset) - tanh_offset_;
    d = formants_.process(position, d);
    const float q = kSecondDrive * d;
    // The negative half levels off at -0.6 and the positive at 1, while both have slope 1 at zero
    // and so join without a kink. q = 1 gives about 0.76, q = -1 about -0.56.
    float k = q >= 0.0f ? dsp::tanh_fast(q) : 0.6f * dsp::tanh_fast(q / 0.6f);
    if (override) {
        // A feedback of 0.25 asks for about -17 dB. The fallback of -125 dB equals what the lower
        // clamp of 1e-6 gives, so a non-finite feedback acts like none.
        const float target_db =
            std::isfinite(feedback)
                ? 20.0f * std::log10(std::min(1.0f, std::max(feedback, 1e-6f))) - 5.0f
                : -125.0f;
        k = leveller_.process_overridden(k, target_db);
    } else {
        k = leveller_.process(k);
    }
    // Read after the leveller has run, because that call updates the weight.
    const float weight = leveller_.override_weight();
    // The ceiling moves from -12 dB at weight 0 to -3 dB at weight 1. The constant is the
    // formula's value at 0, so switching between them makes no jump and the power is skipped at
    // rest.
    const float ceiling =
        weight > 0.0f ? std::pow(10.0f, (9.0f * weight - 12.0f) / 20.0f) : kRestingCeiling;
    k = ceiling * dsp::tanh_fast(k / ceiling);
    return horn_.process(position, k);
}

// Works on copies of the filters, leaving the running voice undisturbed.
std::uint64_t MegaphoneVoice::delay_samples(std::uint64_t window) const noexcept {
    // Only the filters move the voice in time: the saturations have no memory and the expander,
    // compressor and leveller only scale it (the compressor after its look-ahead). An impulse
    // through the whole voice would come out clipped and bent, its peak late by a dozen
    // samples.
    BiquadChain band = band_;
    BiquadChain formants = formants_;
    BiquadChain horn = horn_;
    band.reset();
    formants.reset();
    horn.reset();
    // Starting below 0 lets the first sample win, and the strict comparison keeps the earliest of
    // equal peaks. An empty window gives index 0, leaving only the look-ahead.
    float best = -1.0f;
    std::uint64_t best_index = 0;
    for (std::uint64_t i = 0; i < window; ++i) {
        const float y = horn.process(i, formants.process(i, band.process(i, i == 0 ? 1.0f : 0.0f)));
        if (std::fabs(y) > best) {
            best = std::fabs(y);
            best_index = i;
        }
    }
    return best_index + compressor_.lookahead();
}

void MegaphoneVoice::reset() noexcept {
    band_.reset();
    formants_.reset();
    horn_.reset();
    expander_envelope_ = 0.0f;
    compressor_.reset();
    leveller_.reset();
}

// Rounds each delay to whole samples, at least 1. At 48 kHz the taps are 1104, 1968, 3216 and
// 4656.
std::array<std::uint32_t, 4> StreetEcho::taps_at(float sample_rate) noexcept {
    std::array<std::uint32_t, 4> taps{};
    for (std::size_t i = 0; i < taps.size(); ++i) {
        taps[i] = std::max<std::uint32_t>(
            1, round_to<std::uint32_t>(static_cast<double>(sample_rate) * kEchoMs[i] / 1000.0));
    }
    return taps;
}

// The ring is sized by the longest tap, so taps_ has to be initialised before ring_.
StreetEcho::StreetEcho(float sample_rate)
    : taps_(taps_at(sample_rate)),
      ring_(*std::max_element(taps_.begin(), taps_.end())),
      band_(make_chain(sample_rate, {butterworth(BiquadKind::HighPass, 500.0f, 2),
                                     butterworth(BiquadKind::LowPass, 3000.0f, 2)})) {}

float StreetEcho::process(std::uint64_t position, float dry) noexcept {
    // Only the dry signal enters the ring, never the echo, so a sound repeats four times and
    // cannot build up. The tap gains add up to about 0.53.
    ring_.push(dry);
    float sum = 0.0f;
    for (std::size_t i = 0; i < taps_.size(); ++i) {
        sum += kEchoGains[i] * ring_.at(taps_[i]);
    }
    return band_.process(position, sum);
}

void StreetEcho::reset() noexcept {
    ring_.clear();
    band_.reset();
}

// Searches the first 50 ms for the impulse peak, 2400 samples at 48 kHz.
MegaphoneChain::MegaphoneChain(float sample_rate)
    : voice_(sample_rate), echo_(sample_rate), howl_(sample_rate) {
    const auto window = saturating_cast<std::uint64_t>(static_cast<double>(sample_rate) * 0.05);
    latency_ = saturating_cast<std::uint32_t>(static_cast<double>(voice_.delay_samples(window)));
}

float MegaphoneChain::process(std::uint64_t position, float x, float feedback,
                              float dry_gain) noexcept {
    const float howl = howl_.process(position, x, feedback);
    // wants_override() must be asked after howl_.process(), which brings the loud state and the
    // active howl up to this sample.
    const float v = voice_.process(position, x, howl, howl_.wants_override(), feedback);
    const float dry = dry_gain * v * kTrim;
    // dry_gain is applied ahead of the echo, so turning it to 0 silences the direct voice while
    // earlier echoes still ring out.
    return dry + echo_.process(position, dry);
}

void MegaphoneChain::reset() noexcept {
    voice_.reset();
    echo_.reset();
    howl_.reset();
}

}  // namespace qm::effects
