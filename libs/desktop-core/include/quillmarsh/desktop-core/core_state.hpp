#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/api-records/channel_records.hpp>
#include <quillmarsh/api-records/profile_cache.hpp>
#include <quillmarsh/api-records/request_failure.hpp>
#include <quillmarsh/api-records/service_records.hpp>
#include <quillmarsh/api-records/twitch_data.hpp>
#include <quillmarsh/api-records/voice_effect_records.hpp>
#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/desktop-core/auth.hpp>
#include <quillmarsh/desktop-core/chat_editor.hpp>
#include <quillmarsh/desktop-core/effect_editing.hpp>
#include <quillmarsh/desktop-core/lanes.hpp>
#include <quillmarsh/desktop-core/obs_setup.hpp>
#include <quillmarsh/desktop-core/playback.hpp>
#include <quillmarsh/desktop-core/twitch_state.hpp>
#include <quillmarsh/desktop-core/updater.hpp>
#include <quillmarsh/domain/countdowns.hpp>
#include <quillmarsh/domain/device_role.hpp>
#include <quillmarsh/domain/engine_reports.hpp>
#include <quillmarsh/domain/settings.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::core {

using api::RequestFailure;

// The page of the main window.
enum class Page : std::uint8_t {
    Effects = 0,
    StreamOverlay = 1,
    Help = 2,
    Settings = 3,
    TwitchExtension = 4,
    GoLiveWithObs = 5,
};

// What the core believes about the realtime channel: not wanted, a connection was asked for, a
// hello arrived, waiting for the reconnect moment, or no automatic reconnect (the ID token expired
// or the channel refused it).
enum class RealtimeLinkState : std::uint8_t {
    Idle = 0,
    Connecting = 1,
    Connected = 2,
    Backoff = 3,
    Stopped = 4,
};

// The whole application state, changed only by core_update. A default-constructed value holds
// the start values. All times are monotonic milliseconds unless a name says otherwise. The data
// of the signed-in channel (library, configuration, Twitch data, drafts, lanes of library effects)
// are cleared at sign-out.
struct CoreState {
    // The microphone.
    std::optional<std::uint64_t> mic_signal_at;  // last rounded level of -49 dB or more
    std::optional<std::int32_t> mic_level_rounded_db;
    std::optional<std::int32_t> mic_meter_db;  // what the header meter shows
    bool mic_signal_recent = false;            // a signal less than 200 ms ago
    float mic_level_db = -std::numeric_limits<float>::infinity();
    bool mic_muted = true;

    domain::Countdowns countdowns;
    std::optional<std::uint64_t> sound_test_until;
    Updater updater;

    // Devices and the input.
    std::optional<std::uint64_t> mic_silent_since;  // start of the current exact silence
    bool no_mic_signal = false;                     // exact silence for 3,000 ms or more
    std::vector<domain::DeviceRole> missing_device_roles;
    std::optional<domain::DeviceLists> device_lists;
    bool main_output_lost = false;
    bool preview_output_lost = false;
    bool input_active = false;

    // The web API's app configuration.
    std::optional<std::uint64_t> app_config_retry_at;
    std::optional<std::string> app_client_id;  // the Twitch client id; never blank
    std::optional<RequestFailure> app_config_failure;
    bool app_config_loading = false;
    std::uint32_t app_config_attempts = 0;
    bool app_config_received = false;

    std::optional<std::uint64_t> settings_save_at;  // deferred settings save

    Playback playback;
    std::string search_text;
    std::vector<std::string> recent_effects;  // most recent first, at most 100
    std::optional<std::string> preview_effect;
    std::optional<Drawer> drawer;
    ProfilePictureState profile_picture;

    // The realtime channel. `realtime_last_frame_at` is, by state: when the connection was asked
    // for (Connecting), when the last frame arrived (Connected), the reconnect moment (Backoff).
    RealtimeLinkState realtime_link = RealtimeLinkState::Idle;
    std::uint64_t realtime_last_frame_at = 0;
    std::uint64_t realtime_timeout_ms = 0;  // silence allowed on a connected link
    std::uint64_t realtime_jitter = 0;      // generator state of the reconnect delays
    std::uint32_t realtime_attempts = 0;    // reconnects since the last hello
    bool realtime_was_connected = false;    // a hello arrived in this session

    // OBS set-up.
    ObsSetupStatus obs_setup;
    std::optional<std::string> obs_host_text;
    std::optional<std::string> obs_port_text;
    std::optional<SecretString> obs_password_text;
    ObsGuideOs guide_os = ObsGuideOs::Windows;
    ObsGuideApp guide_app = ObsGuideApp::ObsStudio;

    domain::Settings settings;
    ChatMessageEditor chat_message_editor;

    // The channel's effect library.
    std::optional<std::vector<api::VoiceEffectDto>> library;
    std::optional<RequestFailure> library_failure;
    bool library_loading = false;
    std::optional<std::string> pending_removal;
    std::optional<EffectDraft> editing;

    // The web API's service information (the extension's id and version).
    std::optional<api::ServiceInformation> service_info;
    std::optional<RequestFailure> service_info_failure;
    bool service_info_loading = false;

    // Twitch.
    std::optional<std::vector<api::InstalledExtension>> installed_extensions;
    std::optional<RequestFailure> installed_extensions_failure;
    bool installed_extensions_loading = false;
    std::optional<JsonValue> active_extensions;
    std::optional<RequestFailure> active_extensions_failure;
    bool active_extensions_loading = false;
    ExtensionActivation extension_activation;
    std::optional<RequestFailure> extension_activation_failure;
    std::optional<api::TwitchProfile> twitch_profile;
    std::optional<RequestFailure> twitch_profile_failure;
    bool profile_loading = false;

    // The channel's configuration.
    std::optional<api::ChannelConfigurationDto> channel_configuration;
    std::optional<RequestFailure> channel_configuration_failure;
    bool channel_loading = false;
    // A load of the configuration or the library that failed for a reason that may pass (no
    // answer, a timeout, too many requests, a server error) is made again at this moment, after
    // a back-off that grows with each failed load in a row.
    std::optional<std::uint64_t> channel_retry_at;
    std::uint32_t channel_attempts = 0;

    // Sign-in.
    AuthState auth;
    std::uint64_t login_attempts = 0;
    std::uint64_t session_generation = 0;

    std::map<std::string, LaneEntry, std::less<>> lanes;
    std::map<std::string, JsonValue, std::less<>> draft_settings;
    std::map<std::string, PendingUpdate, std::less<>> pending_updates;

    bool system_dark = false;
    bool theme_flag = false;              // the effective dark theme
    bool channel_reload_pending = false;  // the channel waits for a refreshed ID token
    bool twitch_profile_from_cache = false;
    Page page = Page::Effects;

    // The session when signed in, else null.
    SessionState* session() noexcept;
    const SessionState* session() const noexcept;
    bool signed_in() const noexcept { return session() != nullptr; }
};

}  // namespace qm::core
