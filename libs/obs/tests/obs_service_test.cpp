// The set-up job against a scripted OBS on loopback and a credential store in memory: the
// password's road, the error conversion and the flow loop.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>
#include <quillmarsh/obs/obs_connection.hpp>
#include <quillmarsh/obs/obs_service.hpp>
#include <quillmarsh/platform/fake_credential_store.hpp>

#include "support/net_test_helpers.hpp"
#include "support/ws_test_server.hpp"

namespace qm::obs {
namespace {

using namespace std::chrono_literals;
using net::testing::WsTestServer;
using net::testing::WsTestSession;
using platform::FakeCredentialStore;

// The store key of the password. It also shows up in the store's call log, as in "get
// obs.websocket_password".
constexpr std::string_view entry = "obs.websocket_password";

// Turns parsed JSON back into text, so that requests can be compared as strings and a request id
// can be echoed whatever its JSON type.
std::string compact(const JsonValue& value) {
    JsonWriter writer;
    writer.value(value);
    return std::move(writer).take();
}

// A scripted OBS: it asks for `password` when one is set (closing with 4009 on a wrong answer),
// then answers each request from its queue of replies for that type ({"data"} or a failure),
// and closes the connection once `close_after` requests were read.
struct FakeObs {
    // The defaults describe a plain success, sent when a request has no scripted reply. The data
    // is pasted into the response as raw text, so it must be valid JSON by itself, such as {} or
    // null.
    struct Reply {
        bool ok = true;
        std::string data = "{}";
        int code = 100;
    };
    std::optional<std::string> password{};
    // Replies are used up as they are sent, so a second job on the same script needs a fresh map
    // to get the same answers.
    std::map<std::string, std::deque<Reply>> replies{};
    std::optional<int> close_after{};

    // What it saw: the requests as "Type data", and whether the client closed with a close frame.
    struct Seen {
        // Guards the fields below, which the session thread writes while the test thread reads
        // them.
        std::mutex mutex;
        std::condition_variable closed;
        std::vector<std::string> requests;
        int connections = 0;
        int client_closes = 0;

        // The client's close frame reaches the session thread after the job has returned (the
        // job only waits for the server's answer to it), so tests wait for the count to arrive.
        int client_closes_after_wait(std::unique_lock<std::mutex>& lock, int expected) {
            // The caller must already hold the lock. Waiting releases it, which lets the session
            // thread add its count. After a timeout the current count is returned, so the caller's
            // comparison fails instead of the test hanging.
            closed.wait_for(lock, std::chrono::seconds(5),
                            [&] { return client_closes >= expected; });
            return client_closes;
        }
    };
    // A mutex can be neither copied nor moved. Holding it behind a pointer keeps the script
    // movable, which the tests need when they pass a temporary to make_shared.
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();

