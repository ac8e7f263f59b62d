// The stand-ins program as a child process on loopback, driven by the program's own clients: the
// web API client and its realtime session, the Twitch port, the sign-in's redirect server with
// curl as the browser. What these clients read is what the desktop program reads.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/api-client/api_client.hpp>
#include <quillmarsh/api-client/realtime_session.hpp>
#include <quillmarsh/api-client/session_token.hpp>
#include <quillmarsh/api-records/binding.hpp>
#include <quillmarsh/api-records/channel_records.hpp>
#include <quillmarsh/api-records/twitch_data.hpp>
#include <quillmarsh/base/crypto.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>
#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/net/url.hpp>
#include <quillmarsh/testing/child_process.hpp>
#include <quillmarsh/testing/temp_dir.hpp>
#include <quillmarsh/twitch/browser_sign_in.hpp>
#include <quillmarsh/twitch/redirect_server.hpp>
#include <quillmarsh/twitch/twitch_service.hpp>

#include "stand_ins_process.hpp"

namespace qm::stand_ins {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Checks that a browser sign-in, the web API, a realtime session and the Twitch port get the
// answers they need from one spawned server process. The fixture starts that process for each test
// and builds its clients from the addresses and CA file the process reports. Tests drive
// coroutines to their end through run() and change the server's state through control(). Those
// that need tokens call sign_in() first, and channel calls also need the ID token put into
// id_token_. At the end the client goes before the runtime, and the process is stopped last.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

net::Url url(const std::string& text) {
    return net::Url::parse(text).value();
}

// The stand-ins with three effects, as the end-to-end suite serves them; stopped with SIGTERM.
class StandIns : public ::testing::Test {
  protected:
    void SetUp() override {
        process_ = std::make_unique<testing::StandInsProcess>(
            QM_STAND_INS_PROGRAM, dir_.path() / "stand-ins",
            std::vector<std::string>{"--effects", "robot,baby,giant"}, QM_CURL);
        // A fatal failure here skips the test body but not TearDown(), which copes with the
        // members that are still null. The values are read only once the process is ready.
        ASSERT_TRUE(process_->wait_until_ready()) << process_->errors();
        env_ = process_->values();
        trust_ =
            net::TlsTrust{.system_store = false, .extra_ca_pem = read_file(env_.at("ca_file"))};
        runtime_ = net::Runtime::create({.worker_threads = 2}).value();
        // Empty until a test signs in. The client reads it through the token source, so a later
        // set() changes what api_ sends without building a new client.
        id_token_ = std::make_shared<api::SessionToken>();
        api_ = api::HttpApiClient::create(url(env_.at("api_url")),
                                          std::make_shared<api::SessionTokenSource>(id_token_),
                                          api::api_user_agent("3.0.1"), {.trust = trust_})
                   .value();
    }

    void TearDown() override {
        // The client's kept connections belong to the runtime: they go first.
        api_.reset();
        runtime_.reset();
        // Null when the test has already called stop() itself, as the one that reads the log does.
        if (process_) {
            stop();
        }
    }

    // SIGTERM: the stand-ins end by themselves, cleanly, and take their address file with them.
    void stop() {
        // The reset at the end tells TearDown() that nothing is left to stop. env_ is a copy, so
        // its paths can still be used afterwards.
        EXPECT_EQ(process_->stop(), 0) << process_->errors();
        EXPECT_FALSE(fs::exists(process_->env_file()));
        process_.reset();
    }

    // Blocks the calling thread until the task ends and unwraps only the outer result of
    // block_on(). A task's own expected or optional comes back untouched, for the test to judge.
    template <typename T>
    auto run(net::Awaitable<T> task) {
        return runtime_->block_on(std::move(task)).value();
    }

    std::pair<int, std::string> control(const std::string& method, const std::string& path) {
        return process_->control(method, path);
    }

