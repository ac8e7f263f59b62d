/*
 * Checks the engine's small records and its state before any render: ramp lengths per sample rate,
 * status defaults, ring capacities and the numbering of actions and commands. One test starts an
 * engine through the harness; the others work on the records directly. The status is a block of
 * atomics whose timing fields are tied together by a sequence counter.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine_harness.hpp"

namespace qm::engine::testing {
namespace {

TEST(EngineRecords, RampLengthsFollowTheSampleRate) {
    struct Case {
        float rate;
        RampLengths lengths;
    };
    // The lengths come to 15, 5 and 20 ms of samples: 48000 * 0.015 = 720. Zero and NaN rates give
    // the shortest ramps, and a huge rate saturates at the 32-bit maximum.
    const Case cases[] = {
        {48000.0f, {720, 240, 960}},
        {44100.0f, {662, 221, 882}},  // 661.5, 220.5 and 882 round half away from zero
        {10.0f, {1, 0, 0}},           // the crossfade keeps one sample; the rest act at once
        {0.0f, {1, 0, 0}},
        {std::numeric_limits<float>::quiet_NaN(), {1, 0, 0}},
        {3.0e38f, {4294967295u, 4294967295u, 4294967295u}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ramp_lengths(c.rate), c.lengths) << c.rate;
    }
}

TEST(EngineRecords, ANewEngineStartsIdleWithNoActiveLane) {
    Harness h({.sample_rate = 44100.0f, .callback_frames = 512});
    EXPECT_EQ(h.status().active_lane.load(), EngineStatus::kNoLane);
    EXPECT_EQ(h.status().events_dropped.load(), 0u);
    EXPECT_EQ(h.status().events_dropped_flag.load(), 0);
    EXPECT_EQ(h.status().token.load(), 0u);
    EXPECT_EQ(h.ends.clock->config(), (audio::ProcessConfig{128, 44100.0f, 512}));
    EXPECT_EQ(h.ends.clock->position(), 0u);
    EXPECT_EQ(h.ends.commands.capacity(), 1024u);
    EXPECT_EQ(h.ends.events.capacity(), 256u);
}

TEST(EngineRecords, TimingFieldsAreReadAsOneUnit) {
    EngineStatus status;
    EXPECT_EQ(status.read_timing(), EngineStatus::Timing{});
    status.write_timing({1024, 77, 48000.0f});
    EXPECT_EQ(status.read_timing(), (EngineStatus::Timing{1024, 77, 48000.0f}));
    // One finished write leaves the counter at 2, so an odd value means a write is open and the
    // read returns nothing rather than mixed fields.
    EXPECT_EQ(status.timing_seq.load(), 2u);
    status.timing_seq.store(3);  // a write in progress
    EXPECT_EQ(status.read_timing(), std::nullopt);
}

TEST(EngineRecords, MetersReadSilenceBeforeTheFirstRender) {
    const EngineStatus status;
    constexpr float kSilence = -std::numeric_limits<float>::infinity();
    EXPECT_EQ(status.input_rms_db.load(), kSilence);
    EXPECT_EQ(status.input_peak_db.load(), kSilence);
    EXPECT_EQ(status.main_peak_db.load(), kSilence);
    EXPECT_EQ(status.preview_peak_db.load(), kSilence);
}

TEST(EngineRecords, SmallRecords) {
    EXPECT_EQ(LaneId{7}.to_string(), "LaneId(7)");
    EXPECT_EQ(TimedAction::set_active_lane(std::nullopt, 4).kind,
              TimedAction::Kind::ClearActiveLane);
    EXPECT_EQ(static_cast<std::uint32_t>(TimedAction::set_active_lane(LaneId{1}, 4).kind), 1u);
    EXPECT_EQ(TimedAction::clear_active_if_token(4).refused_token(), 4u);
    EXPECT_EQ(TimedAction::play_sound(4, 1.0f).refused_token(), 0u);
    // The index is the alternative's place in the command variant; inserting or moving one ahead
    // of it changes the number.
    EXPECT_EQ(EngineCommand(Nop{}).index(), 14u);
    EXPECT_EQ(EngineCommand(SetMainChain{}).index(), 12u);
}

}  // namespace
}  // namespace qm::engine::testing
