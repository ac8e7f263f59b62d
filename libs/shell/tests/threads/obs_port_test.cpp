// The OBS port as the program wires it: a finished job becomes the core's message, with the
// address a set-up used; a job runs against a scripted OBS on loopback and keeps the password
// it was given in the keychain once OBS accepted it.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/shell/app.hpp>
#include <quillmarsh/shell/command_runner.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

#include "production_services.hpp"
#include "shell_test_helpers.hpp"
#include "stand_in_ports.hpp"
#include "support/ws_test_server.hpp"

namespace qm::shell {
namespace {

namespace msg = core::msg;
using net::testing::WsTestServer;
using net::testing::WsTestSession;
using testing::find_core_message;

TEST(ObsPort, AFinishedJobBecomesTheCoresMessage) {
    const obs::ObsSetupOutcome outcome{.obs_version = "30.2.0",
                                       .scene_name = "Live",
                                       .source_name = "Quill Marsh",
                                       .mic_sources = {{.name = "Mic/Aux", .muted = false}}};
    // Held as the general error type, so std::unexpected(refused) can be compared directly with
    // the results of both set-up and mute jobs.
    const obs::ObsSetupError refused = obs::setup_error::WrongPassword{};

    const core::CoreMessage set_up = obs_finished_message(
        obs::ObsSetUpFinished{.host = "studio.lan", .port = 4455, .result = outcome});
    // The pointer looks into set_up, so the message has to stay a named local for as long as
    // finished is read.
    const auto* finished = std::get_if<msg::ObsSetupFinished>(&set_up);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->result, outcome);
    EXPECT_EQ(finished->address, (core::ObsAddress{.host = "studio.lan", .port = 4455}));

    // A failed job must still report its address. Host and port differ from the first case, so
    // values left over from it would not match.
    const core::CoreMessage failed_set_up = obs_finished_message(obs::ObsSetUpFinished{
        .host = "localhost", .port = 4456, .result = std::unexpected(refused)});
    finished = std::get_if<msg::ObsSetupFinished>(&failed_set_up);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->result, std::unexpected(refused));
    EXPECT_EQ(finished->address, (core::ObsAddress{.host = "localhost", .port = 4456}));

    // A default-constructed expected<void, ...> is the success case, so the loop covers one
    // success and one refusal.
    for (const auto& result : {std::expected<void, obs::ObsSetupError>(),
                               std::expected<void, obs::ObsSetupError>(std::unexpected(refused))}) {
        const core::CoreMessage muted =
            obs_finished_message(obs::ObsMuteFinished{.result = result});
        const auto* mute = std::get_if<msg::MicSourcesMuted>(&muted);
        ASSERT_NE(mute, nullptr);
        EXPECT_EQ(mute->result, result);
    }
}

// An OBS without a password that accepts every request, keeping their types.
struct ScriptedObs {
    // Both members are shared pointers, so a copy of this object records into the same list and
    // locks the same mutex. It also lets the const call operator append.
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> requests =
        std::make_shared<std::vector<std::string>>();

    void operator()(WsTestSession& session) const {
        // The greeting carries no authentication challenge, so a client may identify itself
        // without a password. The order is fixed: greeting, the client's identification, the
        // confirmation, and only then requests.
        session.write_text(R"({"op":0,"d":{"rpcVersion":1}})");
        if (!session.read()) {
            return;
        }
        session.write_text(R"({"op":2,"d":{"negotiatedRpcVersion":1}})");
        while (auto text = session.read()) {
            // Each later message is taken to be a request whose "d" object holds requestType and
            // requestId as strings. d refers into message, while type and id are copies of their
            // own.
            const auto message = read_json(*text);
            const JsonValue& d = *message->find("d");
            const std::string type = *d.find("requestType")->as_string();
            const std::string id = *d.find("requestId")->as_string();
            {
                // The request is recorded before its reply goes out, so a client that has its
                // answer can rely on seen() listing it. The inner block releases the lock before
                // the socket write.
                std::lock_guard lock(*mutex);
                requests->push_back(type);
            }
            // The reply repeats the request's id, by which the client matches answers to requests.
            // A SetInputMute request with id "7" gets both values back with result true.
            session.write_text(R"({"op":7,"d":{"requestType":")" + type + R"(","requestId":")" +
                               id + R"(","requestStatus":{"result":true,"code":100}}})");
        }
    }
    // Returns a copy made under the lock, so the caller can compare it while the session is still
    // running.
    std::vector<std::string> seen() const {
        std::lock_guard lock(*mutex);
        return *requests;
    }
};

class ObsPortTest : public ::testing::Test {
  protected:
    testing::StandIns stand_ins;
    // Built from stand_ins.ports, so it must stay declared after stand_ins, which also means it is
    // destroyed first.
    App app{stand_ins.ports};
};

TEST_F(ObsPortTest, AMuteJobRunsAgainstOBSAndKeepsThePasswordItWasGiven) {
    ScriptedObs obs;
    WsTestServer server(obs, {});
    ui::Task task = run_command(
        core::cmd::RunObsJob{.job = core::obs_job::MuteSources{.host = "127.0.0.1",
                                                               .port = server.port(),
                                                               .sources = {"Mic/Aux", "Webcam"},
                                                               .password = SecretString("pw-1")}},
        app.ports, app.shell);
    // The simulator is handed the job's task, and the answer then shows up among the messages it
    // received.
    ui::testing::AppSimulator sim(app, {}, std::move(task));
    ASSERT_TRUE(sim.wait_until(
        [&] { return find_core_message<msg::MicSourcesMuted>(sim.received()) != nullptr; }));

    EXPECT_TRUE(find_core_message<msg::MicSourcesMuted>(sim.received())->result.has_value());
    // One request per source: "Mic/Aux" and "Webcam" give two entries. Only the types are kept, so
    // this does not check which source each request named.
    EXPECT_EQ(obs.seen(), (std::vector<std::string>{"SetInputMute", "SetInputMute"}));
    EXPECT_EQ(stand_ins.keychain->peek(platform::credential_entry::obs_password), "pw-1");
}

// The port's own answer, taken before any update step handles it.
net::Awaitable<std::optional<core::CoreMessage>> answer_of(net::Awaitable<core::CoreMessage> job) {
    // The job is owned by this coroutine's frame, so it stays alive until its message arrives.
    core::CoreMessage message = co_await std::move(job);
    co_return std::optional<core::CoreMessage>(std::move(message));
}

TEST_F(ObsPortTest, ASetUpThatCannotReachOBSAnswersWithTheAddressItTried) {
    // Nothing listens on the discard port of this machine.
    auto job = app.ports.obs->run(core::obs_job::SetUp{.host = "127.0.0.1", .port = 9});
    const auto answer = app.ports.runtime->block_on(answer_of(std::move(job))).value();
    ASSERT_TRUE(answer.has_value());
    const auto* finished = std::get_if<msg::ObsSetupFinished>(&*answer);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->address, (core::ObsAddress{.host = "127.0.0.1", .port = 9}));
    const obs::ObsSetupError unreachable =
        obs::setup_error::Unreachable{.host = "127.0.0.1", .port = 9};
    // The error names the same host and port as the address, so both must come from the job's own
    // values.
    EXPECT_EQ(finished->result, std::unexpected(unreachable));
    // No password was given and no connection was made, so the keychain entry must still be
    // absent.
    EXPECT_FALSE(stand_ins.keychain->peek(platform::credential_entry::obs_password).has_value());
}

}  // namespace
}  // namespace qm::shell
