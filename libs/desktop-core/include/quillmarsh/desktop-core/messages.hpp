#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include <quillmarsh/api-records/realtime_frame.hpp>
#include <quillmarsh/api-records/twitch_data.hpp>
#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/base/variant_index.hpp>
#include <quillmarsh/desktop-core/api_requests.hpp>
#include <quillmarsh/desktop-core/auth.hpp>
#include <quillmarsh/desktop-core/chat_editor.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/desktop-core/effect_editing.hpp>
#include <quillmarsh/desktop-core/obs_setup.hpp>
#include <quillmarsh/desktop-core/session.hpp>
#include <quillmarsh/desktop-core/settings_messages.hpp>
#include <quillmarsh/desktop-core/twitch_state.hpp>
#include <quillmarsh/desktop-core/updater.hpp>
#include <quillmarsh/domain/engine_reports.hpp>

// The 45 messages of the application core: every user action and every outcome of the shell's
// work. A message's number is its index in CoreMessage. Messages that carry a secret (a token, a
// code, the OBS password) are move-only.
//
//     core_update(state, msg::MicLevel{.db = -20.0f}, now);
namespace qm::core {

// How a realtime link ended, as the shell reports it: the channel refused the ID token, the link
// must not be retried, or any other loss.
enum class RealtimeCloseKind : std::uint8_t { TokenRejected = 0, Stopped = 1, Dropped = 2 };

namespace msg {

struct DismissObsGuide {};
struct MarkObsSetupDone {};
// The guide choice bytes (ObsGuideOs, ObsGuideApp).
struct SelectGuideOs {
    std::uint8_t choice = 0;
};
struct SelectGuideApp {
    std::uint8_t choice = 0;
};
struct ObsHostEdited {
    std::string text;
};
struct ObsPortEdited {
    std::string text;
};
struct ObsPasswordEdited {
    SecretString text;
};
struct StartObsSetup {};
// The set-up job's result and the address that job used (the form may have changed since).
struct ObsSetupFinished {
    std::expected<ObsSetupOutcome, ObsSetupError> result;
    ObsAddress address;
};
struct MuteMicSources {};
struct MicSourcesMuted {
    std::expected<void, ObsSetupError> result;
};
// Once after boot, with what the start-up load found.
struct Started {
    StartupData data;
};
struct StartLogin {};
struct CancelLogin {};
struct LoginCodeReceived {
    SecretString code;
    SecretString code_verifier;
    std::uint64_t attempt = 0;
};
// The code exchange's session, or why the sign-in failed.
struct LoginFinished {
    std::expected<SignedInSession, SignOutReason> result;
    std::uint64_t attempt = 0;
};
struct Logout {};
// The delay of the last After command ended.
struct SessionTick {};
struct ApiResponse {
    core::ApiResponse response;
};
struct TwitchUserLoaded {
    std::uint64_t generation = 0;
    api::TokenVerdict verdict = api::TokenVerdict::Unknown;
};
struct Navigate {
    Page page = Page::Effects;
};
// The wanted muted state.
struct ToggleMicMute {
    bool muted = false;
};
// The microphone level in dB (minus infinity for digital silence).
struct MicLevel {
    float db = 0.0f;
};
struct SystemThemeChanged {
    bool dark = false;
};
struct SettingChanged {
    SettingChange change;
};
struct EffectCardAction {
    core::EffectCardAction action;
};
// A drawer action byte (drawer_action).
struct DrawerAction {
    std::uint8_t action = 0;
};
// 0 confirms the removal, any other value cancels it.
struct ConfirmRemoveEffect {
    std::uint8_t choice = 0;
};
struct Realtime {
    api::RealtimeFrame event;
};
struct LaneEvent {
    domain::LaneReport report;
};
struct LaneBuilt {
    domain::LaneBuilt lane;
};
struct LaneFailed {
    domain::LaneFailed lane;
};
struct RealtimeClosed {
    RealtimeCloseKind kind = RealtimeCloseKind::Dropped;
};
struct Ignore {};
// The shell's 500 ms engine tick, after the engine's reports.
struct Tick {};
struct ChatMessageEdit {
    ChatEdit edit;
};
struct EditEffect {
    EffectEdit edit;
};
struct ExtensionAction {
    core::ExtensionAction action;
};
// The client id the request was sent with, and the answer.
struct TwitchDataLoaded {
    std::string client_id;
    api::TwitchData data;
};
struct UpdaterAction {
    core::UpdaterAction action;
};
struct AudioDeviceEvent {
    domain::DeviceEvent event;
};
struct OpenMicPrivacySettings {};
struct ReloadTwitchData {};
// The picture itself stays with the shell.
struct ProfilePictureLoaded {
    std::string url;
    bool produced = false;
};
struct OpenHelpLink {
    HelpLink link = HelpLink::Discord;
};

}  // namespace msg

using CoreMessage = std::variant<
    msg::DismissObsGuide, msg::MarkObsSetupDone, msg::SelectGuideOs, msg::SelectGuideApp,
    msg::ObsHostEdited, msg::ObsPortEdited, msg::ObsPasswordEdited, msg::StartObsSetup,
    msg::ObsSetupFinished, msg::MuteMicSources, msg::MicSourcesMuted, msg::Started, msg::StartLogin,
    msg::CancelLogin, msg::LoginCodeReceived, msg::LoginFinished, msg::Logout, msg::SessionTick,
    msg::ApiResponse, msg::TwitchUserLoaded, msg::Navigate, msg::ToggleMicMute, msg::MicLevel,
    msg::SystemThemeChanged, msg::SettingChanged, msg::EffectCardAction, msg::DrawerAction,
    msg::ConfirmRemoveEffect, msg::Realtime, msg::LaneEvent, msg::LaneBuilt, msg::LaneFailed,
    msg::RealtimeClosed, msg::Ignore, msg::Tick, msg::ChatMessageEdit, msg::EditEffect,
    msg::ExtensionAction, msg::TwitchDataLoaded, msg::UpdaterAction, msg::AudioDeviceEvent,
    msg::OpenMicPrivacySettings, msg::ReloadTwitchData, msg::ProfilePictureLoaded,
    msg::OpenHelpLink>;

static_assert(std::variant_size_v<CoreMessage> == 45);
static_assert(variant_index_v<msg::Started, CoreMessage> == 11);
static_assert(variant_index_v<msg::ApiResponse, CoreMessage> == 18);
static_assert(variant_index_v<msg::RealtimeClosed, CoreMessage> == 32);
static_assert(variant_index_v<msg::Tick, CoreMessage> == 34);
static_assert(variant_index_v<msg::OpenHelpLink, CoreMessage> == 44);

}  // namespace qm::core