    // The script counts a close frame on the server's thread, which may still be reading it
    // when the job has returned: waits until one was counted (a generous bound, not a timing
    // check).
    int client_closes_once_seen() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                // The lock is held only for the check and dropped before the sleep, otherwise the
                // session thread could hardly get in to record the close.
                std::lock_guard lock(seen->mutex);
                if (seen->client_closes > 0 || std::chrono::steady_clock::now() > deadline) {
                    return seen->client_closes;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Plays one connection: a greeting (op 0), one identify message from the client, an acceptance
    // (op 2), then one response (op 7) for each request until the client stops sending. Returning
    // early ends the session without counting a client close.
    void run(WsTestSession& session) {
        {
            std::lock_guard lock(seen->mutex);
            ++seen->connections;
        }
        const std::string salt = "c2FsdA==";
        const std::string challenge = "Y2hhbGxlbmdl";
        session.write_text(password ? R"({"op":0,"d":{"rpcVersion":1,"authentication":{"salt":")" +
                                          salt + R"(","challenge":")" + challenge + R"("}}})"
                                    : R"({"op":0,"d":{"rpcVersion":1}})");
        auto identify = session.read();
        // A client that has no password to offer may leave after the greeting, so getting no
        // message here is an expected ending.
        if (!identify) {
            return;
        }
        if (password) {
            const auto message = read_json(*identify);
            // Each missing level yields null, so an absent answer and one that is not a string end
            // in the same 4009 close as a wrong one.
            const JsonValue* d = message ? message->find("d") : nullptr;
            const JsonValue* answer = d ? d->find("authentication") : nullptr;
            if (answer == nullptr || answer->as_string() == nullptr ||
                *answer->as_string() != obs_auth_string(*password, salt, challenge)) {
                session.close(4009);
                return;
            }
        }
        session.write_text(R"({"op":2,"d":{"negotiatedRpcVersion":1}})");
        int count = 0;
        while (auto text = session.read()) {
            const auto message = read_json(*text);
            // The lookups here are not checked: the script relies on each request carrying
            // requestType, requestData and requestId inside "d".
            const JsonValue& d = *message->find("d");
            const std::string type = *d.find("requestType")->as_string();
            {
                std::lock_guard lock(seen->mutex);
                seen->requests.push_back(type + " " + compact(*d.find("requestData")));
            }
            // Comes after the recording and before the reply. With close_after at 3, the third
            // request is logged but never answered. The count starts again with each connection.
            if (close_after && ++count >= *close_after) {
                session.close(1001);
                return;
            }
            Reply reply;
            // A type without a queue, or with a drained one, keeps the default reply.
            if (auto found = replies.find(type); found != replies.end() && !found->second.empty()) {
                reply = found->second.front();
                found->second.pop_front();
            }
            session.write_text(R"({"op":7,"d":{"requestType":")" + type + R"(","requestId":)" +
                               compact(*d.find("requestId")) + R"(,"requestStatus":{"result":)" +
                               (reply.ok ? "true" : "false") + R"(,"code":)" +
                               std::to_string(reply.code) + R"(},"responseData":)" + reply.data +
                               "}}");
        }
        // Reached once reading has ended. A close is counted only if the client sent a close code,
        // so a connection that merely dropped does not pass for an orderly close.
        std::lock_guard lock(seen->mutex);
        if (session.client_close_code()) {
            ++seen->client_closes;
            seen->closed.notify_all();
        }
    }
};

// OBS 30 on Windows with an empty scene and one unmuted microphone.
std::map<std::string, std::deque<FakeObs::Reply>> windows_obs() {
    return {
        {"GetVersion", {{true, R"({"platform":"windows","obsVersion":"30.2.0"})"}}},
        {"GetInputKindList", {{true, R"({"inputKinds":["wasapi_process_output_capture"]})"}}},
        {"GetCurrentProgramScene", {{true, R"({"currentProgramSceneName":"Live"})"}}},
        {"GetInputList", {{true, R"({"inputs":[]})"}}},
        {"GetSceneItemList", {{true, R"({"sceneItems":[]})"}}},
        {"CreateInput", {{true, R"({"sceneItemId":1})"}}},
        {"GetSpecialInputs", {{true, R"({"mic1":"Mic/Aux"})"}}},
        {"GetInputMute", {{true, R"({"inputMuted":false})"}}},
    };
}

struct Warnings {
    std::mutex mutex;
    std::vector<std::string> lines;  // "message field=value ..."
};

// Holds what outlives a single job: the runtime, the store and the collected warnings. Each run
// builds a new service, so a password can pass from one job to the next only through the store.
struct Rig {
    std::unique_ptr<net::Runtime> runtime = net::testing::make_test_runtime();
    std::shared_ptr<FakeCredentialStore> store = std::make_shared<FakeCredentialStore>();
    std::shared_ptr<Warnings> warnings = std::make_shared<Warnings>();

    ObsService service() {
        // Captures the shared pointer and not the rig, so the warnings stay alive as long as a
        // copy of the sink does.
        auto sink = [warnings = warnings](const platform::Warning& warning) {
            std::string line(warning.message);
            for (const auto& field : warning.fields) {
                line += " " + std::string(field.name) + "=" + field.value;
            }
            EXPECT_EQ(warning.target, "quillmarsh_desktop::obs");
            std::lock_guard lock(warnings->mutex);
            warnings->lines.push_back(line);
        };
        return ObsService(*runtime, store, sink, 2s);
    }

