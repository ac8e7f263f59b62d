#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/phrase_detector.hpp>
#include <quillmarsh/dsp/speech_gate.hpp>
#include <quillmarsh/dsp/xorshift.hpp>

namespace {

using namespace qm::dsp;

constexpr double kDetectorRate = 48000.0;

// A test signal built from segments of a 1 kHz tone (or silence) over quiet noise.
class Script {
  public:
    Script& tone(double seconds, double dbfs) {
        const auto n = static_cast<std::size_t>(seconds * kDetectorRate);
        const double amplitude = dbfs <= -200.0 ? 0.0 : std::pow(10.0, dbfs / 20.0);
        for (std::size_t i = 0; i < n; ++i, ++t_) {
            const double noise = noise_level_ * noise_.next_sample();
            samples_.push_back(static_cast<float>(
                amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * t_ / kDetectorRate) +
                noise));
        }
        return *this;
    }
    Script& silence(double seconds) { return tone(seconds, -300.0); }
    Script& with_noise(double dbfs) {
        noise_level_ = std::pow(10.0, dbfs / 20.0);
        return *this;
    }
    const std::vector<float>& samples() const { return samples_; }

  private:
    std::vector<float> samples_;
    XorShift32 noise_{12345};
    double noise_level_ = 0.0;
    std::size_t t_ = 0;
};

struct Event {
    std::size_t at;
    bool opened, onset, closed;
};

std::vector<Event> run(PhraseDetector& detector, const std::vector<float>& samples) {
    std::vector<Event> events;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const PhraseEvents e = detector.process(static_cast<std::uint32_t>(i), samples[i]);
        if (e.opened || e.onset || e.closed) {
            events.push_back({i, e.opened, e.onset, e.closed});
        }
    }
    return events;
}

std::vector<Event> run(SpeechGate& gate, const std::vector<float>& samples) {
    std::vector<Event> events;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const GateEvents e = gate.process(i, samples[i]);
        if (e.opened || e.closed) {
            events.push_back({i, e.opened, false, e.closed});
        }
    }
    return events;
}

TEST(PhraseDetector, SizesFromTheRateAndStaysQuietInSilence) {
    PhraseDetector detector(48000.0f);
    EXPECT_EQ(detector.history_size(), 90u);
    EXPECT_EQ(detector.blocks_per_slot(), 1500u);
    EXPECT_EQ(detector.hold(), 12000u);
    EXPECT_EQ(SpeechGate(48000.0f).hold(), 14400u);
    EXPECT_EQ(PhraseDetector(std::numeric_limits<float>::quiet_NaN()).hold(), 12000u);

    std::vector<float> silence(96000, 0.0f);
    silence[50000] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(run(detector, silence).empty());
    EXPECT_EQ(detector.level_db(), -120.0f);
}

TEST(PhraseDetector, ReportsOpeningOnsetsAndClosing) {
    PhraseDetector detector(48000.0f);
    const Script script = Script()
                              .with_noise(-70.0)
                              .silence(1.0)
                              .tone(0.15, -20.0)  // syllable 1: opens the phrase
                              .tone(0.08, -38.0)  // a dip, still inside the phrase
                              .tone(0.15, -20.0)  // syllable 2: a fresh onset
                              .silence(1.0);
    const auto events = run(detector, script.samples());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].opened && events[0].onset && !events[0].closed);
    EXPECT_NEAR(events[0].at, 48000, 160);
    EXPECT_TRUE(!events[1].opened && events[1].onset);
    EXPECT_GE(events[1].at, 48000u + 11040);
    EXPECT_LE(events[1].at, 48000u + 11040 + 1440);  // within 30 ms of the rise
    EXPECT_TRUE(events[2].closed);
    // Closed 250 ms after the level fell below the closing level, which the 80 ms fall from
    // -20 dBFS reaches in under 350 ms.
    const std::size_t tone_end = 48000 + 18240;
    EXPECT_GE(events[2].at, tone_end + 12000);
    EXPECT_LE(events[2].at, tone_end + 12000 + 16800);
    EXPECT_FALSE(detector.is_open());
}

TEST(PhraseDetector, ReArmsForAFreshOnsetOnlyAfterADropOfThreeDecibels) {
    // A phrase at -20 dBFS sinks by `drop` and then rises 7 dB: that rise is a fresh onset only if
    // the sag re-armed the detector, that is if the level fell at least 3 dB below its peak.
    for (const double drop : {2.95, 3.05}) {
        SCOPED_TRACE(drop);
        PhraseDetector detector(48000.0f);
        const auto events = run(detector, Script()
                                              .silence(0.2)
                                              .tone(0.4, -20.0)
                                              .tone(0.4, -20.0 - drop)
                                              .tone(0.3, -13.0 - drop)
                                              .samples());
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(events[0].opened);
        std::size_t later_onsets = 0;
        for (std::size_t i = 1; i < events.size(); ++i) {
            later_onsets += events[i].onset ? 1 : 0;
            EXPECT_GE(events[i].at, 48000u) << "only the rise may be an onset";
        }
        EXPECT_EQ(later_onsets, drop >= 3.0 ? 1u : 0u);
    }
}

