// The real program as a newcomer starts it: scripts/run's stand-in part (scripts/with-stand-ins,
// given this build's programs) on its own X server and a private PulseAudio, with none of the
// service variables set. The window is driven with xdotool: sign-in, the demo library, an effect
// played and heard on the stream, a viewer's vote sent through the stand-ins and heard, then the
// program closed, and the stand-ins gone with it. Where to click comes from the same view laid out
// inside the test at the same size, against stand-ins of the same demo channel.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/child_process.hpp>
#include <quillmarsh/testing/private_secret_service.hpp>
#include <quillmarsh/testing/private_x_server.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

#include "listening.hpp"
#include "streamer_test.hpp"

namespace qm::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Tall and wide enough to show the whole demo library without scrolling.
constexpr ui::Size window_size{1600, 1200};

struct Spots {
    ui::Point sign_in;
    ui::Point voting;
    ui::Point play_robot;
};

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// xdotool on `display`; its standard output, none when it failed.
std::optional<std::string> xdotool(const std::string& display, std::vector<std::string> args) {
    std::vector<std::string> argv = {"env", "DISPLAY=" + display, "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = qm::testing::run_child(argv);
    if (result.exit_code != 0) {
        return std::nullopt;
    }
    return result.out;
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

class RunWithStandIns : public StreamerTest {
  protected:
    // The rig's stand-ins serve the same demo channel as the script's, for the layout.
    RunWithStandIns() : StreamerTest({.stand_in_arguments = {}}) {}

    void SetUp() override {
        if (!have("xdotool") || !qm::testing::PrivateXServer::installed()) {
            GTEST_SKIP() << "xdotool or Xvfb is not installed; scripts/setup installs them";
        }
        StreamerTest::SetUp();
    }

    // The places of the controls the test clicks, in the program's own view at the window's
    // size: signed out, then signed in with voting turned off.
    std::optional<Spots> spots() {
        auto program = ProgramInTest::start(rig_.stand_ins().value("api_url"), window_size);
        if (!program) {
            ADD_FAILURE() << program.error();
            return std::nullopt;
        }
        Spots spots;
        const auto centre = [&](const std::string& id) -> std::optional<ui::Point> {
            const auto found = (*program)->window().find(by_id(id));
            return found ? std::optional(found->bounds.center()) : std::nullopt;
        };
        if (!(*program)->run_until(
                [&] { return centre("a11y:Continue with Twitch").has_value(); })) {
            return std::nullopt;
        }
        spots.sign_in = *centre("a11y:Continue with Twitch");
        if (!sign_in(**program) || !(*program)->run_until([&] {
                return channel_settled(**program) && centre("a11y:Viewer voting").has_value();
            })) {
            return std::nullopt;
        }
        spots.voting = *centre("a11y:Viewer voting");
        if (!ready_to_play_robot(**program)) {
            return std::nullopt;
        }
        spots.play_robot = *centre("a11y:Activate Robot");
        (*program)->close();
        return spots;
    }

    std::optional<std::string> window_id() {
        for (int i = 0; i < 1200; ++i) {
            if (const auto found = xdotool(x_->display(), {"search", "--name", "Quill Marsh"});
                found && !found->empty()) {
                return first_line(*found);
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // The screen as a picture, when QM_SCREENSHOT_DIR names a folder for it.
    void screenshot(const char* name) {
        const char* dir = std::getenv("QM_SCREENSHOT_DIR");
        if (dir != nullptr) {
            qm::testing::run_child({"env", "DISPLAY=" + x_->display(), "import", "-window", "root",
                                    (fs::path(dir) / name).string()});
        }
    }

    bool click(const std::string& window, ui::Point at) {
        return xdotool(x_->display(),
                       {"mousemove", "--window", window, std::to_string(static_cast<int>(at.x)),
                        std::to_string(static_cast<int>(at.y)), "click", "1"})
            .has_value();
    }

    // The stand-ins the script started, found in its private folder under TMPDIR.
    std::map<std::string, std::string> script_stand_ins() {
        std::map<std::string, std::string> values;
        for (int i = 0; i < 1200 && values.empty(); ++i) {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(temporary_.path(), ignored)) {
                const fs::path env = entry.path() / "services" / "stand-ins.env";
                std::istringstream lines(qm::testing::read_bytes(env));
                for (std::string line; std::getline(lines, line);) {
                    const auto equals = line.find('=');
                    values[line.substr(0, equals)] = line.substr(equals + 1);
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return values;
    }

    // Waits (bounded) until the request log holds `part` answered with `status`.
    static bool answered(const std::string& log_file, const std::string& part, int status) {
        for (int i = 0; i < 1200; ++i) {
            std::istringstream lines(qm::testing::read_bytes(log_file));
            for (std::string line; std::getline(lines, line);) {
                if (line.find(part) != std::string::npos &&
                    line.find("\"status\":" + std::to_string(status)) != std::string::npos) {
                    return true;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Clicks Play until the robot is heard (a click while the library reloads is not taken,
    // as the streamer sees); whether it was.
    bool play_robot_heard(const std::string& window, ui::Point play) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const Moment clicked = Clock::now();
            if (!click(window, play)) {
                return false;
            }
            const auto voice = heard(rig_.main_output(), clicked + 1s, 2.0);
            if (voice && robot_voice(*voice)) {
                return true;
            }
            std::fprintf(stderr, "Play not heard: %s\n",
                         voice ? described(*voice).c_str() : "nothing recorded");
        }
        return false;
    }

    std::optional<qm::testing::PrivateXServer> x_;
    qm::testing::TempDir temporary_;
};

TEST_F(RunWithStandIns, ANewcomerSignsInPlaysAnEffectAndHearsAVote) {
    const auto places = spots();
    ASSERT_TRUE(places) << "the view has no such controls\n" << rig_.program_log();

    x_.emplace(static_cast<int>(window_size.width), static_cast<int>(window_size.height));
    ASSERT_TRUE(x_->started()) << "Xvfb did not start";
    // A machine of its own: a fresh keyring and config folder, none of the service variables.
    qm::testing::PrivateSecretService keyring;
    ASSERT_TRUE(keyring.started());
    qm::testing::Environment environment = rig_.environment_without_stand_ins();
    environment["DISPLAY"] = x_->display();
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["DBUS_SESSION_BUS_ADDRESS"] = keyring.bus_address();
    environment["QUILLMARSH_CONFIG_DIR"] = (rig_.folder() / "newcomer").string();
    environment["TMPDIR"] = temporary_.path().string();
    ASSERT_FALSE(environment.contains("QUILLMARSH_API_URL") ||
                 environment.contains("QUILLMARSH_WEB_URL"));
    const fs::path err = rig_.folder() / "run.txt";
    qm::testing::BackgroundChild run({QM_WITH_STAND_INS, QM_STAND_INS_PROGRAM, QM_DESKTOP_PROGRAM},
                                     err.string(), environment);

    const auto window = window_id();
    ASSERT_TRUE(window) << "no window\n" << qm::testing::read_bytes(err);
    ASSERT_TRUE(xdotool(x_->display(),
                        {"windowsize", *window, std::to_string(1600), std::to_string(1200)}));
    const auto stand_ins = script_stand_ins();
    ASSERT_TRUE(stand_ins.contains("control_url") && stand_ins.contains("request_log"))
        << qm::testing::read_bytes(err);
    const std::string log = stand_ins.at("request_log");
    std::this_thread::sleep_for(1s);  // the relayout after the resize

    // Signed in to the demo channel through the stand-ins' sign-in page; the library loads.
    ASSERT_TRUE(click(*window, places->sign_in));
    ASSERT_TRUE(answered(log, "/auth/app/exchange", 200)) << qm::testing::read_bytes(log);
    ASSERT_TRUE(answered(log, "/voice-effects", 200)) << qm::testing::read_bytes(log);
    ASSERT_TRUE(answered(log, "/events", 101)) << qm::testing::read_bytes(log);
    std::this_thread::sleep_for(2s);
    screenshot("run-signed-in.png");

    // Voting off, Play on the robot: the stream carries the robot.
    ASSERT_TRUE(click(*window, places->voting));
    ASSERT_TRUE(
        answered(log, "\"method\":\"POST\",\"target\":\"/channels/100200300/configuration\"", 200))
        << qm::testing::read_bytes(log);
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(play_robot_heard(*window, places->play_robot)) << qm::testing::read_bytes(err);

    // Stop, voting on, and a viewer's vote sent the way the script tells newcomers to: the
    // voted effect plays.
    ASSERT_TRUE(click(*window, places->play_robot));
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(click(*window, places->voting));
    std::this_thread::sleep_for(2s);
    const auto vote =
        qm::testing::run_child({QM_CURL, "--silent", "--noproxy", "*", "--request", "POST",
                                stand_ins.at("control_url") + "vote?effect=robot&voter=Ann"});
    ASSERT_EQ(vote.exit_code, 0);
    EXPECT_NE(vote.out.find("\"delivered\":1"), std::string::npos) << vote.out;
    // The vote passes through the stand-ins' realtime channel and the program's core before
    // the engine switches; on a loaded machine that can take more than a second, so the stream
    // is heard in successive stretches while the voted effect's 15 s last.
    const Moment voted = Clock::now();
    std::string voted_account;
    bool voted_heard = false;
    for (int stretch = 0; stretch < 3 && !voted_heard; ++stretch) {
        const auto voice = heard(rig_.main_output(), voted + 1500ms + stretch * 2s, 2.0);
        ASSERT_TRUE(voice);
        voted_heard = robot_voice(*voice);
        voted_account += "\n  from " + std::to_string(1.5 + 2.0 * stretch).substr(0, 3) +
                         " s after the vote: " + described(*voice);
    }
    EXPECT_TRUE(voted_heard) << voted_account;
    screenshot("run-voted.png");

    // Closed: the program ends cleanly, the script with it, and the stand-ins are gone.
    const auto pid = xdotool(x_->display(), {"getwindowpid", *window});
    ASSERT_TRUE(pid);
    ::kill(std::stoi(*pid), SIGTERM);
    EXPECT_EQ(run.wait_for(60s), 0) << qm::testing::read_bytes(err);
    EXPECT_EQ(qm::testing::file_names(temporary_.path()), std::vector<std::string>{})
        << "the script's folder is left";
    const auto after = qm::testing::run_child({QM_CURL, "--silent", "--noproxy", "*", "--max-time",
                                               "5", stand_ins.at("control_url") + "status"});
    EXPECT_NE(after.exit_code, 0) << "the stand-ins still answer: " << after.out;
}

}  // namespace
}  // namespace qm::e2e
