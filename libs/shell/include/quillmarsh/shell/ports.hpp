#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <quillmarsh/api-client/api_client.hpp>
#include <quillmarsh/api-client/realtime_session.hpp>
#include <quillmarsh/api-client/session_token.hpp>
#include <quillmarsh/api-records/profile_cache.hpp>
#include <quillmarsh/api-records/query_cache.hpp>
#include <quillmarsh/api-records/service_records.hpp>
#include <quillmarsh/api-records/twitch_data.hpp>
#include <quillmarsh/audio-io/engine_port.hpp>
#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/desktop-core/messages.hpp>
#include <quillmarsh/desktop-core/obs_setup.hpp>
#include <quillmarsh/desktop-core/updater.hpp>
#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/platform/credential_store.hpp>
#include <quillmarsh/platform/json_cache.hpp>
#include <quillmarsh/platform/link_policy.hpp>
#include <quillmarsh/platform/picture_cache.hpp>
#include <quillmarsh/platform/settings_store.hpp>
#include <quillmarsh/platform/single_instance.hpp>
#include <quillmarsh/platform/store_writers.hpp>
#include <quillmarsh/twitch/picture_loader.hpp>
#include <quillmarsh/twitch/sign_in_task.hpp>
#include <quillmarsh/twitch/twitch_service.hpp>

// The service ports the shell runs the core's commands through. Every port is an interface held
// by a shared handle, so copying `Ports` shares the services; tests put stand-ins in any field.
// Every port is safe to call from any thread.
//
//     Ports ports = wire(paths, std::move(lock)).value();
//     ports.engine->send(command);
namespace qm::shell {

// The two clocks of the update step. [any thread]
class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 00:00 UTC, cut toward zero.
    virtual std::int64_t now_unix_ms() const = 0;
    // Milliseconds since the clock was made; never decreases.
    virtual std::uint64_t monotonic_ms() const = 0;
};

// The browser sign-in: one call per attempt. Cancelling the calling task (Asio's per-operation
// cancellation) ends the attempt and closes its loopback server. [inside a task]
class SignIn {
  public:
    virtual ~SignIn() = default;
    virtual net::Awaitable<twitch::SignInResult> sign_in() = 0;
};

// One realtime link, opened per connect command: the shell never reconnects by itself (the core
// schedules reconnects). [inside a task]
class RealtimeLink {
  public:
    virtual ~RealtimeLink() = default;
    virtual net::Awaitable<std::expected<api::RealtimeFrame, api::RealtimeError>> next_frame() = 0;
};

// Opens realtime links. [inside a task]
class RealtimeConnector {
  public:
    virtual ~RealtimeConnector() = default;
    virtual net::Awaitable<std::expected<std::unique_ptr<RealtimeLink>, api::RealtimeError>>
    connect(std::string channel_id, SecretString id_token) = 0;
};

// Twitch token validation and the profile and extension data: the Twitch library's port. The
// command runner calls it on the GUI thread (the call only takes the Helix client it needs) and
// awaits the returned call inside the task. [any thread; the calls run inside a task]
using TwitchService = twitch::TwitchService;

// The self-update: check, download (progress reported through `progress`), install.
// [inside a task]
class UpdaterService {
  public:
    virtual ~UpdaterService() = default;
    virtual net::Awaitable<core::updater_action::CheckResult> check() = 0;
    virtual net::Awaitable<core::updater_action::DownloadFinished> download(
        std::function<void(core::updater_action::DownloadProgress)> progress) = 0;
    // Nothing returns on success: the installer replaces the process.
    virtual net::Awaitable<core::updater_action::InstallFailed> install() = 0;
};

// One OBS set-up or mute job; yields the finished message itself. [inside a task]
class ObsService {
  public:
    virtual ~ObsService() = default;
    virtual net::Awaitable<core::CoreMessage> run(core::ObsJob job) = 0;
};

// Every service of the program, built once by `wire`.
struct Ports {
    // The asynchronous runtime every port task runs on.
    std::shared_ptr<net::Runtime> runtime;
    std::shared_ptr<api::ApiClient> api;
    std::shared_ptr<api::SessionToken> id_token;
    std::shared_ptr<platform::CredentialStore> keychain;
    std::shared_ptr<platform::SettingsStore> settings;
    std::shared_ptr<const platform::JsonCache<api::QueryCache>> query_cache;
    std::shared_ptr<const platform::JsonCache<api::AppConfig>> app_config_cache;
    std::shared_ptr<const platform::JsonCache<api::CachedProfile>> profile_cache;
    std::shared_ptr<twitch::ProfilePictureLoader> picture_loader;
    std::shared_ptr<platform::LinkOpener> links;
    std::shared_ptr<const Clock> clock;
    std::shared_ptr<SignIn> sign_in;
    std::shared_ptr<audio::EnginePort> engine;
    std::shared_ptr<RealtimeConnector> realtime;
    std::shared_ptr<TwitchService> twitch;
    std::shared_ptr<UpdaterService> updater;
    std::shared_ptr<ObsService> obs;
    std::shared_ptr<platform::StoreWriters> writers;
    std::shared_ptr<platform::InstanceSignals> instance;
    // Whether the system theme is dark as far as known at start: always false; the toolkit's
    // theme report replaces it.
    bool system_dark = false;
};

}  // namespace qm::shell