    ObsJobResult run(ObsJob job) {
        ObsService obs = service();
        // Blocks the test thread until the job has finished, which keeps the local service alive
        // for the whole run.
        auto result = runtime->block_on(obs.run(std::move(job)));
        EXPECT_TRUE(result.has_value());
        return std::move(*result);
    }
    std::expected<ObsSetupOutcome, ObsSetupError> set_up(std::uint16_t port,
                                                         std::optional<std::string> password,
                                                         std::string host = "127.0.0.1") {
        // Left empty when no password is given, which makes the job look in the store. An empty
        // string would still count as a given password.
        std::optional<SecretString> secret;
        if (password) {
            secret.emplace(*password);
        }
        ObsJobResult result =
            run(obs_job::SetUp{.host = host, .port = port, .password = std::move(secret)});
        // The result must repeat the host and port of the job, whether the set-up succeeded or
        // failed.
        auto& finished = std::get<ObsSetUpFinished>(result);
        EXPECT_EQ(finished.host, host);
        EXPECT_EQ(finished.port, port);
        return std::move(finished.result);
    }
    std::vector<std::string> warning_lines() {
        std::lock_guard lock(warnings->mutex);
        return warnings->lines;
    }
};

WsTestServer serve(std::shared_ptr<FakeObs> obs) {
    // The session handler shares ownership of the script, so the test can look at what was seen,
    // or swap the replies between jobs, on the same object the server uses.
    return WsTestServer([obs](WsTestSession& session) { obs->run(session); }, {});
}

// Follows from windows_obs(): the input list and the scene are both empty, so the source is
// Created rather than found, and the "false" beside the mic is its scripted mute state.
ObsSetupOutcome expected_outcome() {
    return {.obs_version = "30.2.0",
            .scene_name = "Live",
            .source_name = "QuillMarsh",
            .mic_sources = {{"Mic/Aux", false}},
            .macos = false,
            .source_outcome = SourceOutcome::Created};
}

TEST(ObsSetupJob, NothingListening) {
    std::uint16_t port = 0;
    {
        // Starting a server and destroying it at once yields a port number on which nothing
        // listens any more.
        WsTestServer gone([](WsTestSession&) {}, {});
        port = gone.port();
    }
    Rig rig;
    EXPECT_EQ(rig.set_up(port, "pw"), std::unexpected(ObsSetupError(setup_error::Unreachable{
                                          .host = "127.0.0.1", .port = port})));
    EXPECT_EQ(rig.store->calls(), std::vector<std::string>{}) << "nothing is kept";
    // A host that cannot be a valid name is reported like a dead port, with its text unchanged.
    EXPECT_EQ(rig.set_up(port, "pw", "two words"),
              std::unexpected(
                  ObsSetupError(setup_error::Unreachable{.host = "two words", .port = port})));
}

TEST(ObsSetupJob, AJobPasswordIsKeptOnceOBSAcceptedTheConnection) {
    auto obs = std::make_shared<FakeObs>(FakeObs{.password = "right", .replies = windows_obs()});
    auto server = serve(obs);
    Rig rig;
    EXPECT_EQ(rig.set_up(server.port(), "right"), expected_outcome());
    EXPECT_EQ(rig.store->peek(entry), "right");
    EXPECT_EQ(obs->client_closes_once_seen(), 1) << "the job closes the connection";
    {
        std::unique_lock lock(obs->seen->mutex);
        EXPECT_EQ(obs->seen->client_closes_after_wait(lock, 1), 1)
            << "the job closes the connection";
        // Matches the eight request types scripted in windows_obs().
        EXPECT_EQ(obs->seen->requests.size(), 8u);
    }

    // A later job without a password uses the kept one.
    obs->replies = windows_obs();
    // Clears the log so that the check below covers the second job only. Its single "get" shows
    // that a password read from the store is not written back.
    rig.store->forget_calls();
    EXPECT_EQ(rig.set_up(server.port(), std::nullopt), expected_outcome());
    EXPECT_EQ(rig.store->calls(), std::vector<std::string>{"get obs.websocket_password"});
}

