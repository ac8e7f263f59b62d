/*
 * Fills a complete set of shell ports that a test can steer from its own thread and inspect
 * afterwards. `StandIns` puts the objects into `ports` and also keeps the ones a test drives as
 * named members, so the test and the program work on the same object. A test sets a level, a
 * verdict or a clock value before the call that reads it, then looks at the recorded calls and
 * counters. Counters and flags are atomic and recorded lists sit behind a mutex, because runtime
 * threads may reach them while the test looks. The runtime must exist before the services built on
 * it, and it stops before the objects its tasks point to are destroyed.
 */
#pragma once

// Ports made of stand-ins for the shell's tests: a clock set by hand, an engine port that
// records commands and hands out scripted reports, scripted sign-in and realtime links, a Twitch
// port that records its calls, real file stores and writers in a private folder, the production
// OBS port over a keychain in memory, and the updater that answers with failures.
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/base/crypto.hpp>
#include <quillmarsh/desktop-core/session.hpp>
#include <quillmarsh/net/first_of.hpp>
#include <quillmarsh/platform/fake_credential_store.hpp>
#include <quillmarsh/platform/json_cache.hpp>
#include <quillmarsh/platform/settings_store.hpp>
#include <quillmarsh/shell/ports.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

#include "production_services.hpp"

namespace qm::shell::testing {

// An unsigned ID token naming `subject`, expiring at `expires_at_s` (Unix seconds).
inline std::string id_token_for(std::string_view subject, std::int64_t expires_at_s) {
    // The subject is spliced into the JSON unescaped, so it must hold no quote, backslash or
    // control character.
    const std::string claims =
        R"({"sub":")" + std::string(subject) + R"(","exp":)" + std::to_string(expires_at_s) + "}";
    return "eyJhbGciOiJub25lIn0." +
           crypto::base64_encode(crypto::as_bytes(claims), crypto::Base64::UrlSafeNoPadding) +
           ".sig";
}

// A restored login of `subject` valid for an hour from `now_unix_ms`.
inline std::optional<core::SignedInSession> session_for(std::string_view subject,
                                                        std::int64_t now_unix_ms) {
    // The token counts in seconds, the clock in milliseconds: 1'700'000'000'000 ms becomes
    // 1'700'000'000 s, and an hour later is 1'700'003'600.
    return core::SignedInSession::from_tokens(
        SecretString("access-1"), SecretString("refresh-1"),
        SecretString(id_token_for(subject, now_unix_ms / 1000 + 3600)));
}

// The two times are independent: moving one leaves the other where it was, so a test that needs
// both to pass must move both. Neither moves by itself.
class ManualClock final : public Clock {
  public:
    std::int64_t now_unix_ms() const override { return unix_ms.load(); }
    std::uint64_t monotonic_ms() const override { return mono_ms.load(); }
    std::atomic<std::int64_t> unix_ms{1'700'000'000'000};
    std::atomic<std::uint64_t> mono_ms{1'000};
};

// The mutex covers only `sent` and `reports`. `level`, `stats` and `latency` are plain fields, so
// change them only while no other thread can be reading them.
class RecordingEngine final : public audio::EnginePort {
  public:
    void send(const domain::AudioCommand& command) override {
        std::lock_guard lock(mutex);
        sent.push_back(command);
    }
    float input_level() const override { return level; }
    audio::AudioDebugStats debug_stats() const override { return stats; }
    std::vector<domain::EngineReport> poll_events() override {
        std::lock_guard lock(mutex);
        // Swapping in an empty vector hands each report out once and keeps the order in which they
        // were pushed; a second poll without new reports returns nothing.
        return std::exchange(reports, {});
    }
    audio::LatencyInfo latency_info() const override { return latency; }