TEST(PhraseDetector, IgnoresItsWarmUpAgainAfterReset) {
    const Script burst = Script().tone(0.08, -20.0).silence(0.5);
    PhraseDetector detector(48000.0f);
    EXPECT_TRUE(run(detector, burst.samples()).empty());  // inside the first 100 ms
    const auto later = run(detector, burst.samples());
    ASSERT_FALSE(later.empty());
    EXPECT_TRUE(later[0].opened);

    detector.reset();
    EXPECT_FALSE(detector.is_open());
    EXPECT_EQ(detector.level_db(), -120.0f);
    EXPECT_EQ(detector.floor_db(), -120.0f);
    EXPECT_TRUE(run(detector, burst.samples()).empty());
}

TEST(SpeechGate, RestartsItsFloorOnceMoreAt100Ms) {
    // Silence, then steady noise from `quiet_until` on. The floor restarts from the current level
    // at 100 ms, forgetting the silence before it: if the noise had settled by then, the floor is
    // the noise's level; if the silence lasted until just before the restart, the floor keeps it.
    struct Case {
        double quiet_until_s;
        bool floor_remembers_silence;
    };
    for (const Case c : {Case{0.095, false}, Case{0.1, true}}) {
        SCOPED_TRACE(c.quiet_until_s);
        SpeechGate gate(48000.0f);
        run(gate, Script().silence(c.quiet_until_s).with_noise(-40.0).silence(1.1).samples());
        ASSERT_TRUE(gate.is_settled());
        if (c.floor_remembers_silence) {
            EXPECT_LT(gate.floor_db(), -80.0f);
        } else {
            EXPECT_GT(gate.floor_db(), -55.0f);  // the noise reads about -49 dB
        }
    }
}

TEST(SpeechGate, OpensAtMinus44DbfsWhileSettling) {
    for (double level : {-40.0, -50.0}) {
        SpeechGate gate(48000.0f);
        const auto events = run(gate, Script().silence(0.2).tone(0.3, level).samples());
        EXPECT_EQ(!events.empty() && events[0].opened, level > -44.0) << level;
        EXPECT_FALSE(gate.is_settled());
    }
}

TEST(SpeechGate, ClosesAfter300MsAndHoldsOff60MsBeforeReopening) {
    SpeechGate gate(48000.0f);
    Script script = Script().with_noise(-75.0).silence(1.2).tone(0.3, -20.0).silence(0.6);
    auto events = run(gate, script.samples());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].opened);
    EXPECT_NEAR(events[0].at, 57600, 100);
    EXPECT_TRUE(events[1].closed);
    // 300 ms after the 40 ms fall from -20 dBFS crossed the closing level.
    const std::size_t tone_end = 57600 + 14400;
    EXPECT_GE(events[1].at, tone_end + 14400);
    EXPECT_LE(events[1].at, tone_end + 14400 + 9600);

    // A burst right after the close does not reopen the gate; one after 60 ms does.
    SpeechGate fresh(48000.0f);
    const Script closing = Script().with_noise(-75.0).silence(1.2).tone(0.3, -20.0).silence(0.6);
    const auto closing_events = run(fresh, closing.samples());
    ASSERT_TRUE(closing_events.back().closed);
    const auto closed_at = closing_events.back().at;
    std::vector<float> tail = closing.samples();
    tail.resize(closed_at + 1);
    std::size_t position = 0;
    SpeechGate replay(48000.0f);
    for (; position < tail.size(); ++position) {
        replay.process(position, tail[position]);
    }
    ASSERT_FALSE(replay.is_open());
    bool reopened_early = false;
    for (std::size_t i = 0; i < 2880 - 32; ++i, ++position) {  // inside the 60 ms gap
        const float x = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 48.0));
        reopened_early |= replay.process(position, x).opened;
    }
    EXPECT_FALSE(reopened_early);
    bool reopened = false;
    for (std::size_t i = 0; i < 480; ++i, ++position) {
        const float x = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 48.0));
        reopened |= replay.process(position, x).opened;
    }
    EXPECT_TRUE(reopened);
}

TEST(SpeechGate, ResetAllowsAnImmediateOpening) {
    SpeechGate gate(48000.0f);
    run(gate, Script().silence(1.2).tone(0.3, -20.0).silence(0.5).samples());
    gate.reset();
    EXPECT_FALSE(gate.is_open());
    EXPECT_FALSE(gate.is_settled());
    EXPECT_EQ(gate.floor_db(), -120.0f);
    const auto events = run(gate, Script().tone(0.1, -20.0).samples());
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events[0].opened);
    EXPECT_LE(events[0].at, 752u);  // the first control points after the 15 ms start-up
}

}  // namespace
