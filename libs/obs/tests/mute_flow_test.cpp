/*
 * Drives MuteFlow by hand, with no connection: each test passes in replies and compares the whole
 * step that comes back. The flow remembers its position between calls, so the order of the calls
 * matters.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/obs/mute_flow.hpp>

namespace qm::obs {
namespace {

// The step expected for one name; comparing it whole also checks the request type and both data
// fields.
MuteStep set_mute(std::string name) {
    return mute_step::Send{
        ObsRequest{.request_type = "SetInputMute",
                   .data = JsonObject{{"inputMuted", true}, {"inputName", std::move(name)}}}};
}

TEST(MuteFlow, OneRequestPerNameInOrderThenDone) {
    MuteFlow flow{.names = {"Mic/Aux", "Desk", "Headset"}};
    EXPECT_EQ(flow.next_request(), set_mute("Mic/Aux"));
    EXPECT_EQ(flow.next_request(), set_mute("Mic/Aux")) << "asking again does not move on";
    EXPECT_EQ(flow.on_response(obs_reply::Ok{}), set_mute("Desk"));
    // Whatever the answer's data, it moves on.
    EXPECT_EQ(flow.on_response(obs_reply::Ok{JsonObject{{"inputMuted", false}}}),
              set_mute("Headset"));
    EXPECT_EQ(flow.on_response(obs_reply::Ok{}), MuteStep(mute_step::Done{}));

    // With no names there is nothing to send, so the first step is already Done.
    EXPECT_EQ(MuteFlow{}.next_request(), MuteStep(mute_step::Done{}));
}

TEST(MuteFlow, TheFirstRefusalEndsTheFlow) {
    MuteFlow flow{.names = {"a", "b", "c"}};
    flow.next_request();
    flow.on_response(obs_reply::Ok{});
    // "a" was accepted, so this refusal belongs to "b". The flow adds the request name to the code
    // and comment of the reply.
    EXPECT_EQ(flow.on_response(obs_reply::Failed{.code = 600, .comment = "no input"}),
              MuteStep(mute_step::Failed{setup_error::Refused{
                  .request = "SetInputMute", .comment = "no input", .code = 600}}));
    EXPECT_EQ(flow.next_request(), MuteStep(mute_step::Done{})) << "c is never sent";
}

}  // namespace
}  // namespace qm::obs