    // Public so that a test can hold it while it pushes reports or reads `sent`.
    std::mutex mutex;
    std::vector<domain::AudioCommand> sent;
    std::vector<domain::EngineReport> reports;
    float level = -20.0f;
    audio::AudioDebugStats stats{};
    audio::LatencyInfo latency{};
};

class ScriptedInstance final : public platform::InstanceSignals {
  public:
    // Reading and clearing are one atomic step, so a signal is reported once. Two signals set
    // before a poll count as one.
    bool poll_message() override { return pending.exchange(false); }
    std::atomic<bool> pending{false};
};

// Saved settings are counted and dropped: `load` returns the defaults even after a save, so use a
// file store where the contents matter.
class CountingSettingsStore final : public platform::SettingsStore {
  public:
    std::expected<domain::Settings, platform::StoreError> load() override {
        // Throws instead of returning a `StoreError`, to drive the path where a load fails by
        // exception.
        if (throw_on_load) {
            throw std::runtime_error("the settings file vanished mid-read");
        }
        return domain::Settings{};
    }
    std::expected<void, platform::StoreError> save(const domain::Settings&) override {
        ++saves;
        return {};
    }
    std::atomic<int> saves{0};
    std::atomic<bool> throw_on_load{false};
};

class RecordingLinks final : public platform::LinkOpener {
  public:
    std::expected<void, platform::OpenUrlError> open_link(const platform::Link& link) override {
        std::lock_guard lock(mutex);
        // The link is noted and reported as opened; no browser starts.
        opened.push_back(link.href);
        return {};
    }
    std::mutex mutex;
    std::vector<std::string> opened;
};

// A sign-in that waits until it is cancelled (or `finish` says so), counting starts and ends.
class WaitingSignIn final : public SignIn {
  public:
    net::Awaitable<twitch::SignInResult> sign_in() override { return wait(this); }

    std::atomic<int> started{0};
    std::atomic<int> ended{0};  // ended by cancellation or by its answer
    std::atomic<bool> answer{false};

  private:
    // The coroutine keeps a bare pointer to the object across its waits, so the object must
    // outlive every sign-in that is still running.
    static net::Awaitable<twitch::SignInResult> wait(WaitingSignIn* self) {
        // Its destructor runs however the coroutine ends, by `co_return` or by cancellation during
        // the sleep, so `ended` needs no separate line for each way out.
        struct Count {
            WaitingSignIn* self;
            ~Count() { ++self->ended; }
        } count{self};
        // Counted in the coroutine's body, so a sign-in whose task is dropped before the body runs
        // leaves `started` alone.
        ++self->started;
        // Asks again every 10 ms; each sleep is also the point where a cancellation can take hold.
        while (!self->answer.load()) {
            co_await net::sleep_for(std::chrono::milliseconds(10));
        }
        // Setting `answer` still yields a failure, not a session: it only makes the sign-in finish
        // by itself.
        co_return std::unexpected(twitch::LoginFailure::Cancelled);
    }
};

// Links that deliver the frames queued for them, then end as told.
class ScriptedRealtime final : public RealtimeConnector {
  public:
    net::Awaitable<std::expected<std::unique_ptr<RealtimeLink>, api::RealtimeError>> connect(
        std::string, SecretString) override {
        // Counted in the call itself, before the returned coroutine runs.
        ++connects;
        return refuse(refuse_with);
    }
    std::atomic<int> connects{0};
    // The error each connect ends with: a refused upgrade with status 401 unless a test changes
    // it, or a time-out when this is empty.
    std::optional<api::RealtimeError> refuse_with = api::RealtimeError::upgrade_refused(401);

