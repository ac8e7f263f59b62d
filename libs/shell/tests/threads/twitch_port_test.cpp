// The Twitch port as the program wires it, against a local stand-in for Twitch's identity and
// Helix services: the runner's tasks reach the configured endpoints with the program's user
// agent and echo the generation and client id; endpoints that are no URLs stop start-up.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-io/fake_backend.hpp>
#include <quillmarsh/net/loopback_server.hpp>
#include <quillmarsh/net/url.hpp>
#include <quillmarsh/shell/app.hpp>
#include <quillmarsh/shell/command_runner.hpp>
#include <quillmarsh/shell/wiring.hpp>
#include <quillmarsh/testing/temp_dir.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

#include "shell_test_helpers.hpp"
#include "support/net_test_helpers.hpp"
#include "support/scripted_server.hpp"

namespace qm::shell {
namespace {

namespace fs = std::filesystem;
namespace msg = core::msg;
using testing::app_paths_in;
using testing::find_core_message;

// The client_id and user_id match the session and client id the first test puts into the core, so
// the answer describes the token's own owner.
const std::string validation =
    R"({"client_id":"cid","login":"alice","scopes":[],"user_id":"141981764","expires_in":5520})";
// The adjacent raw strings join into one JSON document. The display name differs from the login by
// its capital letter, so a test can tell which of the two was taken.
const std::string users = R"({"data":[{"id":"141981764","login":"alice","display_name":"Alice",)"
                          R"("type":"","broadcaster_type":"affiliate","description":"",)"
                          R"("profile_image_url":"","view_count":0}]})";

// Nothing from the machine leaks in: each environment lookup finds nothing and the audio side is a
// fake back end. The URLs are passed on as plain text, so a malformed one is only noticed by
// wire().
WireOptions options_with(std::string identity_url, std::string helix_url) {
    return WireOptions{
        .env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; },
        .audio_backend = [] { return std::make_unique<audio::FakeBackend>("Fake"); },
        .twitch_identity_url = std::move(identity_url),
        .twitch_helix_url = std::move(helix_url)};
}

// Twitch on loopback: answers the validation and the users call, 404 to anything else, and
// keeps every request head.
class LocalTwitch {
  public:
    // The handler captures `this` and runs on the runtime, so the members it uses must outlive the
    // server. The 404 is set first and replaced on a match; without a request head it is sent as
    // it is and nothing is recorded.
    LocalTwitch() {
        server_ = net::LoopbackServer::start(runtime_->executor(), [this](auto head) {
                      std::string answer = net::testing::http_answer(404, "Not Found", "");
                      if (head) {
                          std::lock_guard lock(mutex_);
                          heads_.push_back(*head);
                          // The space after the path ends the request target, so a longer path or
                          // one with a query string does not match and gets the 404.
                          if (head->starts_with("GET /oauth2/validate ")) {
                              answer = json(validation);
                          } else if (head->starts_with("GET /helix/users ")) {
                              answer = json(users);
                          }
                      }
                      return net::LoopbackReply{.bytes = std::move(answer)};
                  }).value();
    }
    // Members are destroyed in reverse order, heads and mutex first, so the server and then its
    // runtime are stopped here, while the handler's members still exist.
    ~LocalTwitch() {
        server_->stop();
        runtime_->stop();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
    // Returns a copy made under the lock, because the handler may still be appending.
    std::vector<std::string> heads() {
        std::lock_guard lock(mutex_);
        return heads_;
    }

  private:
    static std::string json(const std::string& body) {
        return net::testing::http_answer(200, "OK", body,
                                         "Content-Type: application/json\r\nConnection: close\r\n");
    }
    // Declared before the server, whose start needs this runtime's executor.
    std::unique_ptr<net::Runtime> runtime_ = net::testing::make_test_runtime();
    std::shared_ptr<net::LoopbackServer> server_;
    std::mutex mutex_;
    std::vector<std::string> heads_;
};

// Gives the first match, or null if there is none. The pointer points into the caller's vector, so
// pass a named one that outlives it, not a temporary.
const std::string* head_starting(const std::vector<std::string>& heads, std::string_view start) {
    for (const std::string& head : heads) {
        if (head.starts_with(start)) {
            return &head;
        }
    }
    return nullptr;
}

TEST(TwitchPort, TheWiredPortAnswersTheRunnersCommandsFromTheConfiguredEndpoints) {
    LocalTwitch twitch;
    qm::testing::TempDir dir;
    // One server plays both services; the request path tells them apart.
    auto ports = wire(app_paths_in(dir.path()), nullptr, options_with(twitch.url(), twitch.url()));
    ASSERT_TRUE(ports) << ports.error().text;
    App app(std::move(*ports));
    // A signed-in channel waiting for its profile, so the core keeps the answer.
    app.core.auth =
        core::auth::SignedIn{.session = {.session = {.subject = "141981764",
                                                     .access_token = SecretString("tok-1"),
                                                     .refresh_token = SecretString("refresh"),
                                                     .id_token = SecretString("id"),
                                                     .expires_at = 4'000'000'000},
                                         .generation = 7}};
    // The same id goes into the LoadTwitchData command below, so the answer that echoes it fits
    // the client the core holds.
    app.core.app_client_id = "cid";
    app.core.profile_loading = true;

    // The commands are built by hand and run through the real runner; the simulator then feeds
    // their results to the app's update.
    std::vector<ui::Task> tasks;
    tasks.push_back(run_command(
        core::cmd::FetchTwitchUser{.access_token = SecretString("tok-1"), .generation = 7},
        app.ports, app.shell));
    tasks.push_back(run_command(
        core::cmd::LoadTwitchData{
            .client_id = "cid",
            .request = api::twitch_request::Profile{.access_token = SecretString("tok-1")}},
        app.ports, app.shell));
    ui::testing::AppSimulator sim(app, {}, ui::Task::batch(std::move(tasks)));
    // (The recorded messages are compared only by their plain fields: the update step takes
    // the payload out of the core message it handles.)
    ASSERT_TRUE(sim.wait_until([&] {
        // Both answers are awaited because either request may finish first.
        return find_core_message<msg::TwitchUserLoaded>(sim.received()) != nullptr &&
               find_core_message<msg::TwitchDataLoaded>(sim.received()) != nullptr;
    }));

    const auto* verdict = find_core_message<msg::TwitchUserLoaded>(sim.received());
    // 7 is the generation given to the FetchTwitchUser command, carried back unchanged.
    EXPECT_EQ(verdict->generation, 7u);
    EXPECT_EQ(verdict->verdict, api::TokenVerdict::Valid);
    // The core took the answer as the profile of the client id it asked with.
    ASSERT_TRUE(app.core.twitch_profile.has_value());
    EXPECT_EQ(app.core.twitch_profile->display_name, "Alice");
    EXPECT_EQ(app.core.twitch_profile->broadcaster_type, "affiliate");
    EXPECT_FALSE(app.core.twitch_profile_failure.has_value());

    // Kept in a local because the pointers found below point into it.
    const auto heads = twitch.heads();
    const std::string agent = "User-Agent: " + program_user_agent();
    const std::string* validate = head_starting(heads, "GET /oauth2/validate ");
    ASSERT_NE(validate, nullptr);
    // The same token travels under two schemes: "OAuth" for the validation, "Bearer" together with
    // a Client-Id header for Helix.
    EXPECT_NE(validate->find("Authorization: OAuth tok-1"), std::string::npos) << *validate;
    EXPECT_NE(validate->find(agent), std::string::npos) << *validate;
    const std::string* user = head_starting(heads, "GET /helix/users ");
    ASSERT_NE(user, nullptr);
    EXPECT_NE(user->find("Authorization: Bearer tok-1"), std::string::npos) << *user;
    EXPECT_NE(user->find("Client-Id: cid"), std::string::npos) << *user;
    EXPECT_NE(user->find(agent), std::string::npos) << *user;
}

TEST(TwitchPort, EndpointsThatAreNoUrlsStopStartUpWithTheParsersText) {
    const std::string bad = "no url at all";
    // Taken from the parser at run time, so the test holds even if its wording changes.
    const std::string parser_text = net::Url::parse(bad).error().message();
    struct Case {
        std::string identity;
        std::string helix;
    };
    // Each case breaks one endpoint and leaves the other well formed, so a check missing for
    // either one shows up.
    const Case cases[] = {
        {bad, std::string(twitch::twitch_helix_base_url)},
        {std::string(twitch::twitch_identity_base_url), bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity + " | " + c.helix);
        qm::testing::TempDir dir;
        auto ports = wire(app_paths_in(dir.path()), nullptr, options_with(c.identity, c.helix));
        // Must hold before error() is read, which is only valid when there is no value.
        ASSERT_FALSE(ports);
        EXPECT_EQ(ports.error().text, parser_text);
    }
}

}  // namespace
}  // namespace qm::shell