    // The browser sign-in as the program runs it: its redirect server, the login address below the
    // web base, curl as the browser following every redirect; then the code exchange.
    std::expected<api::CreateTokenResponseData, api::TokenFailure> sign_in() {
        const auto pkce = twitch::PkcePair::generate();
        // The same state goes into the redirect server's context and the login address; the two
        // must agree for the redirect to belong to this sign-in.
        const std::string state = twitch::random_token();
        const auto web_base = url(env_.at("web_url"));
        auto context = std::make_shared<const twitch::LoginContext>(
            twitch::LoginContext{.state = state, .done_url = twitch::sign_in_done_url(web_base)});
        auto outcomes = std::make_shared<twitch::RedirectOutcomes>(runtime_->executor(), 1);
        // The server has to be up before the login address is built, because its port is part of
        // that address.
        auto server =
            twitch::start_redirect_server(runtime_->executor(), context, outcomes).value();
        const std::string login =
            twitch::build_login_url(web_base, server->port(), state, pkce.challenge);
        // Blocks until curl has followed the last redirect. The --noproxy option keeps a proxy set
        // in the environment away from the loopback addresses, and --write-out appends the final
        // status and address for the check below.
        const auto browser =
            qm::testing::run_child({QM_CURL, "--silent", "--show-error", "--location", "--max-time",
                                    "30", "--noproxy", "*", "--cacert", env_.at("ca_file"),
                                    "--write-out", "\n%{http_code} %{url_effective}", login});
        EXPECT_EQ(browser.exit_code, 0) << browser.out;
        // web_url is joined without a slash, so it has to end with one.
        EXPECT_NE(browser.out.find("200 " + env_.at("web_url") + "auth/app/done"),
                  std::string::npos)
            << browser.out;
        auto outcome = run(outcomes->receive());
        server->stop();
        // ADD_FAILURE() does not leave the function, and a fatal assertion cannot be used where a
        // value is returned. The error result lets the caller's own ASSERT end the test.
        if (!outcome || outcome->kind != twitch::RedirectOutcome::Kind::Code) {
            ADD_FAILURE() << "no code came back";
            return std::unexpected(api::TokenFailure::Rejected);
        }
        code_ = std::string(outcome->code.expose());
        return run(api_->exchange_code(code_, pkce.verifier.expose()));
    }

    // The short backoff keeps the test that waits for a reconnect quick.
    std::shared_ptr<api::RealtimeConfig> realtime_config() const {
        return std::make_shared<api::RealtimeConfig>(
            api::RealtimeConfig{.base_url = url(env_.at("api_url")),
                                .user_agent = api::api_user_agent("3.0.1"),
                                .timings = {.backoff = 100ms},
                                .trust = trust_});
    }

    // Declared first and so destroyed last, after the process that was given a directory inside
    // it.
    qm::testing::TempDir dir_;
    std::unique_ptr<testing::StandInsProcess> process_;
    std::map<std::string, std::string> env_;
    net::TlsTrust trust_;
    std::unique_ptr<net::Runtime> runtime_;
    std::shared_ptr<api::SessionToken> id_token_;
    std::shared_ptr<api::HttpApiClient> api_;
    // The code from the last sign_in(), kept so that a test can try it again and search the log
    // for it.
    std::string code_;
};

// The order of steps matters: the signed-out call must come before id_token_ is set, and the log
// is read after the process has ended.
TEST_F(StandIns, SignInGivesTokensForTheDemoChannelAndItsLibrary) {
    auto tokens = sign_in();
    ASSERT_TRUE(tokens.has_value());
    // The ID token as the program reads it: three parts, the middle one base64url without
    // padding of an object with the subject (the channel id) and the expiry in seconds.
    const std::string id_token(tokens->id_token.expose());
    ASSERT_EQ(std::ranges::count(id_token, '.'), 2) << id_token;
    const auto first = id_token.find('.');
    // The slice lies between the two dots. In "aaa.bbbbb.cc" they are at 3 and 9, so it starts at
    // 4 and is 9 - 3 - 1 = 5 characters long.
    const auto payload =
        crypto::base64_decode(id_token.substr(first + 1, id_token.rfind('.') - first - 1),
                              crypto::Base64::UrlSafeNoPadding);
    ASSERT_TRUE(payload.has_value());
    const auto claims = read_json(std::string(payload->begin(), payload->end()));
    ASSERT_TRUE(claims.has_value() && claims->is_object());
    const auto& members = *claims->as_object();
    ASSERT_TRUE(members.contains("sub") && members.at("sub").is_string());
    // The pointer is dereferenced below, so an expiry that is not an unsigned number has to end
    // the test here.
    ASSERT_TRUE(members.contains("exp") && members.at("exp").as_unsigned() != nullptr);
    const std::string subject = *members.at("sub").as_string();
    EXPECT_EQ(subject, "100200300");
    const auto now_s = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    EXPECT_GT(*members.at("exp").as_unsigned(), static_cast<std::uint64_t>(now_s.count()));

    // A code serves once, and only with its own verifier.
    EXPECT_EQ(run(api_->exchange_code(code_, "another verifier")).error(),
              api::TokenFailure::Rejected);

    // Signed out, the channel stays closed; signed in, it opens.
    const auto refused = run(api_->channel_configuration(subject));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().status_code(), 401);
    id_token_->set(SecretString(tokens->id_token.expose()));

