// The streamer's Twitch account in the core: the token verdict, the profile and its picture, the
// extensions installed and active on the channel, and the two-step installation of the
// extension into a slot.
#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/desktop-core/extension_view_models.hpp>

#include "update_steps.hpp"

namespace qm::core {
namespace {

namespace req = api::twitch_request;
namespace data = api::twitch_data;

// The extension's page on Twitch's dashboard is this followed by "<id>-<version>".
constexpr std::string_view extension_dashboard_url = "https://dashboard.twitch.tv/extensions/";

// The stored client id when it can be sent to Twitch.
const std::string* usable_client_id(const CoreState& state) {
    // Blanks are trimmed only for this test, so an id of spaces counts as missing while a usable
    // one is sent exactly as stored. The returned pointer leads into `state` and lasts only until
    // app_client_id is replaced.
    if (!state.app_client_id || trim_white_space(*state.app_client_id).empty()) {
        return nullptr;
    }
    return &*state.app_client_id;
}

void load_twitch_data(Commands& commands, const std::string& client_id,
                      api::TwitchDataRequest request) {
    commands.push_back(cmd::LoadTwitchData{.client_id = client_id, .request = std::move(request)});
}

// The anchor object of `value` (an object), made an empty object when missing or not one.
JsonObject& anchor_of(JsonValue& value, const std::string& anchor) {
    // operator[] inserts a missing anchor, so the reference returned always belongs to `value`
    // itself. The caller must pass an object, because as_object() is dereferenced unchecked.
    JsonValue& member = (*value.as_object())[anchor];
    if (!member.is_object()) {
        member = JsonObject{};
    }
    return *member.as_object();
}

void on_profile(CoreState& state, data::Profile answer, Commands& commands) {
    // The flag is cleared before the test, so an answer that no load is waiting for is dropped
    // without touching the profile.
    const bool was_loading = state.profile_loading;
    state.profile_loading = false;
    if (!was_loading) {
        return;
    }
    if (!answer.result) {
        // Only the failure is noted here. A profile already held, such as the cached one, stays in
        // place.
        state.twitch_profile_failure = answer.result.error();
    } else {
        // The comparison has to come before the move below, which empties the answer. An unchanged
        // profile still clears the cache mark but writes no new cache entry.
        const bool changed = state.twitch_profile != *answer.result;
        state.twitch_profile = std::move(*answer.result);
        state.twitch_profile_failure.reset();
        state.twitch_profile_from_cache = false;
        if (const SessionState* session = state.session(); changed && session != nullptr) {
            commands.push_back(cmd::SaveProfileCache{
                .profile = api::CachedProfile{.channel = session->session.subject,
                                              .profile = *state.twitch_profile}});
        }
    }
    // Reached after a failed load too, so a profile kept from before still gets its picture, and a
    // picture that failed earlier is asked for again.
    request_profile_picture(state, commands);
}

// Takes the answer to either step of an installation. The activation goes back to Idle before
// anything else, so the early returns leave the way open for a new installation; only a first step
// that succeeded sets it again, to FinalStepSent.
void on_extension_activated(CoreState& state, data::ExtensionActivated answer, Commands& commands) {
    ExtensionActivation previous = std::exchange(state.extension_activation, activation::Idle{});
    if (std::holds_alternative<activation::Idle>(previous)) {
        return;
    }
    if (!answer.result) {
        state.extension_activation_failure = answer.result.error();
        // The refused request may have been the second one, after the first had already freed a
        // slot, so both lists are read again instead of being worked out here.
        load_extension_state(state, commands);
        return;
    }
    state.active_extensions = std::move(*answer.result);
    auto* first_step = std::get_if<activation::FirstStepSent>(&previous);
    // No stored second body means this was the final step. The lists are then reloaded to show
    // what Twitch now holds.
    if (first_step == nullptr) {
        load_extension_state(state, commands);
        return;
    }
    const SessionState* session = state.session();
    const std::string* client_id = usable_client_id(state);
    if (session == nullptr || client_id == nullptr) {
        return;
    }
    // The body prepared by install_extension is sent as it was built, not rebuilt from the first
    // answer. The token is copied from the current session, so one refreshed between the two steps
    // is used.
    state.extension_activation = activation::FinalStepSent{};
    load_twitch_data(
        commands, *client_id,
        req::ActivateExtension{.data = std::move(first_step->second_body),
                               .access_token = copy_secret(session->session.access_token)});
}

// Builds both request bodies up front but sends only the first; on_extension_activated sends the
// second once the first has succeeded. For example, with the extension active in panel slot 1 and
// component slot 2 chosen, the first body turns panel 1 off, and the second keeps that and turns
// component 2 on.
void install_extension(CoreState& state, const extension_action::Install& install,
                       Commands& commands) {
    const SessionState* session = state.session();
    const std::string* client_id = usable_client_id(state);
    // Both bodies start from the known active extensions, so nothing is sent until those have
    // loaded. The Idle test keeps a second installation from overwriting the stored body of one
    // under way.
    if (session == nullptr || client_id == nullptr || !state.service_info ||
        !std::holds_alternative<activation::Idle>(state.extension_activation) ||
        !state.active_extensions) {
        return;
    }
    const api::ExtensionInfo& expected = state.service_info->extension;

    // First free the slot where the extension is active now (Twitch keeps one slot per
    // extension), then fill the chosen one.
    JsonValue first =
        state.active_extensions->is_object() ? *state.active_extensions : JsonValue(JsonObject{});
    // When the extension is active nowhere, the first body repeats the current layout and the two
    // steps run just the same.
    if (const auto current = find_active_extension(first, expected.id)) {
        anchor_of(first, current->anchor)[current->slot] = JsonObject{{"active", false}};
    }
    // Copied after the old slot is freed, so the second body does not hold the extension in two
    // slots. If the chosen slot is the old one, the inactive entry is simply overwritten.
    JsonValue second = first;
    const std::string anchor = install.anchor == ExtensionAnchor::Component ? "component" : "panel";
    anchor_of(second, anchor)[install.slot] =
        JsonObject{{"active", true}, {"id", expected.id}, {"version", expected.version}};

    state.extension_activation = activation::FirstStepSent{.second_body = std::move(second)};
    state.extension_activation_failure.reset();
    load_twitch_data(
        commands, *client_id,
        req::ActivateExtension{.data = std::move(first),
                               .access_token = copy_secret(session->session.access_token)});
}

}  // namespace

void on_twitch_user_loaded(CoreState& state, std::uint64_t generation, api::TokenVerdict verdict,
                           Commands& commands) {
    SessionState* session = state.session();
    // The generation ties the verdict to the session whose token was checked, so a late verdict
    // cannot refresh a newer session. A refresh already running is not started twice.
    if (verdict != api::TokenVerdict::Invalid || session == nullptr ||
        session->generation != generation || session->refreshing) {
        return;
    }
    commands.push_back(cmd::Api{refresh_session_now(*session)});
}

void on_reload_twitch_data(CoreState& state, Commands& commands) {
    const SessionState* session = state.session();
    const std::string* client_id = usable_client_id(state);
    if (session == nullptr || client_id == nullptr) {
        return;
    }
    // A cached profile does not count as loaded, so it is shown while a fresh one is fetched. Once
    // a fresh one has arrived, later calls do nothing.
    if ((state.twitch_profile && !state.twitch_profile_from_cache) || state.profile_loading) {
        return;
    }
    state.profile_loading = true;
    load_twitch_data(commands, *client_id,
                     req::Profile{.access_token = copy_secret(session->session.access_token)});
}

void on_twitch_data_loaded(CoreState& state, std::string client_id, api::TwitchData answer,
                           Commands& commands) {
    // Handled before the client id is compared, because the activation must leave its waiting
    // state whatever the id is now. If this answer were dropped here, install_extension would go
    // on refusing, as it needs Idle.
    if (auto* activated = std::get_if<data::ExtensionActivated>(&answer)) {
        on_extension_activated(state, std::move(*activated), commands);
        return;
    }
    // An answer read with a client id that has since been replaced says nothing about this one.
    const std::string* current = usable_client_id(state);
    if (current == nullptr || *current != client_id) {
        return;
    }
    if (auto* profile = std::get_if<data::Profile>(&answer)) {
        on_profile(state, std::move(*profile), commands);
    } else if (auto* installed = std::get_if<data::InstalledExtensions>(&answer)) {
        // Cleared on success and failure alike. A failure keeps the list loaded earlier and only
        // records the error beside it.
        state.installed_extensions_loading = false;
        if (!installed->result) {
            state.installed_extensions_failure = installed->result.error();
        } else {
            state.installed_extensions = std::move(*installed->result);
            state.installed_extensions_failure.reset();
        }
    } else if (auto* active = std::get_if<data::ActiveExtensions>(&answer)) {
        state.active_extensions_loading = false;
        if (!active->result) {
            state.active_extensions_failure = active->result.error();
        } else {
            state.active_extensions = std::move(*active->result);
            state.active_extensions_failure.reset();
        }
    }
}

void on_profile_picture_loaded(CoreState& state, const std::string& url, bool produced) {
    const auto* loading = std::get_if<picture::Loading>(&state.profile_picture);
    // Only the picture being waited for counts. If the profile moved to another address meanwhile,
    // the answer for the old one is ignored.
    if (loading == nullptr || loading->url != url) {
        return;
    }
    if (produced) {
        state.profile_picture = picture::Loaded{.url = url};
    } else {
        state.profile_picture = picture::Failed{.url = url};
    }
}

void on_extension_action(CoreState& state, ExtensionAction action, Commands& commands) {
    if (std::holds_alternative<extension_action::Refresh>(action)) {
        // Without a session the service info is not requested either. load_extension_state makes
        // its own check for a client id, so the service info can load before that id is known.
        if (!state.signed_in()) {
            return;
        }
        // OpenDashboard and Install both read the extension's id and version from the service
        // info, so it is fetched here once, unless it is present or on its way.
        if (!state.service_info && !state.service_info_loading) {
            state.service_info_loading = true;
            commands.push_back(cmd::Api{api_req::ServiceInfo{}});
        }
        load_extension_state(state, commands);
    } else if (std::holds_alternative<extension_action::OpenDashboard>(action)) {
        if (!state.service_info) {
            return;
        }
        const api::ExtensionInfo& extension = state.service_info->extension;
        // An extension with id "abc" and version "1.2.0" gives a page name of "abc-1.2.0".
        commands.push_back(cmd::OpenUrl{.url = std::string(extension_dashboard_url) + extension.id +
                                               "-" + extension.version});
    } else {
        // std::get throws on a different alternative, so a new kind of action needs its own branch
        // above this one.
        install_extension(state, std::get<extension_action::Install>(action), commands);
    }
}

void request_profile_picture(CoreState& state, Commands& commands) {
    const std::string_view url =
        state.twitch_profile ? trim_white_space(state.twitch_profile->profile_image_url) : "";
    // No profile and a blank address end the same way: the picture is reset to None, which also
    // makes a load still running irrelevant.
    if (url.empty()) {
        state.profile_picture = picture::None{};
        return;
    }
    const auto* loading = std::get_if<picture::Loading>(&state.profile_picture);
    const auto* loaded = std::get_if<picture::Loaded>(&state.profile_picture);
    // A Failed picture does not match here, so the same address is tried again. A new address
    // replaces one still loading.
    if ((loading != nullptr && loading->url == url) || (loaded != nullptr && loaded->url == url)) {
        return;
    }
    // The trimmed address goes into both the state and the command, because
    // on_profile_picture_loaded matches the answer by exact text.
    state.profile_picture = picture::Loading{.url = std::string(url)};
    commands.push_back(cmd::LoadProfilePicture{.url = std::string(url)});
}

// Asks for both lists on every call, even while earlier loads are running. on_extension_activated
// counts on this to get the lists as they stand after an installation.
void load_extension_state(CoreState& state, Commands& commands) {
    const SessionState* session = state.session();
    const std::string* client_id = usable_client_id(state);
    if (session == nullptr || client_id == nullptr) {
        return;
    }
    // Set only once the requests are certain to go out, since the flags are cleared by their
    // answers in on_twitch_data_loaded.
    state.installed_extensions_loading = true;
    state.active_extensions_loading = true;
    const SignedInSession& signed_in = session->session;
    load_twitch_data(commands, *client_id,
                     req::InstalledExtensions{.access_token = copy_secret(signed_in.access_token)});
    load_twitch_data(commands, *client_id,
                     req::ActiveExtensions{.user_id = signed_in.subject,
                                           .access_token = copy_secret(signed_in.access_token)});
}

}  // namespace qm::core
