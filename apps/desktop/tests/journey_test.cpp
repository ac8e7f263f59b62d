// A streamer's evening with the whole program: first start and sign-in, the channel's library,
// an effect played and heard on the stream, a viewer's vote, OBS set up, the stream's output
// moved, and a restart that finds everything again. The program runs inside the test with its
// production wiring, pointed at the rig by its environment; the test clicks its real window state.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/temp_dir.hpp>

#include "listening.hpp"
#include "program_in_test.hpp"
#include "streamer_rig.hpp"
#include "streamer_test.hpp"
#include "support/private_obs.hpp"

namespace qm::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The demo channel's effects play for 15 s after a vote.
constexpr auto vote_duration = 15s;
// What the streamer's ear allows between a click and the effect on the stream.
constexpr auto play_deadline = 200ms;
constexpr const char* obs_password = "qm-journey-obs-password";

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

class Journey : public StreamerTest {
  protected:
    Journey() : StreamerTest({.settings_toml = settings_with_devices()}) {}

    void SetUp() override {
        StreamerTest::SetUp();
        // OBS takes a while to start: it does so while the journey begins.
        if (obs::testing::PrivateObs::installed()) {
            obs_ = std::async(std::launch::async, [] {
                return std::make_unique<obs::testing::PrivateObs>(QM_OBS_SCRIPT, obs_password);
            });
        }
    }

    std::future<std::unique_ptr<obs::testing::PrivateObs>> obs_;
};