    const auto configuration = run(api_->channel_configuration(subject));
    ASSERT_TRUE(configuration.has_value()) << configuration.error().message();
    ASSERT_TRUE(configuration->fields.has_value());
    EXPECT_TRUE(configuration->fields->voting_is_enabled);
    ASSERT_TRUE(configuration->user.has_value());
    EXPECT_EQ(configuration->user->twitch_id, subject);

    const auto effects = run(api_->list_voice_effects(subject));
    ASSERT_TRUE(effects.has_value()) << effects.error().message();
    std::vector<std::string> types;
    for (const auto& effect : *effects) {
        types.push_back(effect.type);
        EXPECT_TRUE(effect.settings && effect.settings->is_object()) << effect.type;
    }
    // The library keeps the order given to --effects in SetUp(), so a change there must be made
    // here too.
    EXPECT_EQ(types, (std::vector<std::string>{"robot", "baby", "giant"}));
    const auto robot = run(api_->get_voice_effect(subject, (*effects)[0].id));
    // Two layers: the outer result says whether the call worked, the inner one whether it brought
    // an effect.
    ASSERT_TRUE(robot.has_value() && robot->has_value());
    EXPECT_EQ((*robot)->effect, (*effects)[0]);

    const auto config = run(api_->app_config());
    ASSERT_TRUE(config.has_value());
    EXPECT_FALSE(config->twitch_client_id.empty());

    // The refresh takes the subject as the Twitch id and gives a new set of tokens.
    const auto refreshed = run(api_->refresh_token(subject, tokens->refresh_token.expose()));
    ASSERT_TRUE(refreshed.has_value());
    EXPECT_FALSE(refreshed->access_token == tokens->access_token);
    EXPECT_EQ(run(api_->refresh_token(subject, "not a refresh token")).error(),
              api::TokenFailure::Rejected);

    // Every request is in the log, and no token is.
    stop();
    const std::string log = read_file(env_.at("request_log"));
    for (const std::string path : {"/auth/app/login?", "/auth/app/done", "/auth/app/exchange",
                                   "/channels/100200300/configuration", "/refresh-token"}) {
        EXPECT_NE(log.find(path), std::string::npos) << path;
    }
    // The tokens from the first sign-in are searched for by their full text; npos means that the
    // log does not contain them.
    EXPECT_EQ(log.find(std::string(tokens->access_token.expose())), std::string::npos);
    EXPECT_EQ(log.find(std::string(tokens->refresh_token.expose())), std::string::npos);
    EXPECT_EQ(log.find(code_), std::string::npos);
}

