#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "program_in_test.hpp"
#include "streamer_rig.hpp"

// The fixture of the tests that run the program inside the test against a rig of their own: the
// program started on the rig, and the steps every such test takes (signing in, waiting for the
// channel to settle).
namespace qm::e2e {

using ui::testing::by_id;
using ui::testing::by_text;

// A settings file that plays the preview on the headphones (and, given one, the stream on
// `main_output`).
inline std::string settings_with_devices(std::string_view main_output = {}) {
    std::string text = "schema_version = 1\n\n[audio]\npreview_output_device = '" +
                       StreamerRig::output_key(preview_device) + "'\n";
    if (!main_output.empty()) {
        text += "main_output_device = '" + StreamerRig::output_key(main_output) + "'\n";
    }
    return text;
}

class StreamerTest : public ::testing::Test {
  protected:
    explicit StreamerTest(RigOptions options) : rig_(std::move(options)) {}

    void SetUp() override {
        ASSERT_TRUE(rig_.ready()) << rig_.failure();
        rig_.enter();
    }

    std::unique_ptr<ProgramInTest> start_program() {
        auto program = ProgramInTest::start(rig_.stand_ins().value("api_url"));
        EXPECT_TRUE(program.has_value()) << program.error();
        return program ? std::move(*program) : nullptr;
    }

    // The first start's sign-in dialog and its button, through the stand-ins' sign-in page.
    bool sign_in(ProgramInTest& program) {
        if (!program.run_until([&] { return program.shows(by_text("Welcome to QuillMarsh!")); })) {
            ADD_FAILURE() << "no sign-in dialog\n" << rig_.program_log();
            return false;
        }
        if (!program.click(by_id("a11y:Continue with Twitch")) ||
            !program.run_until([&] { return program.app().core.signed_in(); })) {
            ADD_FAILURE() << "not signed in\n" << rig_.program_log();
            return false;
        }
        return true;
    }

    // No load of the channel under way: while the effect list reloads, the library takes no
    // clicks.
    static bool channel_settled(ProgramInTest& program) {
        const core::CoreState& core = program.app().core;
        return !core.library_loading && !core.channel_loading;
    }

    static bool lane_ready(ProgramInTest& program, const std::string& effect) {
        const auto& lanes = program.app().core.lanes;
        const auto lane = lanes.find(effect);
        return lane != lanes.end() && lane->second.state == core::LaneState::Ready;
    }

    // Voting off, so that Play plays (while viewers vote, chat decides what plays), and the
    // robot's lane built.
    bool ready_to_play_robot(ProgramInTest& program) {
        if (!program.run_until([&] {
                return channel_settled(program) && program.shows(by_id("a11y:Viewer voting"));
            }) ||
            !program.click(by_id("a11y:Viewer voting"))) {
            ADD_FAILURE() << "no voting switch\n" << rig_.program_log();
            return false;
        }
        if (!program.run_until([&] {
                return channel_settled(program) && program.shows(by_id("a11y:Activate Robot")) &&
                       lane_ready(program, "effect-robot");
            })) {
            ADD_FAILURE() << "the robot is not ready to play\n" << rig_.program_log();
            return false;
        }
        return true;
    }

    StreamerRig rig_;
};

}  // namespace qm::e2e