TEST_F(Journey, FromTheFirstStartToARestartThatFindsEverythingAgain) {
    const std::vector<std::string> threads_before = thread_names();
    auto program = start_program();
    ASSERT_TRUE(program);

    // 1. First start: only the sign-in dialog; its button opens the sign-in page in the browser.
    ASSERT_TRUE(sign_in(*program));

    // 2. Signed in: the header shows the channel, the library the stand-ins' three effects.
    ASSERT_TRUE(program->run_until([&] {
        return program->shows(by_id("a11y:Card Robot")) &&
               program->shows(by_id("a11y:Card Baby")) &&
               program->shows(by_id("a11y:Card Giant")) &&
               program->shows(by_id("a11y:Avatar DemoStreamer")) &&
               program->shows(by_id("a11y:Connection Connected"));
    })) << rig_.program_log();
    EXPECT_FALSE(program->shows(by_text("Welcome to QuillMarsh!")));
    EXPECT_FALSE(program->shows(by_text("Could not save the login in the keychain")));
    EXPECT_TRUE(program->app().core.missing_device_roles.empty())
        << "the headphones were not found";

    // 3. Voting off (while viewers vote, chat decides what plays), then Play on the robot.
    ASSERT_TRUE(ready_to_play_robot(*program));
    // OBS has started by now (it was started with the rig), so its start-up does not load the
    // machine while the deadline is judged.
    if (obs_.valid()) {
        obs_.wait();
    }
    program->run_for(2s);
    ASSERT_TRUE(program->run_until([&] { return channel_settled(*program); }));
    const Moment played = Clock::now();
    ASSERT_TRUE(program->click(by_id("a11y:Activate Robot")));
    program->run_for(3s);
    ASSERT_TRUE(program->shows(by_id("a11y:Stop Robot"))) << "Play did not start the robot";
    const auto before = rig_.main_output().since(played - 2s, 96000);
    EXPECT_TRUE(dry_voice(before)) << "before Play: " << described(before);
    // From the deadline on, no fifth of a second is the dry voice any more, and the stretch
    // carries the robot's carrier.
    const auto robot = heard(rig_.main_output(), played + play_deadline, 2.0);
    ASSERT_TRUE(robot);
    EXPECT_TRUE(robot_voice(*robot))
        << play_deadline.count() << " ms after Play on: " << described(*robot);
    const auto headphones = heard(rig_.preview_output(), played, 2.0);
    ASSERT_TRUE(headphones);
    EXPECT_TRUE(silent(*headphones)) << "the preview: " << described(*headphones);

    const Moment stopped = Clock::now();
    ASSERT_TRUE(program->click(by_id("a11y:Stop Robot")));
    program->run_for(3s);
    const auto back = heard(rig_.main_output(), stopped + play_deadline, 2.0);
    ASSERT_TRUE(back);
    EXPECT_TRUE(dry_voice(*back)) << "after Stop: " << described(*back);

    // 4. Voting on; a viewer's vote over the realtime link plays the effect for its duration,
    //    and the now-playing stage names the voter.
    ASSERT_TRUE(program->click(by_id("a11y:Viewer voting")));
    ASSERT_TRUE(program->run_until([&] {
        return channel_settled(*program) &&
               program->shows(by_id("a11y:Robot can't play: Chat picks"));
    }));
    const auto [status, body] =
        rig_.stand_ins().control("POST", "vote?effect=effect-robot&voter=Ann");
    ASSERT_EQ(status, 200) << body;
    const Moment voted = Clock::now();
    ASSERT_TRUE(program->run_until([&] { return program->shows(by_id("a11y:Buyer Ann")); }))
        << rig_.program_log();
    const Moment shown = Clock::now();
    program->run_for(3s);
    const auto voted_voice = heard(rig_.main_output(), shown + play_deadline, 2.0);
    ASSERT_TRUE(voted_voice);
    EXPECT_TRUE(robot_voice(*voted_voice)) << "after the vote: " << described(*voted_voice);
    ASSERT_TRUE(program->run_until([&] { return Clock::now() > voted + vote_duration + 2s; },
                                   vote_duration + 10s));
    const auto late_in_the_vote = heard(rig_.main_output(), voted + vote_duration - 3s, 2.0);
    ASSERT_TRUE(late_in_the_vote);
    EXPECT_TRUE(robot_voice(*late_in_the_vote)) << "near the end: " << described(*late_in_the_vote);
    program->run_for(3s);
    const auto after_the_vote = heard(rig_.main_output(), voted + vote_duration + 1s, 2.0);
    ASSERT_TRUE(after_the_vote);
    EXPECT_TRUE(dry_voice(*after_the_vote)) << "after its time: " << described(*after_the_vote);
    EXPECT_FALSE(program->shows(by_id("a11y:Buyer Ann")));

    // 5. The go-live screen sets up the real OBS Studio; OBS on Linux cannot capture one
    //    application, and the screen says so.
    ASSERT_TRUE(obs_.valid()) << "OBS Studio (obs-studio) or Xvfb is not installed";
    const auto obs = obs_.get();
    ASSERT_TRUE(obs->started()) << "OBS Studio did not start (see its log above)";
    ASSERT_TRUE(program->click(by_id("a11y:Open the OBS guide")));
    ASSERT_TRUE(
        program->run_until([&] { return program->shows(by_id("a11y:Set Up OBS For Me")); }));
    ASSERT_TRUE(program->retype(by_id("a11y:OBS port"), std::to_string(obs->port())));
    ASSERT_TRUE(program->retype(by_id("a11y:OBS password"), obs_password));
    ASSERT_TRUE(program->click(by_id("a11y:Set Up OBS For Me")));
    ASSERT_TRUE(program->run_until([&] {
        return program->shows(by_text("This OS is not supported"));
    })) << rig_.program_log();
    EXPECT_TRUE(program->shows(by_id("a11y:Try Again")));

    // 6. The settings page moves the main output to the second stream sink; the voice follows.
    ASSERT_TRUE(program->click(by_id("a11y:Settings")));
    ASSERT_TRUE(
        program->run_until([&] { return program->shows(by_id("a11y:Main Audio Output")); }));
    ASSERT_TRUE(program->click(by_id("a11y:Main Audio Output")));
    ASSERT_TRUE(program->run_until(
        [&] { return program->shows(by_text(std::string(second_main_device))); }));
    ASSERT_TRUE(program->click(by_text(std::string(second_main_device))));
    const Moment moved = Clock::now();
    ASSERT_TRUE(program->run_until([&] {
        return program->app().core.settings.audio.main_output_device ==
               StreamerRig::output_key(second_main_device);
    })) << "the main output setting did not change";
    program->run_for(4s);
    const auto on_second = heard(rig_.second_main_output(), moved + 2s, 2.0);
    const auto on_first = heard(rig_.main_output(), moved + 2s, 2.0);
    ASSERT_TRUE(on_second && on_first);
    EXPECT_TRUE(dry_voice(*on_second)) << "the second sink: " << described(*on_second);
    EXPECT_TRUE(silent(*on_first)) << "the first sink: " << described(*on_first);

    // 7. Quit: the run ends, its threads with it, and the settings and caches are on disk.
    ASSERT_TRUE(program->close());
    program.reset();
    // Nothing the run started runs on (the test's own helpers may have ended meanwhile).
    std::vector<std::string> left;
    std::ranges::set_difference(thread_names(), threads_before, std::back_inserter(left));
    EXPECT_EQ(left, std::vector<std::string>{});
    for (const char* file : {"settings.toml", "cache/query-cache.json"}) {
        EXPECT_TRUE(fs::exists(rig_.config_dir() / file)) << file;
    }

    // Start again with the web API slow to answer: no sign-in (the login comes back from the
    // Secret Service), and the library shows from the cache before the stand-ins answer.
    ASSERT_EQ(rig_.stand_ins().control("POST", "hold-api").first, 200);
    const std::size_t listed_before = count_of(rig_.stand_ins().request_log(), "/voice-effects");
    program = start_program();
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->run_until([&] {
        return program->app().core.signed_in() && program->shows(by_id("a11y:Card Robot"));
    })) << rig_.program_log();
    EXPECT_FALSE(program->shows(by_text("Welcome to QuillMarsh!")));
    EXPECT_EQ(count_of(rig_.stand_ins().request_log(), "/voice-effects"), listed_before)
        << "the library came from the web API, not the cache";
    ASSERT_EQ(rig_.stand_ins().control("POST", "release-api").first, 200);
    ASSERT_TRUE(program->run_until([&] {
        return count_of(rig_.stand_ins().request_log(), "/voice-effects") > listed_before &&
               !program->app().core.library_loading;
    })) << rig_.program_log();
    EXPECT_TRUE(program->shows(by_id("a11y:Card Robot")));
    // The main output is still the second sink.
    const Moment restarted = Clock::now();
    program->run_for(4s);
    const auto second_again = heard(rig_.second_main_output(), restarted + 2s, 2.0);
    const auto first_again = heard(rig_.main_output(), restarted + 2s, 2.0);
    ASSERT_TRUE(second_again && first_again);
    EXPECT_TRUE(dry_voice(*second_again)) << "the second sink: " << described(*second_again);
    EXPECT_TRUE(silent(*first_again)) << "the first sink: " << described(*first_again);
    ASSERT_TRUE(program->close());
}

}  // namespace
}  // namespace qm::e2e
