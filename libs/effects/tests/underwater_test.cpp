// The underwater effect: its muffle, echo and wobble set-up, the bubble scheduler's rates and
// limits, and what it gives for silence.
#include "underwater.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/allocation_counter.hpp>
#include <quillmarsh/testing/signals.hpp>

#include "effect_bench.hpp"

namespace qm::effects::bench {
namespace {

UnderwaterEffect prepared(float depth, float bubbles, float gurgle, float rate = kRate) {
    UnderwaterEffect effect(depth, bubbles, gurgle);
    EXPECT_TRUE(effect.prepare({.max_block = 128, .sample_rate = rate}));
    return effect;
}

// Stretches of a steady 220 Hz tone (amplitude above 0) or of digital silence (amplitude 0).
struct Stretch {
    double seconds;
    float amplitude;
};

std::vector<float> stretches(std::initializer_list<Stretch> parts, float rate) {
    std::vector<float> out;
    for (const Stretch& part : parts) {
        const auto n = static_cast<std::size_t>(part.seconds * rate);
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(part.amplitude *
                          static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * i / rate)));
        }
    }
    return out;
}

// Talking: phrases of syllables (a 180 Hz tone swelling four times a second) with pauses long
// enough to end each phrase.
std::vector<float> talking(double seconds, float rate = kRate) {
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i / double{rate};
        const double in_cycle = std::fmod(t, 2.6);  // 2 s of speech, 0.6 s of pause
        if (t < 0.3 || in_cycle >= 2.0) {
            continue;
        }
        const double swell = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * 4.0 * in_cycle);
        out[i] = static_cast<float>(0.4 * swell * std::sin(2.0 * std::numbers::pi * 180.0 * t));
    }
    return out;
}

// Bubbles that took a voice, by the position of the control block that started them.
struct SpawnLog {
    std::vector<std::uint64_t> positions;
    std::size_t most_at_once = 0;

    std::size_t between(double from_s, double to_s, float rate) const {
        return static_cast<std::size_t>(
            std::count_if(positions.begin(), positions.end(),
                          [&](std::uint64_t p) { return p >= from_s * rate && p < to_s * rate; }));
    }
};

// Runs `samples` through in place in blocks of one control period, so that every bubble that
// takes a voice shows as a voice turning active between two looks (a bubble lives far longer
// than a block).
SpawnLog run_logging_spawns(UnderwaterEffect& effect, std::span<float> input,
                            std::uint64_t start = 0, float rate = kRate) {
    SpawnLog log;
    std::array<bool, BubbleBank::kVoices> was_active{};
    for (std::size_t at = 0; at + 16 <= input.size(); at += 16) {
        const std::uint64_t position = start + at;
        effect.process({.position = position, .frames = 16, .sample_rate = rate},
                       input.subspan(at, 16));
        const auto& voices = effect.core().bubbles.voices();
        for (std::size_t v = 0; v < voices.size(); ++v) {
            if (voices[v].active && !was_active[v]) {
                log.positions.push_back(position);
            }
            was_active[v] = voices[v].active;
        }
        log.most_at_once = std::max(log.most_at_once, effect.core().bubbles.active_count());
    }
    return log;
}

