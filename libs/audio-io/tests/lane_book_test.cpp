// The engine port's lane book and the translation of engine events and build results into the
// application's reports.
#include <limits>

#include <gtest/gtest.h>

#include "audio_host_port.hpp"

namespace qm::audio {
namespace {

namespace report = domain::lane_report;
using domain::EngineReport;
using engine::EngineEvent;
using engine::LaneId;

// Ids count up from 0, and asking again for a known effect returns the lane it has. Forgetting an
// effect drops its lane and its specification together and returns the lane that was freed, or
// nothing the second time.
TEST(LaneBook, LaneIdsOnlyGrow) {
    LaneBook book;
    EXPECT_EQ(book.lane_for_effect("a"), LaneId{0});
    EXPECT_EQ(book.lane_for_effect("b"), LaneId{1});
    EXPECT_EQ(book.lane_for_effect("a"), LaneId{0});
    book.store_lane_spec("a", "tremolo", JsonObject{});
    EXPECT_EQ(book.forget_effect("a"), LaneId{0});
    EXPECT_EQ(book.stored_spec("a"), nullptr);
    EXPECT_EQ(book.effect_of(LaneId{0}), nullptr);
    EXPECT_EQ(book.forget_effect("a"), std::nullopt);
    // Set again, the entry gets a new lane: a late report of the old one names nothing.
    EXPECT_EQ(book.lane_for_effect("a"), LaneId{2});
    ASSERT_NE(book.effect_of(LaneId{2}), nullptr);
    EXPECT_EQ(*book.effect_of(LaneId{2}), "a");
    // Only live lanes are listed: 1 for "b" and 2 for "a". The retired 0 is gone.
    EXPECT_EQ(book.lanes().size(), 2u);
}

TEST(LaneBook, OneParameterBecomesTheWholeStoredObject) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        const char* kind;
        JsonValue stored;
        std::uint16_t index;
        float value;
        // Empty means the change is refused, and then the stored parameters must stay as they
        // were.
        std::optional<JsonValue> expected;
    };
    // The index selects a name from the parameter list of the kind: 0 is "frequency" for "wobble",
    // 2 is "formant" for "high-pitch", and 3 is past its end. Other stored keys survive, as
    // "depth" does in the first case. The finite values are exact in binary, so a float and the
    // expected double compare equal.
    const Case cases[] = {
        {"a range parameter", "wobble", JsonObject{{"depth", 0.5}}, 0, 12.5f,
         JsonObject{{"depth", 0.5}, {"frequency", 12.5}}},
        {"replaces the stored value", "wobble", JsonObject{{"frequency", 3.0}}, 0, 4.0f,
         JsonObject{{"frequency", 4.0}}},
        {"a value that is not finite is null", "tremolo", JsonObject{}, 0, nan,
         JsonObject{{"tremolo", JsonValue()}}},
        {"stored parameters that are not an object", "tremolo", JsonValue("odd"), 0, 2.0f,
         JsonObject{{"tremolo", 2.0}}},
        {"the last index of the list", "high-pitch", JsonObject{}, 2, -3.0f,
         JsonObject{{"formant", -3.0}}},
        {"an index beyond the list", "high-pitch", JsonObject{{"pitch", 1.0}}, 3, 1.0f,
         std::nullopt},
        {"a custom type", "my-own", JsonObject{}, 0, 1.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaneBook book;
        // No lane is requested here: a stored specification is enough to change a parameter.
        book.store_lane_spec("fx", c.kind, c.stored);
        EXPECT_EQ(book.set_stored_param("fx", c.index, c.value), c.expected);
        const JsonValue now = book.stored_spec("fx")->params;
        // The returned object and the stored one must be the same. On a refusal value_or falls
        // back to the original, which proves that nothing was written.
        EXPECT_EQ(now, c.expected.value_or(c.stored));
    }
    LaneBook book;
    book.lane_for_effect("activated only");  // a lane without a specification
    EXPECT_EQ(book.set_stored_param("activated only", 0, 1.0f), std::nullopt);
    EXPECT_EQ(book.set_stored_param("unknown", 0, 1.0f), std::nullopt);
}

TEST(EnginePortReports, EngineEventsInTheApplicationsTerms) {
    LaneBook book;
    const LaneId known = book.lane_for_effect("fx");
    // The book has given out only lane 0, so 77 stands for a lane whose effect is no longer known.
    const LaneId gone{77};
    struct Case {
        const char* name;
        EngineEvent event;
        std::optional<EngineReport> expected;
    };
    // Tokens pass through unchanged, and lanes are turned back into effect ids by the book; a lane
    // it does not know yields no report. The value 1 << 32 is one past the 32-bit range: cut to 32
    // bits it would become 0, the lane of "fx", and the report would name the wrong effect. The
    // last four kinds have no report at all, even for a known lane.
    const Case cases[] = {
        {"cleared", EngineEvent::active_lane_cleared(480, 3),
         report::ActiveLaneChanged{.effect = std::nullopt, .token = 3}},
        {"started", EngineEvent::active_lane_started(known, 480, 4),
         report::ActiveLaneChanged{.effect = "fx", .token = 4}},
        {"started, unknown lane", EngineEvent::active_lane_started(gone, 480, 4), std::nullopt},
        {"missing", EngineEvent::active_lane_missing(5, known),
         report::LaneMissing{.effect = "fx", .token = 5}},
        {"missing, unknown lane", EngineEvent::active_lane_missing(5, gone), std::nullopt},
        {"missing, no lane fits",
         EngineEvent{engine::EngineEventKind::ActiveLaneMissing, 0, 5, std::uint64_t{1} << 32},
         std::nullopt},
        {"stream lost", EngineEvent::device_notice(2),
         domain::device_event::StreamLost{.role = DeviceRole::Preview}},
        {"an unknown notice", EngineEvent::device_notice(3), std::nullopt},
        {"lane failed", EngineEvent::lane_failed(known),
         domain::LaneFailed{.effect = "fx",
                            .error = "the effect produced invalid audio and was muted"}},
        {"lane failed, unknown lane", EngineEvent::lane_failed(gone), std::nullopt},
        {"sound finished", EngineEvent::sound_finished(1), std::nullopt},
        {"xrun", EngineEvent::xrun(0), std::nullopt},
        {"schedule full", EngineEvent::schedule_full(9), std::nullopt},
        {"lane status", EngineEvent::lane_status_changed(known), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine_event_message(c.event, book), c.expected);
    }
}

TEST(EnginePortReports, BuildResultsOfUnknownLanesAreDropped) {
    LaneBook book;
    const LaneId known = book.lane_for_effect("fx");
    using engine::BuildResult;
    // An unknown kind still counts as built, with the kind worked into a note for the user. The
    // latency is the largest 32-bit value, to show that it arrives without being clipped or turned
    // negative.
    EXPECT_EQ(build_result_message(BuildResult{BuildResult::Built{known, 4294967295u, "x"}}, book),
              EngineReport(domain::LaneBuilt{
                  .effect = "fx",
                  .note = "unknown effect kind `x`: the lane passes the dry signal",
                  .latency_samples = 4294967295u}));
    // A failed build keeps its lane's effect, and the engine error arrives as text.
    EXPECT_EQ(build_result_message(BuildResult{BuildResult::Failed{
                                       known, engine::EngineError{engine::EngineError::Stopped{}}}},
                                   book),
              EngineReport(domain::LaneFailed{.effect = "fx", .error = "engine stopped"}));
    // The build succeeded, but the book never gave out lane 9. A result can arrive this way after
    // its effect was forgotten, and it must not be credited to another one.
    EXPECT_EQ(
        build_result_message(BuildResult{BuildResult::Built{LaneId{9}, 0, std::nullopt}}, book),
        std::nullopt);
}

}  // namespace
}  // namespace qm::audio
