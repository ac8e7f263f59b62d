// Against a real OBS Studio (obs-websocket 5), started privately for this test program: the
// handshake with and without the right password, the whole set-up flow as far as this platform
// allows, and the mute flow on an input the test creates.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/obs/obs_client.hpp>
#include <quillmarsh/obs/obs_service.hpp>
#include <quillmarsh/platform/fake_credential_store.hpp>

#include "support/net_test_helpers.hpp"
#include "support/private_obs.hpp"

namespace qm::obs {
namespace {

using namespace std::chrono_literals;
using Kind = ObsClientError::Kind;

// Reaches the start script inside single quotes on a shell command line, so it must not contain a
// single quote itself.
constexpr const char* password = "qm-test-password";
constexpr std::string_view test_input = "QuillMarsh Test Mic";

// One OBS process serves the whole suite, so what a test changes in it, such as an added input, is
// still there for the tests that run later.
class ObsStudio : public ::testing::Test {
  protected:
    // Without the programs obs_ stays null, which SetUp turns into a skip.
    static void SetUpTestSuite() {
        if (testing::PrivateObs::installed()) {
            obs_ = std::make_unique<testing::PrivateObs>(QM_OBS_SCRIPT, password);
        }
    }
    // Destroying the object stops OBS and removes its folder.
    static void TearDownTestSuite() { obs_.reset(); }

    void SetUp() override {
        // Has to come before the check of started(), which would dereference the null pointer.
        // Programs that are not installed skip the test, but an installed OBS that does not start
        // fails it.
        if (!obs_) {
            GTEST_SKIP() << "OBS Studio (Debian package obs-studio) or Xvfb is not installed; "
                            "scripts/setup installs them";
        }
        ASSERT_TRUE(obs_->started()) << "OBS Studio did not start (see its log above)";
    }

    static std::uint16_t port() { return obs_->port(); }

    // The answer to one request over a connection of its own.
    static std::expected<JsonValue, ObsClientError> ask(std::string type, JsonValue data) {
        auto runtime = net::testing::make_test_runtime();
        // Captures nothing and takes its arguments by value, because parameters are kept in the
        // coroutine frame, whereas captures would stay in the lambda object.
        auto task = [](std::uint16_t port, std::string type,
                       JsonValue data) -> net::Awaitable<std::expected<JsonValue, ObsClientError>> {
            auto client = co_await ObsClient::connect("127.0.0.1", port, password, 5s);
            if (!client) {
                co_return std::unexpected(client.error());
            }
            auto answer = co_await client->request(std::move(type), std::move(data));
            // Closes the connection whether the request succeeded or not; the answer, or its
            // error, is returned afterwards.
            co_await client->close();
            co_return answer;
        };
        auto answer = runtime->block_on(task(port(), std::move(type), std::move(data)));
        // A run that gave no result is reported as Closed, so callers have a single kind of error
        // to handle.
        return answer ? std::move(*answer) : std::unexpected(ObsClientError{.kind = Kind::Closed});
    }