TEST(Underwater, CoreIsSizedForItsRate) {
    struct Case {
        float rate;
        std::uint32_t attack;
        std::array<std::uint64_t, 3> taps;
        std::uint64_t trail_gap;
        float burst_min, burst_max, onset_spread;
        float wobble_depth, wobble_centre;
    };
    const Case cases[] = {
        {48000.0f, 48, {336, 624, 912}, 48000, 14400, 33600, 1440, 89.0226f, 92.0f},
        // Halves round away from zero: 0.5 ms is one sample, 3.5 ms four.
        {500.0f, 1, {4, 7, 10}, 500, 150, 350, 15, 0.92738f, 3.0f},
    };
    for (const Case& c : cases) {
        const UnderwaterCore core(0.6f, c.rate);
        EXPECT_EQ(core.bubbles.attack_samples(), c.attack) << c.rate;
        EXPECT_EQ(core.echo.taps(), c.taps) << c.rate;
        EXPECT_EQ(core.trail_gap_samples, c.trail_gap) << c.rate;
        EXPECT_EQ(core.burst_min_samples, c.burst_min) << c.rate;
        EXPECT_EQ(core.burst_max_samples, c.burst_max) << c.rate;
        EXPECT_EQ(core.onset_spread_samples, c.onset_spread) << c.rate;
        EXPECT_NEAR(core.wobble_depth_samples, c.wobble_depth, 1e-3f) << c.rate;
        EXPECT_EQ(core.wobble_centre_samples, c.wobble_centre) << c.rate;
        EXPECT_FLOAT_EQ(core.chatter_chance, 8.0f / c.rate);
        EXPECT_FLOAT_EQ(core.trail_chance, 16.0f / c.rate);
    }
    EXPECT_EQ(UnderwaterCore(0.6f, kRate).wobble_delay.ring_size(), 256u);

    struct Gain {
        float depth;
        float db;
    };
    for (const Gain g : {Gain{0.0f, -2.65f}, Gain{0.5f, -3.55f}, Gain{0.6f, -3.67f},
                         Gain{1.0f, -3.1f}, Gain{-1.0f, -2.65f}, Gain{3.0f, -3.1f}}) {
        EXPECT_NEAR(20.0f * std::log10(underwater_makeup_gain(g.depth)), g.db, 1e-4f) << g.depth;
    }

    // The tail covers the longest bubble burst after the last phrase.
    const UnderwaterEffect effect = prepared(0.6f, 0.5f, 0.5f);
    EXPECT_EQ(effect.tail(), effect.latency() + 78659u);
    EXPECT_GT(effect.latency(), 92u + 288u);  // the centre delay and the compressor's look-ahead
}

// |H| at `hz` of an impulse response.
double magnitude_at(const std::vector<double>& response, double hz, double rate) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < response.size(); ++n) {
        sum += response[n] * std::polar(1.0, -2.0 * std::numbers::pi * hz * n / rate);
    }
    return std::abs(sum);
}

