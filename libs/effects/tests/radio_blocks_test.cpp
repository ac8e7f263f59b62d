#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/pink_noise.hpp>
#include <quillmarsh/dsp/xorshift.hpp>

#include "radio/biquad_chain.hpp"
#include "radio/feedback_howl.hpp"
#include "radio/megaphone_chain.hpp"
#include "radio/radio_static.hpp"
#include "spectrum.hpp"

namespace qm::effects {
namespace {

constexpr float kRate = 48000.0f;

TEST(BiquadChain, KeepsAtMostEightSectionsAndAnEmptyChainPassesThrough) {
    const BiquadChain empty = BiquadChain::from_sections({}, kRate);
    BiquadChain copy = empty;
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_EQ(empty.impulse_peak(100), 0u);
    EXPECT_EQ(empty.impulse_peak(0), 0u);
    for (const float x : {0.25f, -1.0f, 3.5f}) {
        EXPECT_EQ(copy.process(0, x), x);
    }

    std::vector<dsp::RampedBiquad> ten;
    for (int i = 0; i < 10; ++i) {
        ten.emplace_back(kRate, dsp::BiquadShape{.kind = dsp::BiquadKind::LowPass,
                                                 .freq_hz = 1000.0f + 100.0f * i});
    }
    const BiquadChain eight = BiquadChain::from_sections(ten, kRate);
    ASSERT_EQ(eight.count(), 8u);
    EXPECT_EQ(eight.sections()[7].freq_hz.target, 1700.0f);
    // Eight low-passes delay the peak of an impulse by several samples.
    EXPECT_GT(eight.impulse_peak(480), 3u);
}

// Averaged Hann-windowed spectra of consecutive blocks; the density in dB at `hz`, from the
// bins within an eighth of an octave either side.
struct AveragedSpectrum {
    static constexpr std::size_t kSize = 8192;
    std::vector<double> power = std::vector<double>(kSize / 2 + 1, 0.0);

    template <class Source>
    void add_blocks(Source&& next, int blocks) {
        std::vector<float> block(kSize);
        for (int b = 0; b < blocks; ++b) {
            for (float& x : block) {
                x = next();
            }
            const std::vector<double> magnitude = bench::magnitude_spectrum(block);
            for (std::size_t k = 0; k < power.size(); ++k) {
                power[k] += magnitude[k] * magnitude[k];
            }
        }
    }
    double density_db(double hz) const {
        const auto bin = [](double f) {
            return static_cast<std::size_t>(std::lround(f * kSize / kRate));
        };
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t k = bin(hz * std::pow(2.0, -0.125)); k <= bin(hz * std::pow(2.0, 0.125));
             ++k) {
            sum += power[k];
            ++count;
        }
        return 10.0 * std::log10(sum / static_cast<double>(count));
    }
};

TEST(PinkNoise, FallsThreeDecibelsPerOctaveAcrossTheVoiceBand) {
    dsp::PinkNoise pink(0x51a71c01);
    AveragedSpectrum spectrum;
    spectrum.add_blocks([&] { return pink.next_sample(); }, 160);
    // Least-squares slope of the density over log2(f), at quarter-octave steps 100 Hz..10 kHz.
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int n = 0;
    for (double octave = 0.0; octave <= std::log2(100.0) + 1e-9; octave += 0.25, ++n) {
        const double y = spectrum.density_db(100.0 * std::pow(2.0, octave));
        sx += octave;
        sy += y;
        sxx += octave * octave;
        sxy += octave * y;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    EXPECT_NEAR(slope, -3.0, 0.2);

    // Restarting repeats the sequence.
    dsp::PinkNoise a(7);
    dsp::PinkNoise b(7);
    for (int i = 0; i < 1000; ++i) {
        a.next_sample();
    }
    a.reset();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(a.next_sample(), b.next_sample()) << i;
    }
}

TEST(RadioStatic, IsBandLimitedAtUnitLevelAndRestartsItsSequence) {
    RadioStatic noise = build_radio_chain(kRate);
    ASSERT_EQ(noise.chain().count(), 6u);
    std::vector<float> first(48000);
    double sum = 0.0;
    for (float& x : first) {
        x = noise.next_sample();
        sum += static_cast<double>(x) * x;
    }
    // The gain was measured over this very second.
    EXPECT_NEAR(std::sqrt(sum / 48000.0), 1.0, 1e-4);
    noise.restart();
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(noise.next_sample(), first[i]) << i;
    }

    AveragedSpectrum spectrum;
    spectrum.add_blocks([&] { return noise.next_sample(); }, 24);
    const double band = spectrum.density_db(1000.0);
    EXPECT_LT(spectrum.density_db(100.0), band - 12.0);
    EXPECT_LT(spectrum.density_db(8000.0), band - 30.0);
}

TEST(StreetEcho, TapsSitAtTheirDelaysWithTheirGains) {
    StreetEcho echo(kRate);
    const std::array<std::uint32_t, 4> expected = {1104, 1968, 3216, 4656};
    EXPECT_EQ(echo.taps(), expected);

    // The echoes of an impulse are the band filter's response to four scaled impulses.
    BiquadChain band = make_chain(kRate, {butterworth(dsp::BiquadKind::HighPass, 500.0f, 2),
                                          butterworth(dsp::BiquadKind::LowPass, 3000.0f, 2)});
    const float gains[] = {0.15849f, 0.22387f, 0.1f, 0.050119f};
    for (std::uint64_t i = 0; i < 6000; ++i) {
        float taps = 0.0f;
        for (std::size_t k = 0; k < 4; ++k) {
            taps += i == expected[k] ? gains[k] : 0.0f;
        }
        const float want = band.process(i, taps);
        ASSERT_NEAR(echo.process(i, i == 0 ? 1.0f : 0.0f), want, 1e-7f) << i;
    }
}