TEST_F(StandIns, AViewersVoteArrivesOverTheRealtimeSessionAndADroppedLinkComesBack) {
    auto tokens = sign_in();
    ASSERT_TRUE(tokens.has_value());
    // The session gets the ID token directly, so it can connect while id_token_ is still empty.
    api::RealtimeSession session(realtime_config(), "100200300",
                                 SecretString(tokens->id_token.expose()));
    // Reduces a batch to its kinds, so that a comparison also fails on an extra event or a
    // different order.
    const auto kinds = [](const std::vector<api::RealtimeEvent>& batch) {
        std::vector<api::RealtimeEvent::Kind> out;
        for (const auto& event : batch) {
            out.push_back(event.kind);
        }
        return out;
    };
    using Kind = api::RealtimeEvent::Kind;
    // The parentheses are needed: the preprocessor would take the comma inside the braces as the
    // start of another macro argument. The one-element vectors below do without them.
    ASSERT_EQ(kinds(run(session.next_batch())), (std::vector{Kind::Connecting, Kind::Connected}));
    const auto hello = run(session.next_batch());
    ASSERT_EQ(hello.size(), 1u);
    ASSERT_TRUE(hello[0].frame && std::holds_alternative<api::RealtimeHello>(*hello[0].frame));

    // Cast only after the hello has been read, so the vote's frame is expected alone in the next
    // batch.
    const auto [status, body] = control("POST", "vote?effect=effect-robot&voter=Ann");
    EXPECT_EQ(status, 200) << body;
    const auto vote_batch = run(session.next_batch());
    ASSERT_EQ(vote_batch.size(), 1u);
    ASSERT_TRUE(vote_batch[0].frame);
    // get_if gives null for another kind of frame, which the next check reports, where std::get
    // would throw.
    const auto* event = std::get_if<api::RealtimeEventFrame>(&*vote_batch[0].frame);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->topic, api::RealtimeTopic::Vote);
    // The payload arrives as a parsed JSON value but decode_document() takes text, so it is
    // written out again first.
    JsonWriter payload;
    payload.value(event->payload);
    const auto vote = api::decode_document<api::VoteWithVoterDto>(payload.text());
    ASSERT_TRUE(vote.has_value()) << payload.text();
    EXPECT_EQ(vote->vote.voice_effect_id, "effect-robot");
    ASSERT_TRUE(vote->voter.has_value());
    EXPECT_EQ(vote->voter->display_name, "Ann");

    // The vote is the channel's last one now.
    id_token_->set(SecretString(tokens->id_token.expose()));
    const auto configuration = run(api_->channel_configuration("100200300"));
    ASSERT_TRUE(configuration.has_value());
    EXPECT_EQ(configuration->last_vote, *vote);

    // A refused vote must send nothing to the session: the next batch has to be the disconnect,
    // not another vote.
    EXPECT_EQ(control("POST", "vote?effect=no-such-effect").first, 404);
    EXPECT_EQ(control("POST", "realtime/drop").first, 200);
    // The grouping counts as well as the order: the loss alone, then one Connecting alone, then
    // Connecting together with Connected.
    EXPECT_EQ(kinds(run(session.next_batch())), std::vector{Kind::Disconnected});
    EXPECT_EQ(kinds(run(session.next_batch())), std::vector{Kind::Connecting});
    EXPECT_EQ(kinds(run(session.next_batch())), (std::vector{Kind::Connecting, Kind::Connected}));
}

