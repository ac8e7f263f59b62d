#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <quillmarsh/api-records/profile_cache.hpp>
#include <quillmarsh/api-records/query_cache.hpp>
#include <quillmarsh/api-records/service_records.hpp>
#include <quillmarsh/api-records/twitch_data.hpp>
#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/base/variant_index.hpp>
#include <quillmarsh/desktop-core/api_requests.hpp>
#include <quillmarsh/desktop-core/obs_setup.hpp>
#include <quillmarsh/desktop-core/session.hpp>
#include <quillmarsh/domain/audio_command.hpp>
#include <quillmarsh/domain/settings.hpp>

// The 22 commands the update step returns for the shell to run, as data. A command's number is
// its index in CoreCommand; the shell starts them in list order. Commands that carry a secret
// are move-only.
//
//     for (CoreCommand& c : core_update(state, std::move(message), now)) run_command(std::move(c));
namespace qm::core {

namespace cmd {

// Starts the browser sign-in for this attempt (a running one is aborted first).
struct StartLogin {
    std::uint64_t attempt = 0;
    friend bool operator==(const StartLogin&, const StartLogin&) = default;
};
// Aborts the running sign-in if it was started for this attempt.
struct AbortLogin {
    std::uint64_t attempt = 0;
    friend bool operator==(const AbortLogin&, const AbortLogin&) = default;
};
struct ExchangeLoginCode {
    SecretString code;
    SecretString code_verifier;
    friend bool operator==(const ExchangeLoginCode&, const ExchangeLoginCode&) = default;
};
// Saves the login in the credential store and puts its ID token in the shared cell.
struct StoreLogin {
    SignedInSession session;
    friend bool operator==(const StoreLogin&, const StoreLogin&) = default;
};
// Empties the shared ID-token cell, then deletes the stored login.
struct ClearStoredLogin {
    friend bool operator==(const ClearStoredLogin&, const ClearStoredLogin&) = default;
};
struct SaveSettings {
    domain::Settings settings;
    friend bool operator==(const SaveSettings&, const SaveSettings&) = default;
};
struct Api {
    ApiRequest request;
    friend bool operator==(const Api&, const Api&) = default;
};
// Applied at once by the engine port.
struct Audio {
    domain::AudioCommand command;
    friend bool operator==(const Audio&, const Audio&) = default;
};
// Replaces the realtime link's parameters, which restarts the link.
struct ConnectRealtime {
    std::string channel_id;
    SecretString id_token;
    friend bool operator==(const ConnectRealtime&, const ConnectRealtime&) = default;
};
struct DisconnectRealtime {
    friend bool operator==(const DisconnectRealtime&, const DisconnectRealtime&) = default;
};
// SessionTick once the delay has passed; a newer After replaces a pending one.
struct After {
    std::uint64_t delay_ms = 0;
    friend bool operator==(const After&, const After&) = default;
};
// Validates the Twitch access token; the answer carries `generation` back.
struct FetchTwitchUser {
    SecretString access_token;
    std::uint64_t generation = 0;
    friend bool operator==(const FetchTwitchUser&, const FetchTwitchUser&) = default;
};
// Opened through the link policy.
struct OpenUrl {
    std::string url;
    friend bool operator==(const OpenUrl&, const OpenUrl&) = default;
};
struct SaveQueryCache {
    api::QueryCache cache;
    friend bool operator==(const SaveQueryCache&, const SaveQueryCache&) = default;
};
struct SaveAppConfigCache {
    api::AppConfig config;
    friend bool operator==(const SaveAppConfigCache&, const SaveAppConfigCache&) = default;
};
struct LoadTwitchData {
    std::string client_id;
    api::TwitchDataRequest request;
    friend bool operator==(const LoadTwitchData&, const LoadTwitchData&) = default;
};
struct LoadProfilePicture {
    std::string url;
    friend bool operator==(const LoadProfilePicture&, const LoadProfilePicture&) = default;
};
struct SaveProfileCache {
    api::CachedProfile profile;
    friend bool operator==(const SaveProfileCache&, const SaveProfileCache&) = default;
};
struct CheckForUpdate {
    friend bool operator==(const CheckForUpdate&, const CheckForUpdate&) = default;
};
struct DownloadUpdate {
    friend bool operator==(const DownloadUpdate&, const DownloadUpdate&) = default;
};
struct InstallUpdate {
    friend bool operator==(const InstallUpdate&, const InstallUpdate&) = default;
};
struct RunObsJob {
    ObsJob job;
    friend bool operator==(const RunObsJob&, const RunObsJob&) = default;
};

}  // namespace cmd

using CoreCommand =
    std::variant<cmd::StartLogin, cmd::AbortLogin, cmd::ExchangeLoginCode, cmd::StoreLogin,
                 cmd::ClearStoredLogin, cmd::SaveSettings, cmd::Api, cmd::Audio,
                 cmd::ConnectRealtime, cmd::DisconnectRealtime, cmd::After, cmd::FetchTwitchUser,
                 cmd::OpenUrl, cmd::SaveQueryCache, cmd::SaveAppConfigCache, cmd::LoadTwitchData,
                 cmd::LoadProfilePicture, cmd::SaveProfileCache, cmd::CheckForUpdate,
                 cmd::DownloadUpdate, cmd::InstallUpdate, cmd::RunObsJob>;

static_assert(std::variant_size_v<CoreCommand> == 22);
static_assert(variant_index_v<cmd::Audio, CoreCommand> == 7);
static_assert(variant_index_v<cmd::RunObsJob, CoreCommand> == 21);

}  // namespace qm::core