// All three runs end before OBS accepts the client, so the scripted replies are never used and
// need no refill between runs.
TEST(ObsSetupJob, PasswordFailures) {
    auto obs = std::make_shared<FakeObs>(FakeObs{.password = "right", .replies = windows_obs()});
    auto server = serve(obs);
    Rig rig;
    EXPECT_EQ(rig.set_up(server.port(), std::nullopt),
              std::unexpected(ObsSetupError(setup_error::PasswordRequired{})))
        << "nothing kept, none given";

    EXPECT_EQ(rig.set_up(server.port(), "wrong"),
              std::unexpected(ObsSetupError(setup_error::WrongPassword{})));
    EXPECT_EQ(rig.store->peek(entry), std::nullopt) << "a refused password is not kept";

    // Now the wrong password comes from the store and not from the job. The error is the same, and
    // the entry is neither erased nor replaced.
    rig.store->put(entry, "stale");
    EXPECT_EQ(rig.set_up(server.port(), std::nullopt),
              std::unexpected(ObsSetupError(setup_error::WrongPassword{})));
    EXPECT_EQ(rig.store->peek(entry), "stale") << "the kept password stays as it was";
    // A refusal is reported through the result alone, without a warning.
    EXPECT_EQ(rig.warning_lines(), std::vector<std::string>{});
}

// Saving depends on the connection being accepted, not on the password having been checked: this
// greeting carries no authentication block at all.
TEST(ObsSetupJob, APasswordIsKeptEvenWhenOBSAsksForNone) {
    auto obs = std::make_shared<FakeObs>(FakeObs{.replies = windows_obs()});
    auto server = serve(obs);
    Rig rig;
    EXPECT_EQ(rig.set_up(server.port(), "unused"), expected_outcome());
    EXPECT_EQ(rig.store->peek(entry), "unused");
}

TEST(ObsSetupJob, CredentialStoreFailuresAreWarningsOnly) {
    auto obs = std::make_shared<FakeObs>(FakeObs{.replies = windows_obs()});
    auto server = serve(obs);
    Rig rig;
    // Each run meets one of the two failures. The first has no password, so it reads the store,
    // fails and goes on without one, which this OBS accepts. The second brings a password and
    // fails to save it. Both still give the full outcome.
    rig.store->fail_on(FakeCredentialStore::Op::Get, entry,
                       platform::CredentialStoreFailure::NoStorageAccess);
    rig.store->fail_on(FakeCredentialStore::Op::Set, entry,
                       platform::CredentialStoreFailure::PlatformFailure);
    EXPECT_EQ(rig.set_up(server.port(), std::nullopt), expected_outcome());
    obs->replies = windows_obs();
    EXPECT_EQ(rig.set_up(server.port(), "pw"), expected_outcome());
    EXPECT_EQ(rig.warning_lines(),
              (std::vector<std::string>{"could not read the OBS password "
                                        "error=credential store unavailable: no storage access",
                                        "could not store the OBS password in the keychain"}));
}

TEST(ObsSetupJob, EveryCopyOfThePasswordIsWiped) {
    // Static, so that the observer can reach them without capturing anything.
    static std::mutex mutex;
    static std::vector<std::size_t> wiped;
    // Sees each wiped buffer after it was cleared and records its size. The test password has 16
    // characters, so wipes of other lengths can be told apart by size.
    set_secret_wipe_observer_for_testing([](const char* data, std::size_t size) {
        bool zeros = true;
        for (std::size_t i = 0; i < size; ++i) {
            zeros = zeros && data[i] == 0;
        }
        EXPECT_TRUE(zeros);
        std::lock_guard lock(mutex);
        wiped.push_back(size);
    });
    auto obs = std::make_shared<FakeObs>(FakeObs{.replies = windows_obs()});
    auto server = serve(obs);
    {
        Rig rig;
        EXPECT_EQ(rig.set_up(server.port(), "0123456789abcdef"), expected_outcome());
        // Counted while the rig is alive, because destroying the store would wipe the kept entry
        // too and add to the count. Being declared after the rig, the lock is released first, so
        // the observer can take the mutex when that happens.
        std::lock_guard lock(mutex);
        // The job's own copy, the working copy and the copy kept for saving (wiped by the
        // write); the store in memory holds the kept entry until it goes.
        EXPECT_EQ(std::count(wiped.begin(), wiped.end(), 16u), 3);
    }
    // The observer is global, so it is removed here to keep later tests from calling it.
    set_secret_wipe_observer_for_testing(nullptr);
}