TEST_F(StandIns, TheRealtimeChannelAndTheWebApiRefuseStrangersAndFailOnRequest) {
    // Declared before the session because the callback holds a reference to it and the session
    // must be destroyed first.
    std::vector<std::string> logged;
    api::RealtimeSession session(realtime_config(), "100200300", SecretString("not.a.token"),
                                 [&](std::string_view, const api::RealtimeError& error) {
                                     logged.push_back(error.message());
                                 });
    EXPECT_EQ(run(session.next_batch()).size(), 1u);
    // Compares the whole list, so a second log entry or a changed wording fails too.
    EXPECT_EQ(logged, std::vector<std::string>{"the realtime upgrade was refused with 401"});

    // The next two web API calls fail as an overloaded service would, then it recovers.
    EXPECT_EQ(control("POST", "fail-api?count=2").first, 200);
    // The count is shared by the endpoints: app_config() uses up the first failure, service_info()
    // the second, and the third call succeeds.
    EXPECT_EQ(run(api_->app_config()).error().status_code(), 503);
    EXPECT_EQ(run(api_->service_info()).error().status_code(), 503);
    EXPECT_TRUE(run(api_->app_config()).has_value());

    // Held, the web API answers nothing until it is released; then it answers as before.
    EXPECT_EQ(control("POST", "hold-api").first, 200);
    // run() blocks its thread, so the held call gets one of its own, leaving this one free to send
    // the release. The release must come before get(), which waits for the answer.
    auto held = std::async(std::launch::async, [this] { return run(api_->app_config()); });
    EXPECT_EQ(held.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(control("POST", "release-api").first, 200);
    EXPECT_TRUE(held.get().has_value());
}

// The program itself is given no authority of its own: OpenSSL's SSL_CERT_FILE, read where the
// system's trust store is loaded, points it at the stand-ins' authority.
TEST_F(StandIns, TheSystemTrustStoreTakesTheAuthorityFromSslCertFile) {
    const char* old = std::getenv("SSL_CERT_FILE");
    // Copied because setenv() may invalidate the pointer from getenv(). The optional keeps an
    // unset variable apart from an empty one, so that each is restored as it was.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("SSL_CERT_FILE", env_.at("ca_file").c_str(), 1);
    // No trust option is passed, so the defaults apply. The variable stays set until the call has
    // ended, which covers loading the store at creation as well as on connecting.
    auto plain = api::HttpApiClient::create(url(env_.at("api_url")),
                                            std::make_shared<api::SessionTokenSource>(id_token_),
                                            api::api_user_agent("3.0.1"))
                     .value();
    const auto config = run(plain->app_config());
    // The environment belongs to the whole test process, so later tests would otherwise inherit
    // the changed variable.
    if (saved) {
        ::setenv("SSL_CERT_FILE", saved->c_str(), 1);
    } else {
        ::unsetenv("SSL_CERT_FILE");
    }
    plain.reset();
    EXPECT_TRUE(config.has_value()) << config.error().message();
}

TEST_F(StandIns, TwitchValidatesTheTokenAndLoadsTheProfileAndExtensions) {
    auto tokens = sign_in();
    ASSERT_TRUE(tokens.has_value());
    // Asked of the web API rather than written here, and answered without an ID token, since
    // id_token_ is still empty.
    const auto client_id = run(api_->app_config()).value().twitch_client_id;
    auto twitch =
        twitch::HelixTwitchService::create({.user_agent = api::api_user_agent("3.0.1"),
                                            .identity_url = url(env_.at("twitch_identity_url")),
                                            .helix_url = url(env_.at("twitch_helix_url")),
                                            .trust = trust_})
            .value();
    EXPECT_EQ(run(twitch->validate_token(SecretString(tokens->access_token.expose()))),
              api::TokenVerdict::Valid);
    // A token that is not accepted is a verdict, not a failed call.
    EXPECT_EQ(run(twitch->validate_token(SecretString("revoked"))), api::TokenVerdict::Invalid);

    const auto profile = run(twitch->load_profile(
        client_id,
        api::twitch_request::Profile{.access_token = SecretString(tokens->access_token.expose())}));
    // load_profile() serves several kinds of request and answers with a variant; the alternative
    // has to match the request that was sent.
    const auto* loaded = std::get_if<api::twitch_data::Profile>(&profile);
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->result.has_value());
    EXPECT_EQ(loaded->result->display_name, "DemoStreamer");

    const auto installed = run(twitch->load_profile(
        client_id, api::twitch_request::InstalledExtensions{
                       .access_token = SecretString(tokens->access_token.expose())}));
    const auto* extensions = std::get_if<api::twitch_data::InstalledExtensions>(&installed);
    ASSERT_NE(extensions, nullptr);
    ASSERT_TRUE(extensions->result.has_value());
    ASSERT_EQ(extensions->result->size(), 1u);
    // Ties the two services together: the extension Twitch lists must be the one the web API names
    // as its own.
    EXPECT_EQ(extensions->result->front().id, run(api_->service_info()).value().extension.id);

    const auto active = run(twitch->load_profile(
        client_id,
        api::twitch_request::ActiveExtensions{
            .user_id = "100200300", .access_token = SecretString(tokens->access_token.expose())}));
    const auto* slots = std::get_if<api::twitch_data::ActiveExtensions>(&active);
    ASSERT_NE(slots, nullptr);
    ASSERT_TRUE(slots->result.has_value());
    EXPECT_TRUE(slots->result->is_object());

    // Another client id is refused as Twitch refuses it.
    const auto stranger = run(twitch->load_profile(
        "another-client",
        api::twitch_request::Profile{.access_token = SecretString(tokens->access_token.expose())}));
    // The refusal sits inside the Profile alternative, as a result without a value; std::get would
    // throw on any other alternative.
    ASSERT_FALSE(std::get<api::twitch_data::Profile>(stranger).result.has_value());
}

}  // namespace
}  // namespace qm::stand_ins