// The scheduler's draws, replayed from its seed.
struct Draws {
    dsp::XorShift32 generator{0x7a110007};
    float next() { return static_cast<float>(generator.next_u32() >> 8) * 0x1p-24f; }
};

// 0.5 s of silence, then a steady loud tone for 12 s.
float scripted_input(std::uint64_t i) {
    if (i < 24000) {
        return 0.0f;
    }
    return 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 600.0 * i / kRate));
}

TEST(FeedbackHowl, APhraseSetsTheDueTimeAndUnbrokenTalkBringsADuckingHowl) {
    for (const float feedback : {1.0f, 0.0f}) {
        FeedbackHowl howl(kRate);
        Draws draws;
        std::optional<std::uint64_t> phrase_at;
        std::optional<std::uint64_t> trigger_at;
        std::optional<HowlSpec> played;
        std::optional<std::uint64_t> played_from;
        std::uint64_t played_until = 0;
        std::optional<std::uint64_t> first_due;
        std::optional<std::uint64_t> second_due;
        bool first_coin = false;
        bool second_coin = false;
        double howl_energy = 0.0;
        for (std::uint64_t i = 0; i < 12 * 48000; ++i) {
            const auto due_before = howl.due();
            const float h = howl.process(i, scripted_input(i), feedback);
            howl_energy += static_cast<double>(h) * h;
            if (!due_before && howl.due()) {
                phrase_at = i;
                first_due = howl.due();
                first_coin = howl.coin();
            } else if (due_before && howl.due() != due_before && !trigger_at) {
                trigger_at = i;
                second_due = howl.due();
                second_coin = howl.coin();
            }
            if (howl.active() && !played) {
                played = howl.active();
                played_from = i;
            }
            if (played && !played_until && !howl.active()) {
                played_until = i;
            }
        }
        ASSERT_TRUE(phrase_at && trigger_at) << feedback;

        // The phrase start draws the due time (1.5..4.5 s, weighted toward the short end) and
        // the coin.
        const float u1 = draws.next();
        const float u2 = draws.next();
        EXPECT_EQ(*first_due,
                  *phrase_at + static_cast<std::uint64_t>(72000.0f + 144000.0f * u1 * u1));
        EXPECT_EQ(first_coin, u2 >= 0.5f);
        // The speaker never stops, so whatever the coin the trigger is 2 s of talk past due.
        EXPECT_GE(*trigger_at, *first_due + 6000 * 16 - 16);
        EXPECT_LE(*trigger_at, *first_due + 6000 * 16 + 16);
        float d[9];
        for (float& v : d) {
            v = draws.next();
        }
        const auto offset = static_cast<std::uint64_t>(480.0f + d[2] * 1920.0f);
        // The trigger draws the next due time after its start offset, and a new coin.
        EXPECT_EQ(*second_due, *trigger_at + offset +
                                   static_cast<std::uint64_t>(72000.0f + 144000.0f * d[7] * d[7]));
        EXPECT_EQ(second_coin, d[8] >= 0.5f);

        if (feedback == 0.0f) {
            EXPECT_FALSE(played) << "no feedback, no howl";
            EXPECT_EQ(howl_energy, 0.0);
            continue;
        }
        ASSERT_TRUE(played && played_from);
        EXPECT_TRUE(played->ducks);
        EXPECT_FALSE(played->at_end);
        EXPECT_EQ(*played_from, *trigger_at + offset);
        EXPECT_EQ(played->start, *trigger_at + offset);
        EXPECT_NEAR(played->level, 0.0079432823f, 1e-7f);
        EXPECT_NEAR(played->tone_hz, 1500.0f * (1.0f + 0.04f * (2.0f * d[4] - 1.0f)), 1e-3f);
        // The speaker is loud, so the howl ducks 60 dB in 300 ms and ends well before its length.
        ASSERT_GT(played_until, *played_from);
        const std::uint64_t heard = played_until - *played_from;
        EXPECT_LE(heard, std::min<std::uint64_t>(played->length_samples, 14401));
        EXPECT_GT(howl_energy, 0.0);
    }
}

TEST(FeedbackHowl, TheEndOfATalkBringsAnEndHowlWhenTheCoinSaysSo) {
    // Short bursts of talk; each stop after a due time with the coin up gives an end howl.
    FeedbackHowl howl(kRate);
    bool end_howl = false;
    for (std::uint64_t i = 0; i < 20 * 48000; ++i) {
        const bool talking = (i / 24000) % 3 != 0;  // 1 s on, 0.5 s off
        const float x = talking ? scripted_input(i + 24000) : 0.0f;
        const bool coin = howl.coin();
        const bool due_now = howl.due() && *howl.due() <= i;
        const bool was_playing = howl.active().has_value();
        howl.process(i, x, 1.0f);
        // An end howl starts at once, at the control step that ends the talk.
        if (const auto& active = howl.active(); active && !was_playing && active->at_end) {
            end_howl = true;
            EXPECT_TRUE(coin && due_now && !talking) << i;
            EXPECT_EQ(active->start, i);
            EXPECT_EQ(i % 16, 0u);
            EXPECT_EQ(active->attack_fraction, 0.8f);
            EXPECT_NEAR(active->level, 0.0056234132f, 1e-7f);
            EXPECT_GE(active->length_samples, 19200u);
            EXPECT_LE(active->length_samples, 33600u);
        }
    }
    EXPECT_TRUE(end_howl);
}

}  // namespace
}  // namespace qm::effects
