// The voicing thresholds from both sides.

#include <gtest/gtest.h>

#include <quillmarsh/effects/baby/voicing_rules.hpp>

namespace {

using namespace qm::effects::baby;

const WorldAnalyzerConfig kConfig{};

// A clean continuing frame of an established run: no miss.
VoicedFrameFacts steady() {
    return {.low_snr_db = 20.0,
            .speech_like = true,
            .periodic = true,
            .periodicity = 0.9,
            .drop = false,
            .strong = false,
            .run_ms = 100.0,
            .established = true,
            .recently_established = true,
            .good_frame_age_ms = 0.0,
            .near_peak = true};
}

TEST(BabyVoicingRules, ContinuingFramesMissOnlyPastTheirThresholds) {
    struct Case {
        const char* name;
        VoicedFrameFacts frame;
        bool miss;
    };
    const auto with = [](auto change) {
        VoicedFrameFacts frame = steady();
        change(frame);
        return frame;
    };
    const Case cases[] = {
        {"steady", steady(), false},
        {"a drop", with([](auto& f) { f.drop = true; }), true},
        {"a strong drop", with([](auto& f) { f.drop = f.strong = true; }), false},
        {"SNR 6 dB", with([](auto& f) { f.low_snr_db = 6.0; }), false},
        {"SNR 5.99 dB", with([](auto& f) { f.low_snr_db = 5.99; }), true},
        // Established, speech-like, from 40 ms: aperiodic frames need a good frame within
        // 60 ms and a level near the peak.
        {"aperiodic at 40 ms, good 60 ms ago", with([](auto& f) {
             f.periodic = false;
             f.run_ms = 40.0;
             f.good_frame_age_ms = 60.0;
         }),
         false},
        {"aperiodic at 40 ms, good 65 ms ago", with([](auto& f) {
             f.periodic = false;
             f.run_ms = 40.0;
             f.good_frame_age_ms = 65.0;
         }),
         true},
        {"aperiodic at 40 ms, below the peak", with([](auto& f) {
             f.periodic = false;
             f.run_ms = 40.0;
             f.near_peak = false;
         }),
         true},
        {"aperiodic at 35 ms", with([](auto& f) {
             f.periodic = false;
             f.run_ms = 35.0;
             f.good_frame_age_ms = 500.0;
         }),
         false},
        {"established, not speech-like, periodic", with([](auto& f) { f.speech_like = false; }),
         false},
        {"established, not speech-like, aperiodic", with([](auto& f) {
             f.speech_like = false;
             f.periodic = false;
         }),
         true},
        // Not established, shortly after an established run, speech-like.
        {"young re-run at 30 ms, periodicity 0.45", with([](auto& f) {
             f.established = false;
             f.run_ms = 30.0;
             f.periodicity = 0.45;
         }),
         false},
        {"young re-run at 30 ms, periodicity 0.44", with([](auto& f) {
             f.established = false;
             f.run_ms = 30.0;
             f.periodicity = 0.44;
         }),
         true},
        {"re-run at 145 ms", with([](auto& f) {
             f.established = false;
             f.run_ms = 145.0;
         }),
         false},
        {"re-run at 150 ms", with([](auto& f) {
             f.established = false;
             f.run_ms = 150.0;
         }),
         true},
        {"re-run at 25 ms, aperiodic, periodicity 0.45", with([](auto& f) {
             f.established = false;
             f.run_ms = 25.0;
             f.periodic = false;
             f.periodicity = 0.45;
         }),
         false},
        {"re-run at 25 ms, aperiodic, periodicity 0.44", with([](auto& f) {
             f.established = false;
             f.run_ms = 25.0;
             f.periodic = false;
             f.periodicity = 0.44;
         }),
         true},
        // Any other unestablished run lives on periodicity for 30 ms only.
        {"new run at 25 ms, periodic", with([](auto& f) {
             f.established = false;
             f.recently_established = false;
             f.run_ms = 25.0;
         }),
         false},
        {"new run at 30 ms, periodic", with([](auto& f) {
             f.established = false;
             f.recently_established = false;
             f.run_ms = 30.0;
         }),
         true},
        {"new run at 25 ms, aperiodic", with([](auto& f) {
             f.established = false;
             f.recently_established = false;
             f.run_ms = 25.0;
             f.periodic = false;
         }),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_voicing_miss(c.frame, kConfig), c.miss);
    }
}

OnsetFacts fresh_onset() {
    return {.f0_hz = 120.0,
            .periodicity = 0.8,
            .end_periodicity = 0.8,
            .low_snr_db = 15.0,
            .rise_db = 0.0,
            .speech_like = true,
            .resume = false};
}

TEST(BabyVoicingRules, OnsetsNeedEveryConditionAtItsThreshold) {
    struct Case {
        const char* name;
        OnsetFacts frame;
        bool onset;
    };
    const auto with = [](auto change) {
        OnsetFacts frame = fresh_onset();
        change(frame);
        return frame;
    };
    const Case cases[] = {
        {"fresh", fresh_onset(), true},
        {"f0 65 Hz", with([](auto& f) { f.f0_hz = 65.0; }), true},
        {"f0 64.9 Hz", with([](auto& f) { f.f0_hz = 64.9; }), false},
        {"rise -9 dB", with([](auto& f) { f.rise_db = -9.0; }), true},
        {"rise -9.1 dB", with([](auto& f) { f.rise_db = -9.1; }), false},
        {"not speech-like", with([](auto& f) { f.speech_like = false; }), false},
        {"fresh SNR 9 dB", with([](auto& f) { f.low_snr_db = 9.0; }), true},
        {"fresh SNR 8.9 dB", with([](auto& f) { f.low_snr_db = 8.9; }), false},
        {"fresh, periodicity 0.75", with([](auto& f) { f.periodicity = 0.75; }), true},
        {"fresh, periodicity 0.74", with([](auto& f) { f.periodicity = 0.74; }), false},
        {"fresh, end periodicity 0.74", with([](auto& f) { f.end_periodicity = 0.74; }), false},
        {"fresh at 20 dB, periodicity 0.68", with([](auto& f) {
             f.low_snr_db = 20.0;
             f.periodicity = 0.68;
         }),
         true},
        {"fresh at 19.9 dB, periodicity 0.68", with([](auto& f) {
             f.low_snr_db = 19.9;
             f.periodicity = 0.68;
         }),
         false},
        {"fresh at 20 dB, periodicity 0.67", with([](auto& f) {
             f.low_snr_db = 20.0;
             f.periodicity = 0.67;
         }),
         false},
        {"resume SNR 6 dB", with([](auto& f) {
             f.resume = true;
             f.low_snr_db = 6.0;
         }),
         true},
        {"resume SNR 5.9 dB", with([](auto& f) {
             f.resume = true;
             f.low_snr_db = 5.9;
         }),
         false},
        {"resume, best periodicity 0.7", with([](auto& f) {
             f.resume = true;
             f.periodicity = 0.5;
             f.end_periodicity = 0.7;
         }),
         true},
        {"resume, best periodicity 0.69", with([](auto& f) {
             f.resume = true;
             f.periodicity = 0.5;
             f.end_periodicity = 0.69;
         }),
         false},
        {"resume, periodicity 0.45", with([](auto& f) {
             f.resume = true;
             f.periodicity = 0.45;
             f.end_periodicity = 0.9;
         }),
         true},
        {"resume, periodicity 0.44", with([](auto& f) {
             f.resume = true;
             f.periodicity = 0.44;
             f.end_periodicity = 0.9;
         }),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_voicing_onset(c.frame, kConfig), c.onset);
    }
}

TEST(BabyVoicingRules, OctaveToleranceWidensOnlyForClearRecentSpeech) {
    struct Case {
        bool recent;
        double low_snr_db;
        bool speech_like;
        double tolerance_st;
    };
    const Case cases[] = {
        {true, 12.0, true, 6.0},  {true, 11.9, true, 3.0},  {true, 30.0, false, 3.0},
        {false, 30.0, true, 9.0}, {false, 0.0, false, 9.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.low_snr_db);
        EXPECT_EQ(octave_tolerance_st(c.recent, c.low_snr_db, c.speech_like, kConfig),
                  c.tolerance_st);
    }
}

}  // namespace
