// The faults a streamer meets with the whole program running: the stream's output device goes
// away mid-effect and comes back, the web API is overloaded for a while, the realtime link drops.
// Each runs the program inside the test on a rig of its own, signed in with the channel loaded.
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/base/timestamp.hpp>

#include "listening.hpp"
#include "streamer_test.hpp"

namespace qm::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The times (ms since 1970) at which the stand-ins answered the requests whose target contains
// `part` with `status` (0: any), in order.
std::vector<std::int64_t> answered_at(const std::string& log, const std::string& part,
                                      int status = 0) {
    std::vector<std::int64_t> times;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(part) == std::string::npos ||
            (status != 0 &&
             line.find("\"status\":" + std::to_string(status)) == std::string::npos)) {
            continue;
        }
        const auto start = line.find("\"time\":\"");
        if (start == std::string::npos) {
            continue;
        }
        const auto end = line.find('"', start + 8);
        const auto at = Timestamp::parse_rfc3339(line.substr(start + 8, end - start - 8));
        if (at) {
            times.push_back(at->unix_seconds() * 1000 +
                            static_cast<std::int64_t>(at->nanosecond() / 1'000'000));
        }
    }
    return times;
}

class Faults : public StreamerTest {
  protected:
    // The stream's output chosen by name, so the program waits for that device when it goes.
    Faults() : StreamerTest({.settings_toml = settings_with_devices(main_device)}) {}

    // Signed in, the library shown and the realtime link up.
    std::unique_ptr<ProgramInTest> signed_in() {
        auto program = start_program();
        if (!program || !sign_in(*program) || !program->run_until([&] {
                return program->shows(by_id("a11y:Card Robot")) &&
                       program->shows(by_id("a11y:Connection Connected"));
            })) {
            ADD_FAILURE() << "the channel did not load\n" << rig_.program_log();
            return nullptr;
        }
        return program;
    }
};

TEST_F(Faults, TheStreamsOutputUnpluggedMidEffectComesBackByItself) {
    auto program = signed_in();
    ASSERT_TRUE(program);
    ASSERT_TRUE(ready_to_play_robot(*program));
    ASSERT_TRUE(program->click(by_id("a11y:Activate Robot")));
    const Moment played = Clock::now();
    program->run_for(3s);
    const auto robot = heard(rig_.main_output(), played + 500ms, 2.0);
    ASSERT_TRUE(robot);
    ASSERT_TRUE(robot_voice(*robot)) << "before the unplugging: " << described(*robot);

    ASSERT_TRUE(rig_.unplug_main_output());
    EXPECT_TRUE(program->run_until([&] {
        return program->shows(by_text("Main output disconnected"));
    })) << rig_.program_log();
    program->run_for(2s);

    ASSERT_TRUE(rig_.plug_main_output_back());
    const Moment back = Clock::now();
    // Within 3 s the voice is on the device again, the effect still on it, and the notice gone.
    program->run_for(5s);
    const auto returned = heard(rig_.main_output(), back + 3s, 2.0);
    ASSERT_TRUE(returned) << "nothing reached the device again";
    EXPECT_TRUE(robot_voice(*returned)) << "3 s after it came back: " << described(*returned);
    EXPECT_FALSE(program->shows(by_text("Main output disconnected")));
    EXPECT_TRUE(program->shows(by_id("a11y:Stop Robot")));
    EXPECT_TRUE(program->close());
}

// An overloaded web API answers 503 to the channel's first load; once it recovers, the library
// comes by itself, asked for again after the back-off.
TEST_F(Faults, AnOverloadedWebApiIsAskedAgainAfterTheBackOffUntilTheLibraryComes) {
    auto program = start_program();
    ASSERT_TRUE(program);
    // The configuration, the effect list and the app configuration fail, twice each.
    ASSERT_EQ(rig_.stand_ins().control("POST", "fail-api?count=6").first, 200);
    ASSERT_TRUE(sign_in(*program));
    ASSERT_TRUE(program->run_until([&] {
        return program->shows(by_text("Couldn't load your effects"));
    })) << rig_.program_log();
    ASSERT_TRUE(program->run_until(
        [&] {
            return program->shows(by_id("a11y:Card Robot")) &&
                   !program->shows(by_text("Couldn't load your effects"));
        },
        40s))
        << "the library never came\n"
        << rig_.stand_ins().request_log();
    // The effect list was asked for again after each failure, at growing intervals.
    const auto lists = answered_at(rig_.stand_ins().request_log(), "/voice-effects");
    ASSERT_GE(lists.size(), 3u) << rig_.stand_ins().request_log();
    EXPECT_GE(lists[1] - lists[0], 900);
    EXPECT_GE(lists[2] - lists[1], lists[1] - lists[0]);
    EXPECT_TRUE(program->close());
}

// The realtime link drops; the program connects again on the core's schedule, whose first retry
// waits a second (the link's own quicker retries are not used).
TEST_F(Faults, ADroppedRealtimeLinkConnectsAgainOnTheSchedule) {
    auto program = signed_in();
    ASSERT_TRUE(program);
    const auto log = [&] { return rig_.stand_ins().request_log(); };
    ASSERT_EQ(answered_at(log(), "/events", 101).size(), 1u) << log();
    const auto dropped_at = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    ASSERT_EQ(rig_.stand_ins().control("POST", "realtime/drop").first, 200);
    ASSERT_TRUE(program->run_until([&] {
        return !program->shows(by_id("a11y:Connection Connected"));
    })) << "the link's end was not shown";
    ASSERT_TRUE(program->run_until([&] {
        return answered_at(log(), "/events", 101).size() == 2 &&
               program->shows(by_id("a11y:Connection Connected"));
    })) << log();
    const std::int64_t again = answered_at(log(), "/events", 101)[1] - dropped_at;
    EXPECT_GE(again, 1000) << "it connected again sooner than the schedule's first delay";
    EXPECT_TRUE(program->close());
}

}  // namespace
}  // namespace qm::e2e