TEST(ObsSetupJob, OBSClosingMidWayIsALostConnection) {
    // The first two requests are answered. The third is read and met with a close, so the job is
    // left waiting for a reply that never comes.
    auto obs = std::make_shared<FakeObs>(FakeObs{.replies = windows_obs(), .close_after = 3});
    auto server = serve(obs);
    Rig rig;
    EXPECT_EQ(rig.set_up(server.port(), std::nullopt),
              std::unexpected(ObsSetupError(setup_error::ConnectionLost{})));
}

TEST(ObsSetupJob, MuteJobs) {
    // The second of three replies fails with code 600. The job stops there: "c" is never sent, and
    // the last scripted reply stays unused.
    auto obs = std::make_shared<FakeObs>(
        FakeObs{.replies = {{"SetInputMute", {{true, "{}"}, {false, "null", 600}, {true, "{}"}}}}});
    auto server = serve(obs);
    Rig rig;
    ObsJobResult result = rig.run(obs_job::MuteSources{
        .host = "127.0.0.1", .port = server.port(), .sources = {"a", "b", "c"}});
    EXPECT_EQ(std::get<ObsMuteFinished>(result).result,
              std::unexpected(
                  ObsSetupError(setup_error::Refused{.request = "SetInputMute", .code = 600})));
    EXPECT_EQ(obs->client_closes_once_seen(), 1) << "closed before the result is yielded";
    {
        std::unique_lock lock(obs->seen->mutex);
        EXPECT_EQ(obs->seen->client_closes_after_wait(lock, 1), 1)
            << "closed before the result is yielded";
        EXPECT_EQ(obs->seen->requests, (std::vector<std::string>{
                                           R"(SetInputMute {"inputMuted":true,"inputName":"a"})",
                                           R"(SetInputMute {"inputMuted":true,"inputName":"b"})"}));
        // Emptied so that the check at the end sees only what the second job sent. The connection
        // count is not reset, hence the 2 there.
        obs->seen->requests.clear();
    }

    // With no sources the job still connects, as the second connection shows, then succeeds
    // without sending a request.
    result = rig.run(obs_job::MuteSources{.host = "127.0.0.1", .port = server.port()});
    EXPECT_TRUE(std::get<ObsMuteFinished>(result).result.has_value());
    std::lock_guard lock(obs->seen->mutex);
    EXPECT_EQ(obs->seen->connections, 2);
    EXPECT_TRUE(obs->seen->requests.empty());
}

// Time-outs, closed connections and malformed messages all become ConnectionLost, and the
// malformed detail is dropped. A failed request keeps its code and comment.
TEST(ObsSetupJob, ClientErrorsConvertByTheTable) {
    using Kind = ObsClientError::Kind;
    const std::vector<std::pair<ObsClientError, ObsSetupError>> table = {
        {{.kind = Kind::Unreachable}, setup_error::Unreachable{.host = "h", .port = 9}},
        {{.kind = Kind::PasswordRequired}, setup_error::PasswordRequired{}},
        {{.kind = Kind::AuthenticationFailed}, setup_error::WrongPassword{}},
        {{.kind = Kind::UnsupportedRpcVersion}, setup_error::TooOld{.minimum = 28}},
        {{.kind = Kind::TimedOut}, setup_error::ConnectionLost{}},
        {{.kind = Kind::Closed}, setup_error::ConnectionLost{}},
        {{.kind = Kind::Malformed, .detail = "not JSON: x"}, setup_error::ConnectionLost{}},
        {{.kind = Kind::RequestFailed, .code = 7, .comment = "c"},
         setup_error::Refused{.request = "", .comment = "c", .code = 7}},
    };
    for (const auto& [client, setup] : table) {
        // The host and port arguments appear only in the Unreachable result, as "h" and 9. The
        // other rows ignore them.
        EXPECT_EQ(to_setup_error(client, "h", 9), setup) << setup.headline();
    }
}

}  // namespace
}  // namespace qm::obs