    static inline std::unique_ptr<testing::PrivateObs> obs_;
};

// Returns nothing when OBS accepted the connection, otherwise the kind of error.
std::optional<Kind> connect_with(std::uint16_t port, std::optional<std::string> secret) {
    auto runtime = net::testing::make_test_runtime();
    auto task = [](std::uint16_t port,
                   std::optional<std::string> secret) -> net::Awaitable<std::optional<Kind>> {
        // Keeps "no password" apart from an empty one, which OBS answers differently. The view
        // refers to `secret` in the coroutine frame and so stays valid while connect is suspended.
        std::optional<std::string_view> view;
        if (secret) {
            view = *secret;
        }
        auto client = co_await ObsClient::connect("localhost", port, view, 5s);
        if (!client) {
            co_return client.error().kind;
        }
        co_await client->close();
        co_return std::nullopt;
    };
    auto done = runtime->block_on(task(port, std::move(secret)));
    EXPECT_TRUE(done.has_value());
    // Closed stands in when the run gave no result, since an empty value would read as a
    // successful connection.
    return done ? *done : std::optional<Kind>(Kind::Closed);
}

TEST_F(ObsStudio, IdentifiesOnlyWithTheRightPassword) {
    EXPECT_EQ(connect_with(port(), password), std::nullopt);
    EXPECT_EQ(connect_with(port(), std::nullopt), Kind::PasswordRequired);
    EXPECT_EQ(connect_with(port(), "wrong"), Kind::AuthenticationFailed);
    // An empty password is still an attempt to log in, so it fails like a wrong one instead of
    // asking for a password.
    EXPECT_EQ(connect_with(port(), ""), Kind::AuthenticationFailed);

    const auto version = ask("GetVersion", JsonObject{});
    ASSERT_TRUE(version.has_value());
    const JsonValue* websocket = version->find("obsWebSocketVersion");
    // ASSERT, because the next line dereferences both the member and its text.
    ASSERT_TRUE(websocket != nullptr && websocket->is_string());
    EXPECT_TRUE(websocket->as_string()->starts_with("5.")) << *websocket->as_string();
}

TEST_F(ObsStudio, TheSetUpEndsWithThisPlatformUnsupported) {
    const auto version = ask("GetVersion", JsonObject{});
    ASSERT_TRUE(version.has_value());
    // Taken from OBS itself, so the expected error holds for whatever unsupported platform word it
    // reports.
    const std::string platform = *version->find("platform")->as_string();

    auto runtime = net::testing::make_test_runtime();
    // Shared with the service so that the test can look at what was stored.
    auto store = std::make_shared<platform::FakeCredentialStore>();
    ObsService service(*runtime, store, {});
    auto result = runtime->block_on(service.run(
        obs_job::SetUp{.host = "localhost", .port = port(), .password = SecretString(password)}));
    ASSERT_TRUE(result.has_value());
    const auto& finished = std::get<ObsSetUpFinished>(*result);
    const ObsSetupError expected = setup_error::UnsupportedPlatform{.platform = platform};
    EXPECT_EQ(finished.result, std::unexpected(expected));
    EXPECT_EQ(expected.headline(), "This OS is not supported");
    EXPECT_EQ(expected.detail_text(), "OBS runs on " + platform +
                                          ", where it cannot capture a single app. QuillMarsh "
                                          "works with OBS on Windows and macOS.");
    // The password is kept although the set-up failed: the platform is only refused after OBS has
    // let us in.
    EXPECT_EQ(store->peek("obs.websocket_password"), password) << "OBS accepted it";

    // With the kept password and none typed, the same.
    auto again =
        runtime->block_on(service.run(obs_job::SetUp{.host = "127.0.0.1", .port = port()}));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(std::get<ObsSetUpFinished>(*again).result, std::unexpected(expected));
}

TEST_F(ObsStudio, MutesAnInputAndStopsAtAMissingOne) {
    const auto scene = ask("GetCurrentProgramScene", JsonObject{});
    ASSERT_TRUE(scene.has_value());
    const std::string scene_name = *scene->find("currentProgramSceneName")->as_string();
    // pulse_input_capture is a PulseAudio input, and it needs a scene to be created in, hence the
    // question before.
    const auto created = ask("CreateInput", JsonObject{{"sceneName", scene_name},
                                                       {"inputName", std::string(test_input)},
                                                       {"inputKind", "pulse_input_capture"},
                                                       {"inputSettings", JsonObject{}},
                                                       {"sceneItemEnabled", true}});
    ASSERT_TRUE(created.has_value());
    // Fixes the starting point, so that the muted state read later must come from the service.
    ASSERT_EQ(ask("GetInputMute", JsonObject{{"inputName", std::string(test_input)}}),
              JsonValue(JsonObject{{"inputMuted", false}}));

    auto runtime = net::testing::make_test_runtime();
    ObsService service(*runtime, std::make_shared<platform::FakeCredentialStore>(), {});
    auto muted =
        runtime->block_on(service.run(obs_job::MuteSources{.host = "localhost",
                                                           .port = port(),
                                                           .sources = {std::string(test_input)},
                                                           .password = SecretString(password)}));
    ASSERT_TRUE(muted.has_value());
    EXPECT_TRUE(std::get<ObsMuteFinished>(*muted).result.has_value());
    // Asks OBS over a connection of its own instead of relying on the result the service reported.
    EXPECT_EQ(ask("GetInputMute", JsonObject{{"inputName", std::string(test_input)}}),
              JsonValue(JsonObject{{"inputMuted", true}}));

    auto missing = runtime->block_on(
        service.run(obs_job::MuteSources{.host = "localhost",
                                         .port = port(),
                                         .sources = {"No Such Input", std::string(test_input)},
                                         .password = SecretString(password)}));
    ASSERT_TRUE(missing.has_value());
    const auto& failed = std::get<ObsMuteFinished>(*missing).result;
    // One refused source makes the whole result an error, even though the other name in the list
    // exists.
    ASSERT_FALSE(failed.has_value());
    const auto* refused = std::get_if<setup_error::Refused>(&failed.error().kind);
    // Prints the actual error text if it is of another kind, and stops before the null pointer is
    // used.
    ASSERT_NE(refused, nullptr) << failed.error().detail_text();
    EXPECT_EQ(refused->request, "SetInputMute");
    EXPECT_EQ(refused->code, 600) << "obs-websocket's status for a missing resource";
}

}  // namespace
}  // namespace qm::obs
