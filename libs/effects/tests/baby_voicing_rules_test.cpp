// The voicing thresholds from both sides.

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "baby/voicing_rules.hpp"

namespace {

using namespace qm::effects::baby;

// Pins the decisions of the voicing rules at their thresholds, often with one value on the limit
// and one just past it. Many tables start from a frame that passes and alter the few facts a case
// is about, so a failure points to the threshold that moved, and SCOPED_TRACE adds the case to the
// message. Rules that ask for correlations get small subclasses with fixed answers. The tests
// share this default configuration, so changing a default there can change the results expected
// here. The instability and establishment tests feed several frames to one object, where the order
// of the steps matters.
const WorldAnalyzerConfig kConfig{};

// A clean continuing frame of an established run: no miss.
VoicedFrameFacts steady() {
    // The base frame lies well inside the limits tried below: 20 dB against an SNR limit of 6 dB,
    // and a 100 ms run against the 40 ms from which aperiodic frames are judged more strictly.
    // Changing a value here changes each case that does not set that field itself, so a new value
    // must still pass all the limits.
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

// The limits are inclusive on the passing side for level and age: 6.0 dB and a good frame 60 ms
// ago are no miss, 5.99 dB and 65 ms are. Run times and ages move in 5 ms steps, the frame length,
// so 65 ms is the first value past 60 ms and 35 ms the last one before 40 ms.
TEST(BabyVoicingRules, ContinuingFramesMissOnlyPastTheirThresholds) {
    struct Case {
        const char* name;
        VoicedFrameFacts frame;
        bool miss;
    };
    // Takes a generic lambda and applies it to a fresh copy of the base frame, so no case sees the
    // changes of another. The lambda must take its argument by reference; by value it would edit a
    // temporary and the case would silently test the unchanged frame.
    const auto with = [](auto change) {
        VoicedFrameFacts frame = steady();
        change(frame);
        return frame;
    };
    // A drop alone ends the voicing, but strong periodicity overrides it, which is why the second
    // drop case sets both flags and expects no miss.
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
             // The good frame lies 500 ms back, far past the 60 ms limit, and the frame still
             // counts as no miss. That shows the age limit does not apply to a run of 35 ms; with
             // an age inside the limit the case would prove nothing about where the stricter check
             // begins.
             f.periodic = false;
             f.run_ms = 35.0;
             f.good_frame_age_ms = 500.0;
         }),
         false},
        {"established, not speech-like, periodic", with([](auto& f) { f.speech_like = false; }),
         false},
        {"established, not speech-like, aperiodic", with([](auto& f) {
             // Both facts are needed for this miss: the case before it clears speech_like alone
             // and passes, because a periodic frame carries the run without the speech balance.
             f.speech_like = false;
             f.periodic = false;
         }),
         true},
        // Not established, shortly after an established run, speech-like.
        {"young re-run at 30 ms, periodicity 0.45", with([](auto& f) {
             // From here the run itself is not established, but recently_established stays true
             // from the base frame. At 30 ms such a run is held to a periodicity of at least 0.45,
             // so 0.45 passes and 0.44 misses although periodic is still set.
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
             // The allowance for a re-run ends before 150 ms: 145 ms passes and 150 ms misses with
             // the same periodicity of 0.9. A run still unestablished by then is a miss however
             // periodic the frame is at that level.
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
             // Before 30 ms an aperiodic frame of a re-run is still carried by a periodicity of
             // 0.45. The aperiodic new run at 25 ms further down misses even with 0.9, so the
             // recent established run is what makes the difference.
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
             // Clearing recently_established as well takes away the gentler treatment of a re-run.
             // The limit is exclusive: 25 ms still passes and 30 ms, the next frame, is a miss.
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
    // A fresh onset at 15 dB lies between the two SNR limits of the table: above the 9 dB a fresh
    // onset needs, below the 20 dB from which a lower periodicity is accepted. Raising this SNR to
    // 20 dB would make the 0.74 cases pass, since 0.68 is then enough.
    return {.f0_hz = 120.0,
            .periodicity = 0.8,
            .end_periodicity = 0.8,
            .low_snr_db = 15.0,
            .rise_db = 0.0,
            .speech_like = true,
            .resume = false};
}

// An onset has to meet all its conditions together, so one failing fact is enough to expect false.
// Some limits hold for fresh and resumed onsets separately: a resumed one gets by with 6 dB
// instead of 9 dB, and its periodicities are judged by a different pair of limits.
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
             // These three cases fix the corner where the limits meet. At 20 dB a periodicity of
             // 0.68 is enough, at 19.9 dB the same 0.68 fails because 0.75 is required again, and
             // at 20 dB 0.67 is still too little.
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
             // For a resumed onset the larger of the two periodicities has to reach 0.7. With 0.5
             // at the centre and 0.7 at the end the best is 0.7 and passes; with 0.69 at the end
             // it fails. The centre value stays above 0.45 so that the separate lower limit does
             // not decide the case.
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
             // The end periodicity of 0.9 satisfies the best-of-two condition easily, which leaves
             // the lower limit on the centre value to decide: 0.45 passes, 0.44 does not. A good
             // end alone therefore cannot resume a run.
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

// Fixed answers for the correlations the octave rules may ask for.
class ScriptedMeasures final : public OctaveMeasures {
  public:
    // A default of 0.5 lies far below the base frame's periodicity of 0.95, so a correlation a
    // case does not mention cannot block a jump. near_folded ignores the frequency it is given, so
    // these tests check how its answer is used and not which frequency is asked for.
    double near_reference_value = 0.5;
    double end_near_reference_value = 0.5;
    double end_near_double_value = 0.5;
    double near_folded_value = 0.5;
    double near_reference() override { return near_reference_value; }
    double end_near_reference() override { return end_near_reference_value; }
    double end_near_double() override { return end_near_double_value; }
    double near_folded(double) override { return near_folded_value; }
};

OctaveFacts octave_up() {
    // An exact octave above the reference, 200 Hz over 100 Hz, in a 40 ms run. median_known is
    // false, so the median takes no part until a case sets it, and pending_frames of 1 is far
    // short of the 10 a persistent jump needs.
    return {.f0_hz = 200.0,
            .reference_hz = 100.0,
            .recent_reference = true,
            .periodic = true,
            .periodicity = 0.95,
            .end_periodicity = 0.95,
            .run_ms = 40.0,
            .median_known = false,
            .median_hz = 100.0,
            .pending_frames = 1};
}

// The jump must land within 0.7 semitones of twice or three times the reference. 200 Hz lowered by
// 0.69 semitones is about 192.2 Hz and passes, lowered by 0.71 it is about 192.0 Hz and fails. 330
// Hz is about 1.65 semitones above the twelfth at 300 Hz, so it fails too.
TEST(BabyVoicingRules, AYoungRunMayJumpAnOctaveOrATwelfth) {
    struct Case {
        const char* name;
        OctaveFacts frame;
        double near_reference;
        bool accepted;
    };
    const auto with = [](auto change) {
        OctaveFacts frame = octave_up();
        change(frame);
        return frame;
    };
    const Case cases[] = {
        {"octave up", octave_up(), 0.5, true},
        {"ratio 1.8", with([](auto& f) { f.f0_hz = 180.0; }), 0.5, false},
        {"ratio 1.81, 0.7 st from 2",
         with([](auto& f) { f.f0_hz = 200.0 * std::exp2(-0.69 / 12); }), 0.5, true},
        {"0.71 st from 2", with([](auto& f) { f.f0_hz = 200.0 * std::exp2(-0.71 / 12); }), 0.5,
         false},
        {"a twelfth", with([](auto& f) { f.f0_hz = 300.0; }), 0.5, true},
        {"ratio 3.3", with([](auto& f) { f.f0_hz = 330.0; }), 0.5, false},
        {"run 50 ms", with([](auto& f) { f.run_ms = 50.0; }), 0.5, true},
        {"run 55 ms: no periodicity reaches 2.0", with([](auto& f) { f.run_ms = 55.0; }), 0.5,
         false},
        {"periodicity 0.9", with([](auto& f) { f.periodicity = 0.9; }), 0.5, true},
        {"periodicity 0.89", with([](auto& f) { f.periodicity = 0.89; }), 0.5, false},
        {"2.2 × the median", with([](auto& f) {
             // Once the median is known, the new f0 may be at most 2.2 times it. 200 / 2.2 is
             // about 90.9 Hz and puts 200 Hz right on the limit; 199 / 2.2 is about 90.5 Hz, which
             // makes the ratio about 2.21 and rejects the jump.
             f.median_known = true;
             f.median_hz = 200.0 / 2.2;
         }),
         0.5, true},
        {"above 2.2 × the median", with([](auto& f) {
             f.median_known = true;
             f.median_hz = 199.0 / 2.2;
         }),
         0.5, false},
        {"reference 0.05 more periodic", octave_up(), 1.0, true},
        {"reference 0.06 more periodic", octave_up(), 1.01, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMeasures measures;
        // Replaces the one correlation the young-run table varies. The frame's periodicity is
        // 0.95, so a value of 1.0 near the reference is 0.05 better and still tolerated, while
        // 1.01 is 0.06 better and keeps the old octave.
        measures.near_reference_value = c.near_reference;
        EXPECT_EQ(is_young_octave_jump(c.frame, measures, kConfig), c.accepted);
    }
}

// The expected number tells which rule took the jump, not just whether it was taken: 2 is
// confirmation at the end of the window, 3 persistence, 4 a jump from an old reference, and 5 a
// rejection. Checking the number catches a frame that is accepted for the wrong reason.
TEST(BabyVoicingRules, JumpsBeyondTheToleranceAreConfirmedFoldedPersistentOrRejected) {
    // A recent reference, a 5-semitone jump up: rule 2 looks at the end of the window.
    const auto jump_up = [] {
        // Five semitones above 100 Hz is about 133.5 Hz, past the 3-semitone tolerance but nowhere
        // near an octave. The 500 ms run is also far beyond the 50 ms in which a young run may
        // jump an octave, so that allowance cannot answer in place of the rule a case is about.
        OctaveFacts frame = octave_up();
        frame.f0_hz = 100.0 * std::exp2(5.0 / 12.0);
        frame.run_ms = 500.0;
        return frame;
    };
    struct Case {
        const char* name;
        OctaveFacts frame;
        ScriptedMeasures measures;
        std::uint32_t rule;
    };
    const auto frame_with = [&](auto change) {
        OctaveFacts frame = jump_up();
        change(frame);
        return frame;
    };
    const auto measures_with = [](auto change) {
        ScriptedMeasures measures;
        change(measures);
        return measures;
    };
    const ScriptedMeasures plain;
    const Case cases[] = {
        {"confirmed at the end", jump_up(), plain, 2},
        {"end periodicity 0.85", frame_with([](auto& f) { f.end_periodicity = 0.85; }),
         measures_with([](auto& m) {
             // With an end periodicity of 0.85 the value near the reference must come down too,
             // since it has to lie 0.1 below. 0.75 puts this case on both limits at once.
             m.end_near_reference_value = 0.75;
             m.end_near_double_value = 0.0;
         }),
         2},
        {"end periodicity 0.84", frame_with([](auto& f) { f.end_periodicity = 0.84; }),
         measures_with([](auto& m) {
             // Both competing correlations are 0.0, so the margins against them are as wide as
             // they can sensibly be. What rejects the jump is the end periodicity of 0.84 alone.
             m.end_near_reference_value = 0.0;
             m.end_near_double_value = 0.0;
         }),
         5},
        {"reference 0.1 below at the end", jump_up(),
         measures_with([](auto& m) { m.end_near_reference_value = 0.85; }), 2},
        {"reference 0.09 below at the end", jump_up(),
         measures_with([](auto& m) { m.end_near_reference_value = 0.86; }), 5},
        {"double f0 0.05 below at the end", jump_up(),
         measures_with([](auto& m) { m.end_near_double_value = 0.8999; }), 2},
        {"double f0 as periodic at the end", jump_up(),
         measures_with([](auto& m) { m.end_near_double_value = 0.9; }), 5},
        {"10 semitones", frame_with([](auto& f) { f.f0_hz = 100.0 * std::exp2(10.0 / 12.0); }),
         plain, 2},
        {"10.1 semitones", frame_with([](auto& f) { f.f0_hz = 100.0 * std::exp2(10.1 / 12.0); }),
         plain, 5},
        {"down to 1/1.5", frame_with([](auto& f) { f.f0_hz = 100.0 / 1.4999; }), plain, 2},
        {"down to below 1/1.5", frame_with([](auto& f) { f.f0_hz = 100.0 / 1.5; }), plain, 5},
        {"not periodic", frame_with([](auto& f) { f.periodic = false; }), plain, 5},
        // An old reference: an unfolded jump up to 2.2 × with periodicity 0.9 is taken.
        {"old reference, 2.2 ×", frame_with([](auto& f) {
             // At 220 Hz the ratio to the reference is 2.2, the largest allowed, and the folded
             // candidate scores 0.8499 against the frame's 0.9, a little over 0.05 less. The
             // folded pitch is thus clearly weaker and the jump stands. At 221 Hz the ratio is
             // 2.21 and it is rejected despite an even weaker folded candidate.
             f.recent_reference = false;
             f.f0_hz = 220.0;
             f.periodicity = 0.9;
         }),
         measures_with([](auto& m) { m.near_folded_value = 0.8499; }), 4},
        {"old reference, 2.21 ×", frame_with([](auto& f) {
             f.recent_reference = false;
             f.f0_hz = 221.0;
             f.periodicity = 0.9;
         }),
         measures_with([](auto& m) { m.near_folded_value = 0.5; }), 5},
        {"old reference, periodicity 0.89", frame_with([](auto& f) {
             f.recent_reference = false;
             f.f0_hz = 200.0;
             f.periodicity = 0.89;
         }),
         measures_with([](auto& m) { m.near_folded_value = 0.5; }), 5},
        {"old reference, folded more periodic", frame_with([](auto& f) {
             // The folded candidate scores 0.96 against 0.9 for the jump itself, so the unfolded
             // pitch is not believed, although its ratio of 2.0 and its periodicity are within the
             // limits.
             f.recent_reference = false;
             f.f0_hz = 200.0;
             f.periodicity = 0.9;
         }),
         measures_with([](auto& m) { m.near_folded_value = 0.96; }), 5},
        // A jump that persists for 50 ms with periodicity 0.8 is taken.
        {"persisted 50 ms", frame_with([](auto& f) {
             // Clearing periodic shuts out rule 2, so that persistence has to decide. Ten pending
             // frames of 5 ms make the required 50 ms; nine make 45 ms and fail. The periodicity
             // limit of 0.8 holds at the same time, as the 0.79 case shows with ten frames.
             f.periodic = false;
             f.periodicity = 0.8;
             f.end_periodicity = 0.8;
             f.pending_frames = 10;
         }),
         plain, 3},
        {"persisted 45 ms", frame_with([](auto& f) {
             f.periodic = false;
             f.periodicity = 0.8;
             f.end_periodicity = 0.8;
             f.pending_frames = 9;
         }),
         plain, 5},
        {"persisted, periodicity 0.79", frame_with([](auto& f) {
             f.periodic = false;
             f.periodicity = 0.79;
             f.end_periodicity = 0.8;
             f.pending_frames = 10;
         }),
         plain, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The measuring methods are not const, so they cannot be called on the const table entry.
        // The copy gives the rule an object it may use.
        ScriptedMeasures measures = c.measures;
        EXPECT_EQ(octave_jump_rule(c.frame, measures, kConfig), c.rule);
    }
    // Folding halves or keeps a frequency to bring it near the reference. 330 Hz goes to 165 and
    // then 82.5 Hz. 141 Hz stays, being 1.41 times the reference, while 142 Hz at 1.42 is halved
    // to 71 Hz: the change lies near half an octave, a ratio of about 1.414. Halving is exact in
    // binary, so the results can be compared with EXPECT_EQ.
    EXPECT_EQ(fold_to(330.0, 100.0), 82.5);
    EXPECT_EQ(fold_to(141.0, 100.0), 141.0);
    EXPECT_EQ(fold_to(142.0, 100.0), 71.0);
}

TEST(BabyVoicingRules, SmoothingTrustsPeriodicityBetween06And085) {
    struct Case {
        double periodicity;
        bool trusted;
        double reliability;
    };
    // Between 0.6 and 0.85 the reliability rises in a straight line: (0.725 - 0.6) / 0.25 is 0.5
    // and (0.625 - 0.6) / 0.25 is 0.1. It is held to 0.1 at the bottom, so 0.6 gives 0.1 rather
    // than 0, which matters because the smoothing time is divided by it. An untrusted frame gets
    // this floor even at 0.95.
    const Case cases[] = {{0.85, true, 1.0},  {0.95, true, 1.0}, {0.725, true, 0.5},
                          {0.625, true, 0.1}, {0.6, true, 0.1},  {0.95, false, 0.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.periodicity);
        EXPECT_NEAR(smoothing_reliability(c.periodicity, c.trusted, kConfig), c.reliability, 1e-12);
    }
}

TEST(BabyVoicingRules, SmoothingStepsRiseAtMostFourAndFallAtMostTwoSemitones) {
    // One semitone in natural-log frequency, ln 2 / 12. The rule works on log f0, so the table's
    // semitones are multiplied by this on the way in and the result is divided by it on the way
    // out.
    constexpr double kSemitone = 0.057762265046662105;
    struct Case {
        double target_st;  // from the current value
        double tau_ms;
        double step_st;
    };
    // A time constant of 0 goes straight to the target, so the first eight cases show the bare
    // limits. With 5 ms the wanted move is scaled first and limited afterwards: 20 semitones
    // become about 12.6, which is then cut to 4.
    const Case cases[] = {
        {3.9, 0.0, 3.9},
        {4.0, 0.0, 4.0},
        {4.1, 0.0, 4.0},
        {12.0, 0.0, 4.0},
        {-1.9, 0.0, -1.9},
        {-2.0, 0.0, -2.0},
        {-2.1, 0.0, -2.0},
        {-12.0, 0.0, -2.0},
        // A time constant of 5 ms moves 1 - 1/e of the way in one 5 ms frame.
        {1.0, 5.0, 1.0 - std::exp(-1.0)},
        {-1.0, 5.0, -(1.0 - std::exp(-1.0))},
        {20.0, 5.0, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target_st);
        const double from = std::log(150.0);
        const double to = smoothing_step(from, from + c.target_st * kSemitone, c.tau_ms, kConfig);
        EXPECT_NEAR((to - from) / kSemitone, c.step_st, 1e-9);
    }
}

TEST(BabyVoicingRules, InstabilityRisesOnUnstableFramesWithHysteresis) {
    // Unstable frames push the average 0.4 of the way to 1: 0.4, 0.64, 0.784 (> 0.75: flag set).
    Instability instability;
    // One object takes all these updates in turn, so each expected level builds on the one before:
    // 0.4 + 0.4 × 0.6 is 0.64, and 0.64 + 0.4 × 0.36 is 0.784. Adding or moving an update changes
    // the values after it.
    const double expected[] = {0.4, 0.64, 0.784};
    for (const double level : expected) {
        instability.update(0.5, true, 150.0, 150.0, kConfig);
        EXPECT_NEAR(instability.level, level, 1e-12);
    }
    EXPECT_TRUE(instability.unstable);
    // Stable frames decay it by 0.6: 0.4704, 0.28224 (< 0.3: flag cleared).
    instability.update(0.9, true, 150.0, 150.0, kConfig);
    // 0.4704 lies between the two limits of 0.3 and 0.75, so the flag keeps the state it had.
    // Without this gap the flag would flip back and forth when the average hovers around a single
    // limit.
    EXPECT_TRUE(instability.unstable);
    instability.update(0.9, true, 150.0, 150.0, kConfig);
    EXPECT_FALSE(instability.unstable);

    struct Case {
        const char* name;
        double periodicity;
        bool trusted;
        double f0_hz;
        double previous_f0_hz;
        bool unstable_frame;
    };
    const Case cases[] = {
        {"periodicity 0.75", 0.75, true, 150.0, 150.0, false},
        {"periodicity 0.74", 0.74, true, 150.0, 150.0, true},
        {"untrusted", 0.9, false, 150.0, 150.0, true},
        {"1.99 semitones", 0.9, true, 150.0 * std::exp2(1.99 / 12.0), 150.0, false},
        {"2.1 semitones", 0.9, true, 150.0 * std::exp2(2.1 / 12.0), 150.0, true},
        {"no previous f0", 0.9, true, 300.0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object starts at level 0, so a single update tells whether the frame counted as
        // unstable: 0.4 if it did, 0 if not. The case with a previous f0 of 0 expects 0, so a
        // missing predecessor is not taken for a jump.
        Instability one;
        one.update(c.periodicity, c.trusted, c.f0_hz, c.previous_f0_hz, kConfig);
        EXPECT_NEAR(one.level, c.unstable_frame ? 0.4 : 0.0, 1e-12);
    }
}

TEST(BabyVoicingRules, CleanFramesAreClearlyPeriodicAtTheirOwnF0) {
    const CleanFrameFacts clean{.periodicity = 0.9,
                                .half_periodicity = 0.9,
                                .double_periodicity = 0.7,
                                .triple_periodicity = 0.7,
                                .low_snr_db = 20.0};
    struct Case {
        const char* name;
        CleanFrameFacts frame;
        bool clean;
    };
    const auto with = [&](auto change) {
        CleanFrameFacts frame = clean;
        change(frame);
        return frame;
    };
    const Case cases[] = {
        {"clean", clean, true},
        {"periodicity 0.8", with([](auto& f) {
             // Lowering the periodicity alone would leave half f0 0.1 more periodic and fail the
             // frame for that reason. The other correlations move along, half f0 level with it and
             // the double and triple about 0.2 below, so that 0.8 against 0.79 is what decides.
             f.periodicity = 0.8;
             f.half_periodicity = 0.8;
             f.double_periodicity = f.triple_periodicity = 0.6;
         }),
         true},
        {"periodicity 0.79", with([](auto& f) {
             f.periodicity = 0.79;
             f.half_periodicity = 0.79;
             f.double_periodicity = f.triple_periodicity = 0.6;
         }),
         false},
        {"half f0 0.049 more periodic", with([](auto& f) { f.half_periodicity = 0.949; }), true},
        {"half f0 0.05 more periodic", with([](auto& f) { f.half_periodicity = 0.96; }), false},
        {"double f0 0.15 less periodic", with([](auto& f) { f.double_periodicity = 0.749; }), true},
        {"double f0 0.14 less periodic", with([](auto& f) { f.double_periodicity = 0.76; }), false},
        {"triple f0 0.14 less periodic", with([](auto& f) { f.triple_periodicity = 0.76; }), false},
        {"SNR 12 dB", with([](auto& f) { f.low_snr_db = 12.0; }), true},
        {"SNR 11.9 dB", with([](auto& f) { f.low_snr_db = 11.9; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_clean_frame(c.frame, kConfig), c.clean);
    }
}

// The count proves the order of the check: periodicity and SNR first, which cost nothing here,
// then half, double and triple f0, stopping at the first failure. Reordering the conditions could
// keep the verdicts and still break the counts.
TEST(BabyVoicingRules, TheCleanCheckMeasuresOnlyWhatItGetsTo) {
    // Correlations are costly: one the check stops before is never measured.
    class Counted final : public CleanMeasures {
      public:
        explicit Counted(const CleanFrameFacts& facts) : facts_(facts) {}
        double half_periodicity() override {
            ++asked;
            return facts_.half_periodicity;
        }
        double double_periodicity() override {
            ++asked;
            return facts_.double_periodicity;
        }
        double triple_periodicity() override {
            ++asked;
            return facts_.triple_periodicity;
        }
        int asked = 0;

      private:
        CleanFrameFacts facts_;
    };
    struct Case {
        const char* name;
        CleanFrameFacts frame;
        int asked;
    };
    // Fields a case leaves out take their defaults; they belong to correlations the check should
    // not reach. For half f0, 0.99 is 0.09 above 0.9, past the 0.05 allowed, so the check ends
    // after one question. For double f0, 0.9 lacks the 0.15 margin and it ends after two.
    const Case cases[] = {
        {"weak", {.periodicity = 0.5, .low_snr_db = 20.0}, 0},
        {"noisy", {.periodicity = 0.9, .low_snr_db = 3.0}, 0},
        {"half f0 more periodic",
         {.periodicity = 0.9, .half_periodicity = 0.99, .low_snr_db = 20.0},
         1},
        {"double f0 as periodic",
         {.periodicity = 0.9,
          .half_periodicity = 0.9,
          .double_periodicity = 0.9,
          .low_snr_db = 20.0},
         2},
        {"clean",
         {.periodicity = 0.9,
          .half_periodicity = 0.9,
          .double_periodicity = 0.7,
          .triple_periodicity = 0.7,
          .low_snr_db = 20.0},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counted measures(c.frame);
        // Both overloads must give the same verdict for the same facts. The count is read in the
        // next statement, after the call has finished asking.
        EXPECT_EQ(is_clean_frame(c.frame.periodicity, c.frame.low_snr_db, measures, kConfig),
                  is_clean_frame(c.frame, kConfig));
        EXPECT_EQ(measures.asked, c.asked);
    }
}

// The steps are per 5 ms frame, so 0.0025, 0.06 and 0.01 semitones stand for 0.5, 12 and 2
// semitones a second. The fast rate applies to unvoiced frames while less than 3 s of voice has
// been heard; at exactly 3.0 s the slower one takes over.
TEST(BabyVoicingRules, AKnownMedianSlewsByItsRate) {
    struct Case {
        const char* name;
        bool voiced;
        double voice_seconds;
        double step_st;  // the most it moves in one 5 ms frame
    };
    const Case cases[] = {
        {"voiced", true, 10.0, 0.0025},
        {"unvoiced in the first 3 s of voice", false, 2.99, 0.06},
        {"unvoiced after 3 s of voice", false, 3.0, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const double direction : {1.0, -1.0}) {
            // A target a whole semitone away is far more than one step in all three cases, so the
            // result shows the rate limit and not the target. Running both directions checks that
            // the median falls as fast as it rises.
            const double target = 150.0 * std::exp2(direction / 12.0);
            const double moved =
                median_slew_step(150.0, target, c.voiced, c.voice_seconds, kConfig);
            EXPECT_NEAR(12.0 * std::log2(moved / 150.0), direction * c.step_st, 1e-12);
        }
        // A target closer than one step is reached.
        const double near_target = 150.0 * std::exp2(0.5 * c.step_st / 12.0);
        // The target lies half a step away, so the median must land on it. A step taken at full
        // size regardless would overshoot and swing around the target.
        EXPECT_NEAR(median_slew_step(150.0, near_target, c.voiced, c.voice_seconds, kConfig),
                    near_target, 1e-9);
    }
}

TEST(BabyVoicingRules, ThreeGoodFramesWithinTwoSemitonesEstablishARun) {
    struct Step {
        bool good;
        double f0_hz;
        bool established;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // About 168.27 and 168.47 Hz, just either side of two semitones above 150 Hz.
    const double two_up = 150.0 * std::exp2(1.99 / 12.0);
    const double too_far = 150.0 * std::exp2(2.01 / 12.0);
    // A frame too far from the last one begins a new count and is itself the first of it, so two
    // more like it are enough. A bad frame does not count at all, so three good ones must follow.
    // The steps of a case run on one object in order.
    const Case cases[] = {
        {"three good", {{true, 150.0, false}, {true, 150.0, false}, {true, 150.0, true}}},
        {"1.99 semitones apart",
         {{true, 150.0, false}, {true, two_up, false}, {true, 150.0, true}}},
        {"2.01 semitones apart restarts the count",
         {{true, 150.0, false},
          {true, too_far, false},
          {true, too_far, false},
          {true, too_far, true}}},
        {"a bad frame restarts it",
         {{true, 150.0, false},
          {true, 150.0, false},
          {false, 150.0, false},
          {true, 150.0, false},
          {true, 150.0, false},
          {true, 150.0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Establishment establishment;
        for (const Step& step : c.steps) {
            EXPECT_EQ(establishment.count(step.good, step.f0_hz, kConfig), step.established);
        }
    }
}

TEST(BabyVoicingRules, SpeechLikeBandsNeedEachBalanceAtItsThreshold) {
    struct Case {
        const char* name;
        SpeechBands bands;
        bool speech_like;
    };
    // A clear vowel: 10 dB over the floor, tilt -5 dB, 10 dB under the peak, mid band -5 dB.
    const SpeechBands vowel{
        .low_snr_db = 10.0, .low_db = -30.0, .full_db = -25.0, .mid_db = -35.0, .peak_db = -20.0};
    const auto with = [&](auto change) {
        SpeechBands bands = vowel;
        change(bands);
        return bands;
    };
    const Case cases[] = {
        {"a vowel", vowel, true},
        {"SNR 6 dB", with([](auto& b) { b.low_snr_db = 6.0; }), true},
        {"SNR 5.99 dB", with([](auto& b) { b.low_snr_db = 5.99; }), false},
        {"tilt -8 dB", with([](auto& b) { b.full_db = -22.0; }), true},
        {"tilt -8.01 dB", with([](auto& b) { b.full_db = -21.99; }), false},
        {"25 dB under the peak", with([](auto& b) { b.peak_db = -5.0; }), true},
        {"25.01 dB under the peak", with([](auto& b) { b.peak_db = -4.99; }), false},
        {"mid band -12 dB", with([](auto& b) { b.mid_db = -42.0; }), true},
        {"mid band -12.01 dB", with([](auto& b) { b.mid_db = -42.01; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_speech_like(c.bands, kConfig), c.speech_like);
    }
}

// All three limits are exclusive: a level exactly 20 dB under the peak, or 10 dB for the next hop,
// is not yet a drop. One level that has not fallen far enough is enough to keep the run, as the
// other two stay at -40 dB.
TEST(BabyVoicingRules, ADropNeedsAllThreeLevelsUnderThePeak) {
    struct Case {
        const char* name;
        DropLevels levels;
        bool drop;
    };
    // Peak -10 dB: the centre and the look-ahead must be under -30 dB, the next hop under -20.
    const DropLevels fallen{
        .centre_db = -40.0, .ahead_peak_db = -40.0, .next_db = -40.0, .peak_db = -10.0};
    const auto with = [&](auto change) {
        DropLevels levels = fallen;
        change(levels);
        return levels;
    };
    const Case cases[] = {
        {"fallen", fallen, true},
        {"centre 20 dB under", with([](auto& l) { l.centre_db = -30.0; }), false},
        {"centre 20.01 dB under", with([](auto& l) { l.centre_db = -30.01; }), true},
        {"look-ahead 20 dB under", with([](auto& l) { l.ahead_peak_db = -30.0; }), false},
        {"look-ahead 20.01 dB under", with([](auto& l) { l.ahead_peak_db = -30.01; }), true},
        {"next hop 10 dB under", with([](auto& l) { l.next_db = -20.0; }), false},
        {"next hop 10.01 dB under", with([](auto& l) { l.next_db = -20.01; }), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_level_drop(c.levels, kConfig), c.drop);
    }

    // The look-ahead spans 1.2 periods of the last good f0, 480 samples without one, at least a
    // hop.
    const std::pair<double, std::int64_t> reaches[] = {{0.0, 480},   {100.0, 576}, {200.0, 288},
                                                       {240.0, 240}, {250.0, 240}, {400.0, 240}};
    for (const auto& [f0, reach] : reaches) {
        EXPECT_EQ(drop_reach_samples(f0, kConfig), reach) << f0;
    }

    // A drop is overridden only when the centre and the newest sample are both strongly periodic.
    EXPECT_TRUE(is_strong_periodicity(0.85, 0.85, kConfig));
    EXPECT_FALSE(is_strong_periodicity(0.8499, 0.95, kConfig));
    EXPECT_FALSE(is_strong_periodicity(0.95, 0.8499, kConfig));
}

TEST(BabyVoicingRules, AnOnsetContinuesARunAfterAShortPauseAndASmallJump) {
    struct Case {
        double pause_ms;
        double jump_st;
        double reference_hz;
        bool continuation;
    };
    // Both limits work on their own: up to 30 ms of pause and less than about 3 semitones of jump,
    // up or down. A reference of 0 means there is no earlier run to continue, so the answer is
    // false even with no pause and no jump.
    const Case cases[] = {
        {0.0, 0.0, 150.0, true},    {30.0, 2.99, 150.0, true},  {35.0, 0.0, 150.0, false},
        {30.0, 3.01, 150.0, false}, {30.0, -2.99, 150.0, true}, {30.0, -3.01, 150.0, false},
        {0.0, 0.0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pause_ms << " ms, " << c.jump_st << " st");
        const double f0 = 150.0 * std::exp2(c.jump_st / 12.0);
        EXPECT_EQ(is_run_continuation(c.pause_ms, f0, c.reference_hz, kConfig), c.continuation);
    }
}

// ln 2 / 12, one semitone in natural-log frequency, shared by the tests from here on because their
// rules take log f0 values.
constexpr double kSemitoneLog = 0.057762265046662105;

TEST(BabyVoicingRules, ATrustedFrameAfterTwoUntrustedOnesDetectsAJumpOverTwoSemitones) {
    struct Case {
        const char* name;
        bool trusted;
        std::uint32_t untrusted_before;
        double periodicity;
        bool previous_voiced;
        double jump_st;
        bool detected;
    };
    // The first case meets all the conditions, and the failing ones each break a single one. A
    // negative jump counts by its size, so 2.01 semitones downwards is detected like 2.01 upwards.
    const Case cases[] = {
        {"a clear jump", true, 2, 0.85, true, 2.01, true},
        {"downwards", true, 2, 0.85, true, -2.01, true},
        {"two semitones or less", true, 2, 0.85, true, 1.99, false},
        {"one untrusted frame before", true, 1, 0.85, true, 2.01, false},
        {"periodicity under 0.85", true, 2, 0.8499, true, 2.01, false},
        {"untrusted itself", false, 2, 0.85, true, 2.01, false},
        {"after an unvoiced frame", true, 2, 0.85, false, 2.01, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double smoothed = std::log(150.0);
        EXPECT_EQ(is_detected_jump(c.trusted, c.untrusted_before, c.periodicity, c.previous_voiced,
                                   smoothed + c.jump_st * kSemitoneLog, smoothed, kConfig),
                  c.detected);
    }
}

TEST(BabyVoicingRules, ARunStartTakesAClearlyLowerRefinedPeriod) {
    struct Case {
        const char* name;
        double periodicity;
        double refined_correlation;
        double lower_st;  // refined f0 under the frame's
        bool taken;
    };
    // The refined correlation has to reach 0.9 and also beat the frame's own periodicity: 0.9
    // against 0.9 is not taken. The refined f0 must lie about half a semitone lower; a negative
    // lower_st puts it above the frame's, which is refused even at 0.95.
    const Case cases[] = {
        {"clearly periodic, 0.51 st lower", 0.8, 0.9, 0.51, true},
        {"correlation under 0.9", 0.8, 0.8999, 0.51, false},
        {"the centre as periodic", 0.9, 0.9, 0.51, false},
        {"0.49 st lower", 0.8, 0.9, 0.49, false},
        {"higher", 0.8, 0.95, -1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double u = std::log(150.0);
        EXPECT_EQ(takes_run_start_period(c.periodicity, u - c.lower_st * kSemitoneLog,
                                         c.refined_correlation, u, kConfig),
                  c.taken);
    }
}

TEST(BabyVoicingRules, SmoothingTimeFollowsThePeriodWithinItsLimits) {
    // The young span: the first 60 ms (12 frames) of a run rise with 20 ms and fall at once.
    EXPECT_TRUE(in_young_smoothing_span(12, kConfig));
    EXPECT_FALSE(in_young_smoothing_span(13, kConfig));
    EXPECT_EQ(young_smoothing_tau_ms(std::log(150.0), std::log(151.0), kConfig), 20.0);
    EXPECT_EQ(young_smoothing_tau_ms(std::log(150.0), std::log(149.0), kConfig), 0.0);
    EXPECT_EQ(young_smoothing_tau_ms(std::log(150.0), std::log(150.0), kConfig), 0.0);

    // Later: two periods within 10…25 ms (1.5 periods within 10…25 ms with the look-ahead),
    // divided by the reliability.
    struct Case {
        double smoothed_hz;
        double reliability;
        bool lookahead;
        double tau_ms;
    };
    // Two periods at 100 Hz last 20 ms. At 201 Hz they would last about 9.95 ms and are held to
    // 10, at 79 Hz about 25.3 ms and are held to 25. The division by the reliability comes after
    // these limits, which is how 20 ms can become 200 ms at a reliability of 0.1.
    const Case cases[] = {
        {100.0, 1.0, false, 20.0},
        {100.0, 0.5, false, 40.0},
        {100.0, 0.1, false, 200.0},
        {199.0, 1.0, false, 2000.0 / 199.0},
        {201.0, 1.0, false, 10.0},
        {81.0, 1.0, false, 2000.0 / 81.0},
        {79.0, 1.0, false, 25.0},
        {100.0, 1.0, true, 15.0},
        {149.0, 1.0, true, 1500.0 / 149.0},
        {151.0, 1.0, true, 10.0},
        {59.0, 1.0, true, 25.0},
        {61.0, 1.0, true, 1500.0 / 61.0},
        {61.0, 0.5, true, 3000.0 / 61.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.smoothed_hz << " Hz, w " << c.reliability
                                          << (c.lookahead ? ", look-ahead" : ""));
        EXPECT_NEAR(smoothing_tau_ms(std::log(c.smoothed_hz), c.reliability, c.lookahead, kConfig),
                    c.tau_ms, 1e-9);
    }
}

TEST(BabyVoicingRules, FastModeStartsOnASteadyJumpOverFourSemitones) {
    const double base = std::log(200.0);
    // Three agreeing values 4.01 semitones above the smoothed value, on a clear trusted frame.
    const FastModeFacts steady_jump{.held_values = 3,
                                    .newest_log_f0 = base,
                                    .older_log_f0 = base,
                                    .oldest_log_f0 = base,
                                    .smoothed_log_f0 = base - 4.01 * kSemitoneLog,
                                    .trusted = true,
                                    .periodicity = 0.85,
                                    .unstable = false};
    const auto with = [&](auto change) {
        FastModeFacts frame = steady_jump;
        change(frame);
        return frame;
    };
    struct Case {
        const char* name;
        FastModeFacts frame;
        bool starts;
    };
    // Each neighbouring pair of held values must agree within one semitone: the middle value is
    // compared with the newest and with the oldest. Moving the newest up by 0.99 only widens its
    // distance from the smoothed value, to 5 semitones, so the 4-semitone condition still holds
    // and the agreement decides.
    const Case cases[] = {
        {"a steady jump", steady_jump, true},
        {"downwards", with([&](auto& f) { f.smoothed_log_f0 = base + 4.01 * kSemitoneLog; }), true},
        {"3.99 semitones", with([&](auto& f) { f.smoothed_log_f0 = base - 3.99 * kSemitoneLog; }),
         false},
        {"two values held", with([](auto& f) { f.held_values = 2; }), false},
        {"periodicity under 0.85", with([](auto& f) { f.periodicity = 0.8499; }), false},
        {"untrusted", with([](auto& f) { f.trusted = false; }), false},
        {"unstable", with([](auto& f) { f.unstable = true; }), false},
        {"newest 0.99 st from the next",
         with([&](auto& f) { f.newest_log_f0 = base + 0.99 * kSemitoneLog; }), true},
        {"newest 1.01 st from the next",
         with([&](auto& f) { f.newest_log_f0 = base + 1.01 * kSemitoneLog; }), false},
        {"oldest 0.99 st from the next",
         with([&](auto& f) { f.oldest_log_f0 = base - 0.99 * kSemitoneLog; }), true},
        {"oldest 1.01 st from the next",
         with([&](auto& f) { f.oldest_log_f0 = base - 1.01 * kSemitoneLog; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(starts_fast_mode(c.frame, kConfig), c.starts);
    }
}

TEST(BabyVoicingRules, FastModeMovesUpToFourSemitonesEitherWayAndEndsOnTarget) {
    struct Case {
        double target_st;
        double step_st;
        bool landed;
    };
    // A target exactly 4 semitones away is reached in one step and counts as landed, while at 10
    // semitones the step is cut to 4 and landed stays false, so the caller can tell that more of
    // the way is left.
    const Case cases[] = {
        {10.0, 4.0, false},   {4.0, 4.0, true},   {3.0, 3.0, true},
        {-10.0, -4.0, false}, {-3.0, -3.0, true},  // falls faster than the usual 2 semitones
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target_st);
        const double from = std::log(150.0);
        const FastStep step = fast_mode_step(from, from + c.target_st * kSemitoneLog, kConfig);
        EXPECT_NEAR((step.smoothed_log_f0 - from) / kSemitoneLog, c.step_st, 1e-9);
        EXPECT_EQ(step.landed, c.landed);
    }
}

}  // namespace