  private:
    static net::Awaitable<std::expected<std::unique_ptr<RealtimeLink>, api::RealtimeError>> refuse(
        std::optional<api::RealtimeError> error) {
        co_return std::unexpected(error.value_or(api::RealtimeError::timed_out()));
    }
};

// Twitch as the runner sees it: every call is recorded when the runner makes it ("validate
// <token>", "load <client id> <request kind>"); validations answer `verdict`, loads fail as
// unreachable.
class RecordingTwitch final : public TwitchService {
  public:
    net::Awaitable<api::TokenVerdict> validate_token(SecretString access_token) override {
        // Recorded here and not in the coroutine, so the call is listed even if its answer is
        // never awaited.
        record("validate " + std::string(access_token.expose()));
        return answer(verdict.load());
    }
    net::Awaitable<api::TwitchData> load_profile(std::string client_id,
                                                 api::TwitchDataRequest request) override {
        // Indexed by the position of the request's alternative in the variant, so the names must
        // stay in the variant's order, as must the cases in `unreachable`.
        static constexpr const char* kinds[] = {"Profile", "InstalledExtensions",
                                                "ActiveExtensions", "ActivateExtension"};
        record("load " + client_id + " " + kinds[request.index()]);
        // Only the index goes on to the coroutine, so nothing refers to `request` after this call
        // returns.
        return unreachable(request.index());
    }
    std::vector<std::string> calls() {
        // Returns a copy made under the lock, which the test can read while further calls are
        // recorded.
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void forget_calls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    std::atomic<api::TokenVerdict> verdict{api::TokenVerdict::Unknown};

  private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    static net::Awaitable<api::TokenVerdict> answer(api::TokenVerdict verdict) {
        co_return verdict;
    }
    static net::Awaitable<api::TwitchData> unreachable(std::size_t kind) {
        // Each answer has the type that belongs to its request, with the failure inside it, so the
        // receiver handles it as that kind of data.
        const auto failure = std::unexpected(api::RequestFailure{});
        switch (kind) {
            case 0:
                co_return api::twitch_data::Profile{failure};
            case 1:
                co_return api::twitch_data::InstalledExtensions{failure};
            case 2:
                co_return api::twitch_data::ActiveExtensions{failure};
            default:
                co_return api::twitch_data::ExtensionActivated{failure};
        }
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Members are set up in order before the constructor's body runs, so the named ports already exist
// when `ports` takes them. `dir` comes first and is therefore destroyed last, after the file
// stores held in `ports` below.
struct StandIns {
    StandIns() {
        // Must come before the updater and the OBS service, which are built on a reference to this
        // runtime.
        ports.runtime = std::shared_ptr<net::Runtime>(
            net::Runtime::create({.worker_threads = 2, .blocking_threads = 2}).value());
        // The shell's token cell and the API client's token source share this one object: a token
        // put into the cell is the one the client finds.
        ports.id_token = std::make_shared<api::SessionToken>();
        // A web API nobody listens for: every request fails at once as unreachable.
        ports.api =
            api::HttpApiClient::create(*net::Url::parse("http://127.0.0.1:9/"),
                                       std::make_shared<api::SessionTokenSource>(ports.id_token),
                                       "QuillMarsh/test")
                .value();
        ports.keychain = keychain;
        ports.settings = settings;
        ports.query_cache = std::make_shared<platform::QueryCacheFile>(dir.path() / "q.json");
        ports.app_config_cache =
            std::make_shared<platform::AppConfigCacheFile>(dir.path() / "a.json");
        ports.profile_cache = std::make_shared<platform::ProfileCacheFile>(dir.path() / "p.json");
        ports.links = links;
        ports.clock = clock;
        ports.sign_in = sign_in;
        ports.engine = engine;
        ports.realtime = realtime;
        ports.twitch = twitch;
        ports.updater = make_updater_service(*ports.runtime, nullptr);
        ports.obs = make_obs_service(*ports.runtime, keychain, {});
        ports.writers = std::make_shared<platform::StoreWriters>();
        ports.instance = instance;
    }
    // Runs before any member is destroyed, while the objects that running tasks point to, such as
    // the waiting sign-in, still exist.
    ~StandIns() { ports.runtime->stop(); }

    qm::testing::TempDir dir;
    std::shared_ptr<platform::FakeCredentialStore> keychain =
        std::make_shared<platform::FakeCredentialStore>();
    std::shared_ptr<CountingSettingsStore> settings = std::make_shared<CountingSettingsStore>();
    std::shared_ptr<RecordingLinks> links = std::make_shared<RecordingLinks>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<WaitingSignIn> sign_in = std::make_shared<WaitingSignIn>();
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    std::shared_ptr<ScriptedRealtime> realtime = std::make_shared<ScriptedRealtime>();
    std::shared_ptr<RecordingTwitch> twitch = std::make_shared<RecordingTwitch>();
    std::shared_ptr<ScriptedInstance> instance = std::make_shared<ScriptedInstance>();
    Ports ports;
};

}  // namespace qm::shell::testing