// A cookbook low-pass passes its cut-off at the gain of its resonance: two sections at 3 dB
// give 6 dB there, on the falling side of the resonant peak (the peak sits below the cut-off).
double measured_cutoff_hz(dsp::RampedBiquadCascade muffle, double rate) {
    muffle.reset();
    std::vector<double> response(16384);
    for (std::size_t n = 0; n < response.size(); ++n) {
        response[n] = muffle.process(n, n == 0 ? 1.0f : 0.0f);
    }
    const double target = std::pow(10.0, 6.0 / 20.0);
    double lo = muffle.freq_hz.target;  // above the peak, still above 6 dB
    double hi = 4.0 * lo;
    EXPECT_GT(magnitude_at(response, lo * 0.999, rate), target);
    for (int i = 0; i < 40; ++i) {
        const double mid = 0.5 * (lo + hi);
        (magnitude_at(response, mid, rate) > target ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST(Underwater, TheMuffleCutsOffAt1500HzTimes0_2333ToTheDepth) {
    struct Case {
        float depth;
        double cutoff_hz;
    };
    for (const Case c :
         {Case{0.0f, 1500.0}, Case{0.5f, 724.569}, Case{0.6f, 626.302}, Case{1.0f, 350.0}}) {
        const UnderwaterEffect effect = prepared(c.depth, 0.0f, 0.0f);
        EXPECT_NEAR(measured_cutoff_hz(effect.core().muffle, kRate), c.cutoff_hz, 0.5) << c.depth;
        // Fourth order: two octaves above the cut-off it is down by more than 40 dB.
        dsp::RampedBiquadCascade muffle = effect.core().muffle;
        std::vector<double> response(16384);
        for (std::size_t n = 0; n < response.size(); ++n) {
            response[n] = muffle.process(n, n == 0 ? 1.0f : 0.0f);
        }
        EXPECT_LT(20.0 * std::log10(magnitude_at(response, 4.0 * c.cutoff_hz, kRate)), -40.0);
    }

    // A depth change glides there while the effect runs; the gurgle swing is off.
    UnderwaterEffect effect = prepared(0.0f, 0.0f, 0.0f);
    effect.set_param(0, 1.0f);
    std::vector<float> quiet(4800, 0.0f);
    render(effect, quiet, 128);
    EXPECT_NEAR(measured_cutoff_hz(effect.core().muffle, kRate), 350.0, 0.5);
}

TEST(Underwater, EchoTapsSit7_13And19MsBehindAnImpulse) {
    struct Case {
        float rate;
        std::array<std::size_t, 3> taps;
    };
    for (const Case c : {Case{48000.0f, {336, 624, 912}}, Case{44100.0f, {309, 573, 838}}}) {
        UnderwaterEcho echo(c.rate);
        std::vector<float> out(1200);
        for (std::size_t n = 0; n < out.size(); ++n) {
            out[n] = echo.process(n, n == 0 ? 1.0f : 0.0f);
        }
        EXPECT_EQ(out[0], 1.0f);
        std::size_t previous_end = 1;
        for (const std::size_t tap : c.taps) {
            // Nothing (bar the previous burst's vanishing ring) before the tap, then the
            // low-passed -10 dB copy.
            EXPECT_LT(peak(std::span(out).subspan(previous_end, tap - previous_end)), 1e-9f)
                << c.rate << " before " << tap;
            EXPECT_GT(std::fabs(out[tap]), 1e-3f) << c.rate << " at " << tap;
            // The low-pass has unity gain at 0 Hz: the burst sums to the tap's -10 dB.
            double sum = 0.0;
            for (std::size_t n = tap; n < tap + 200; ++n) {
                sum += out[n];
            }
            EXPECT_NEAR(sum, 0.31622776, 1e-4) << c.rate << " at " << tap;
            previous_end = tap + 200;
        }
    }

    // In the whole effect the voice's own impulse response is followed by the same three
    // copies, each after a quiet gap.
    UnderwaterEffect effect = prepared(0.0f, 0.0f, 0.0f);
    std::vector<float> out(4000, 0.0f);
    out[0] = 0.01f;
    render(effect, out, 128);
    const auto first = static_cast<std::size_t>(
        std::find_if(out.begin(), out.end(), [](float x) { return x != 0.0f; }) - out.begin());
    EXPECT_EQ(first, 92u + 288u);  // the centre delay and the look-ahead
    const float direct = peak(std::span(out).subspan(first, 300));
    for (const std::size_t tap : {336u, 624u, 912u}) {
        const float gap = peak(std::span(out).subspan(first + tap - 40, 40));
        const float burst = peak(std::span(out).subspan(first + tap, 40));
        // What is left in the gap is the 100 Hz high-pass's slow tail.
        EXPECT_LT(gap, 0.03f * direct) << tap;
        EXPECT_GT(burst, 0.2f * direct) << tap;
    }
}

TEST(Underwater, GurgleBendsThePitchUpTo30CentsAt1_5Hz) {
    struct Case {
        float gurgle;
        double swing_cents;
    };
    for (const Case c : {Case{1.0f, 30.0}, Case{0.5f, 15.0}, Case{0.0f, 0.0}}) {
        UnderwaterEffect effect = prepared(0.0f, 0.0f, c.gurgle);
        std::vector<float> out = qm::testing::sine(300.0, kRate, 4 * 48000, 0.3);
        render(effect, out, 128);
        // The frequency of every cycle from its interpolated upward zero crossings, over the
        // last three seconds.
        double previous = -1.0;
        double lowest = 0.0;
        double highest = 0.0;
        int swings = 0;  // rises from below -half the swing to above +half
        bool low = false;
        for (std::size_t n = 48000; n < out.size(); ++n) {
            if (out[n - 1] < 0.0f && out[n] >= 0.0f) {
                const double crossing = n - 1 + out[n - 1] / (out[n - 1] - out[n]);
                if (previous > 0.0) {
                    const double cents = 1200.0 * std::log2(kRate / (crossing - previous) / 300.0);
                    lowest = std::min(lowest, cents);
                    highest = std::max(highest, cents);
                    if (c.swing_cents > 0.0) {
                        swings += low && cents > 0.5 * c.swing_cents;
                        low = cents < -0.5 * c.swing_cents || (low && cents <= 0.5 * c.swing_cents);
                    }
                }
                previous = crossing;
            }
        }
        EXPECT_NEAR(highest, c.swing_cents, 0.1 * c.swing_cents + 0.5) << c.gurgle;
        EXPECT_NEAR(lowest, -c.swing_cents, 0.1 * c.swing_cents + 0.5) << c.gurgle;
        if (c.swing_cents > 0.0) {
            // 4.5 periods of 1.5 Hz in three seconds.
            EXPECT_GE(swings, 4) << c.gurgle;
            EXPECT_LE(swings, 5) << c.gurgle;
        }
    }
}

TEST(Underwater, BubblesComeAtTheirRatesForEachBubblesSetting) {
    // At 16 kHz to keep the minutes of signal cheap: every rate is per second.
    constexpr float kTestRate = 16000.0f;
    struct Case {
        float bubbles;
        double speaking_per_s;  // random bubbles while a phrase is open
        double silence_per_s;   // trailing bubbles from a second after the phrase end
    };
    for (const Case c : {Case{0.0f, 0.0, 0.0}, Case{0.5f, 0.25, 0.0}, Case{1.0f, 0.5, 1.0}}) {
        UnderwaterEffect effect = prepared(0.6f, c.bubbles, 0.5f, kTestRate);
        // One second of silence, a minute of one steady phrase, 40 s of silence.
        std::vector<float> input = stretches({{1.0, 0.0f}, {60.0, 0.5f}, {40.0, 0.0f}}, kTestRate);
        const SpawnLog log = run_logging_spawns(effect, input, 0, kTestRate);
        EXPECT_LE(log.most_at_once, BubbleBank::kVoices);
        if (c.bubbles == 0.0f) {
            EXPECT_TRUE(log.positions.empty());
            // The phrase end was still recorded: turned up, trailing bubbles follow at once.
            effect.set_param(1, 1.0f);
            std::vector<float> quiet(5 * 16000, 0.0f);
            const SpawnLog later = run_logging_spawns(effect, quiet, input.size(), kTestRate);
            EXPECT_GE(later.positions.size(), 1u);
            continue;
        }
        ASSERT_FALSE(log.positions.empty()) << c.bubbles;
        // The opening onset: 2 to 4 bubbles in one control step, near the start of the tone.
        const std::uint64_t opening = log.positions.front();
        EXPECT_NEAR(opening / double{kTestRate}, 1.0, 0.05);
        const auto at_opening = std::count(log.positions.begin(), log.positions.end(), opening);
        EXPECT_GE(at_opening, 2) << c.bubbles;
        EXPECT_LE(at_opening, 4) << c.bubbles;

        const double speaking = log.between(1.1, 61.0, kTestRate) / 59.9;
        EXPECT_NEAR(speaking, c.speaking_per_s, 0.4 * c.speaking_per_s) << c.bubbles;

        // The phrase ends once the level has fallen and stayed low for 250 ms: a burst of 6
        // to 15 bubbles in one control step, then none for a second.
        const auto burst_at = std::find_if(log.positions.begin(), log.positions.end(), [&](auto p) {
            return p >= 61.0 * kTestRate &&
                   std::count(log.positions.begin(), log.positions.end(), p) >= 6;
        });
        ASSERT_NE(burst_at, log.positions.end()) << c.bubbles;
        const double end_s = *burst_at / double{kTestRate};
        EXPECT_LT(end_s, 62.0);
        const std::size_t burst = log.between(end_s, end_s + 0.001, kTestRate);
        EXPECT_LE(burst, 15u) << c.bubbles;
        EXPECT_EQ(log.between(61.0, end_s, kTestRate) +
                      log.between(end_s + 0.001, end_s + 1.0, kTestRate),
                  0u)
            << c.bubbles;
        const double silence = log.between(end_s + 1.0, 101.0, kTestRate) / (100.0 - end_s);
        EXPECT_NEAR(silence, c.silence_per_s, 0.25) << c.bubbles;
    }
}

TEST(Underwater, AFullBankDropsBubblesButStillMakesTheirDraws) {
    // Bank a drops six bubbles; bank b asks for the same six once voices are free. Both then
    // start one more bubble, which must be the same one: a dropped bubble used its draws.
    BubbleBank a(kRate);
    BubbleBank b(kRate);
    const BubbleBank::Request request{.level = 1.0f, .bubbles = 1.0f};
    const auto drain = [](BubbleBank& bank) {
        while (bank.active_count() > 0) {
            bank.next_sample();
        }
    };
    for (int i = 0; i < 30; ++i) {
        a.spawn(request);
        ASSERT_LE(a.active_count(), BubbleBank::kVoices);
    }
    EXPECT_EQ(a.active_count(), BubbleBank::kVoices);
    for (const BubbleVoice& voice : a.voices()) {
        EXPECT_GE(voice.freq_hz, 150.0);
        EXPECT_LE(voice.freq_hz, 900.0);
        EXPECT_GE(voice.length_samples, 1920u);  // 40 ms
        EXPECT_LE(voice.length_samples, 7200u);  // 150 ms
        EXPECT_NEAR(voice.amplitude, 0.63095737f, 1e-7f);
    }
    for (int i = 0; i < 24; ++i) {
        b.spawn(request);
    }
    drain(a);
    drain(b);
    for (int i = 0; i < 6; ++i) {
        b.spawn(request);
    }
    drain(b);
    a.spawn(request);
    b.spawn(request);
    EXPECT_EQ(a.voices()[0].freq_hz, b.voices()[0].freq_hz);
    EXPECT_EQ(a.voices()[0].length_samples, b.voices()[0].length_samples);

    // Limits that are not numbers fall back to 1 Hz and to the other limit; a level that is not
    // a number gives a silent bubble.
    BubbleBank odd(kRate);
    odd.spawn({.level = std::numeric_limits<float>::quiet_NaN(),
               .lowest_hz = std::numeric_limits<float>::quiet_NaN(),
               .highest_hz = 50.0f,
               .bubbles = 1.0f});
    EXPECT_GE(odd.voices()[0].freq_hz, 1.0);
    EXPECT_LE(odd.voices()[0].freq_hz, 50.0);
    EXPECT_EQ(odd.voices()[0].amplitude, 0.0f);
}

// One bubble straight from its definition: a sine whose frequency rises by 1.6 over its life,
// under a 1 ms raised-cosine attack and exp(-4 age / length) shifted to end at 0.
std::vector<double> reference_bubble(const BubbleVoice& voice, std::uint32_t attack, double rate) {
    std::vector<double> out(voice.wait_samples, 0.0);
    double phase = 0.0;
    const double length = voice.length_samples;
    for (std::uint32_t a = 0; a < voice.length_samples; ++a) {
        const double rise = a < attack ? 0.5 - 0.5 * std::cos(std::numbers::pi * a / attack) : 1.0;
        const double envelope =
            std::max(0.0, (std::exp(-4.0 * a / length) - 0.018315639) / 0.98168436);
        out.push_back(envelope * voice.amplitude * rise * std::sin(2.0 * std::numbers::pi * phase));
        phase += voice.freq_hz * std::pow(1.6, a / length) / rate;
        phase -= std::floor(phase);
    }
    return out;
}

TEST(Underwater, BubblesSoundAsDefinedAndEndInSilence) {
    for (const float rate : {48000.0f, 22050.0f}) {
        BubbleBank bank(rate);
        bank.spawn({.delay_samples = 10, .level = 1.0f, .bubbles = 1.0f});
        bank.spawn({.delay_samples = 0,
                    .level = 0.5f,
                    .lowest_hz = 500.0f,
                    .highest_hz = 1200.0f,
                    .bubbles = 0.8f});
        ASSERT_EQ(bank.active_count(), 2u);
        const BubbleVoice first = bank.voices()[0];
        const BubbleVoice second = bank.voices()[1];
        EXPECT_NEAR(second.amplitude, 0.5f * 0.8f * 0.63095737f, 1e-7f);
        std::vector<double> expected = reference_bubble(first, bank.attack_samples(), rate);
        const std::vector<double> other = reference_bubble(second, bank.attack_samples(), rate);
        expected.resize(std::max(expected.size(), other.size()), 0.0);
        for (std::size_t n = 0; n < other.size(); ++n) {
            expected[n] += other[n];
        }
        std::vector<double> out;
        while (bank.active_count() > 0) {
            out.push_back(bank.next_sample());
        }
        ASSERT_EQ(out.size(), expected.size()) << rate;
        double worst = 0.0;
        for (std::size_t n = 0; n < out.size(); ++n) {
            worst = std::max(worst, std::fabs(out[n] - expected[n]));
        }
        EXPECT_LT(worst, 1e-9) << rate;
        EXPECT_EQ(bank.next_sample(), 0.0);
    }
}

TEST(Underwater, SilenceInGivesSilenceOut) {
    for (const float bubbles : {0.0f, 1.0f}) {
        UnderwaterEffect effect = prepared(1.0f, bubbles, 1.0f);
        std::vector<float> out(5 * 48000, 0.0f);
        render(effect, out, 128);
        EXPECT_EQ(peak(out), 0.0f) << bubbles;
        EXPECT_EQ(effect.core().bubbles.active_count(), 0u);
    }
}

TEST(Underwater, ResetBringsBackTheSameBubbles) {
    const std::vector<float> input = talking(6.0);
    UnderwaterEffect fresh = prepared(0.6f, 1.0f, 0.5f);
    UnderwaterEffect used = prepared(0.6f, 1.0f, 0.5f);
    std::vector<float> first = talking(3.0);
    const SpawnLog before = run_logging_spawns(used, first);
    ASSERT_GT(before.positions.size(), 10u);  // bubbles were flying
    used.reset();

    std::vector<float> expected = input;
    std::vector<float> again = input;
    const SpawnLog fresh_log = run_logging_spawns(fresh, expected);
    const SpawnLog again_log = run_logging_spawns(used, again);
    EXPECT_EQ(fresh_log.positions, again_log.positions);
    EXPECT_GT(fresh_log.positions.size(), 10u);
    EXPECT_EQ(expected, again);
}

TEST(Underwater, ProcessingWithBubblesFlyingNeverAllocates) {
    UnderwaterEffect effect = prepared(0.6f, 1.0f, 1.0f);
    std::vector<float> input = talking(6.0);
    {
        qm::testing::AllocationScope scope;
        effect.set_param(0, 0.2f);
        effect.set_param(2, 0.1f);
        render(effect, input, 128);
        for (int i = 0; i < 30; ++i) {
            effect.spawn_bubble(0, 1.0f, 150.0f, 900.0f);
        }
        render(effect, std::span(input).first(4800), 128, input.size());
        effect.reset();
        EXPECT_EQ(scope.counts().allocations, 0u);
        EXPECT_EQ(scope.counts().frees, 0u);
    }
}

TEST(Underwater, SettingsAndLiveParameters) {
    struct Case {
        const char* params;
        float depth, bubbles, gurgle;
    };
    const Case cases[] = {{"{}", 0.6f, 0.5f, 0.5f},
                          {R"({"depth": 2, "bubbles": -1, "gurgle": 0.25})", 1.0f, 0.0f, 0.25f},
                          {R"({"depth": "deep", "bubbles": null})", 0.6f, 0.5f, 0.5f}};
    for (const Case& c : cases) {
        const UnderwaterEffect effect = UnderwaterEffect::from_settings(settings(c.params));
        EXPECT_EQ(effect.depth_target(), c.depth) << c.params;
        EXPECT_EQ(effect.bubbles(), c.bubbles) << c.params;
        EXPECT_EQ(effect.gurgle_target(), c.gurgle) << c.params;
    }
    const UnderwaterEffect nan(std::numeric_limits<float>::quiet_NaN(), 0.2f, 0.3f);
    EXPECT_EQ(nan.depth_target(), 0.6f);

    UnderwaterEffect effect = prepared(0.6f, 0.5f, 0.5f);
    effect.set_param(1, 2.0f);
    effect.set_param(0, -3.0f);
    effect.set_param(2, std::numeric_limits<float>::quiet_NaN());
    effect.set_param(3, 0.0f);
    EXPECT_EQ(effect.bubbles(), 1.0f);
    EXPECT_EQ(effect.depth_target(), 0.0f);
    EXPECT_EQ(effect.gurgle_target(), 0.5f);

    const EffectFactory* factory = builtin_registry().find("underwater");
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->param_values(settings(R"({"depth": 0.2, "bubbles": 0.9})")),
              (ParamValues{{0, 0.2f}, {1, 0.9f}, {2, 0.5f}}));
    EXPECT_FALSE(factory->needs_rebuild(settings(R"({"depth": 0.2})"), settings("{}")));
}

}  // namespace
}  // namespace qm::effects::bench
