// The web API's answers about the channel: its configuration, its effect library, the service
// information and the app configuration, the offline copy written when they change, and the
// channel's load made again after a failure that may pass.
#include <algorithm>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/base/unicode_text.hpp>
#include <quillmarsh/desktop-core/library.hpp>

#include "time_math.hpp"
#include "update_steps.hpp"

namespace qm::core {
namespace {

// Upper limit handed to backoff_ms for the app configuration's retries, so the wait stops growing
// at 60 seconds however many attempts have failed.
constexpr std::uint64_t app_config_retry_cap_ms = 60'000;
constexpr std::uint64_t channel_retry_cap_ms = 60'000;

// A failure the web API may get over by itself.
bool may_pass(const std::optional<RequestFailure>& failure) {
    // A failure without a status counts as passing, as do 408, 429 and everything from 500 up. A
    // 503 is therefore retried, while a 404 stays until something else asks again.
    if (!failure) {
        return false;
    }
    const auto status = failure->status;
    return !status || *status == 408 || *status == 429 || *status >= 500;
}

// Once the configuration and the library both loaded, nothing is to be asked again; a failure
// that may pass plans one more load of both, unless one is planned already.
void plan_channel_retry(CoreState& state, const Now& now) {
    // Only the stored failures are read here, so callers must set or reset their own failure
    // before calling. The attempt count goes back to zero only when neither failure is left.
    if (!state.channel_configuration_failure && !state.library_failure) {
        state.channel_attempts = 0;
        state.channel_retry_at.reset();
        return;
    }
    // One planned retry covers both requests. If both fail with 503, the first answer plans the
    // load and the second returns here, so the attempt is counted once and the time is not pushed
    // back.
    if (state.channel_retry_at ||
        !(may_pass(state.channel_configuration_failure) || may_pass(state.library_failure))) {
        return;
    }
    state.channel_attempts = saturating_add(state.channel_attempts, std::uint32_t{1});
    state.channel_retry_at =
        later(now.mono_ms, backoff_ms(state.channel_attempts, channel_retry_cap_ms));
}

// The pointer refers into the given vector and is good only until that vector grows, is moved or
// loses elements. Null means no effect has the id.
api::VoiceEffectDto* find_effect(std::vector<api::VoiceEffectDto>& effects, std::string_view id) {
    const auto it = std::find_if(effects.begin(), effects.end(),
                                 [&](const api::VoiceEffectDto& e) { return e.id == id; });
    return it == effects.end() ? nullptr : &*it;
}

// The result depends on the rest of the state as well as on the library, so take it before
// changing anything when it is to serve as the "previous" side of a lane change. Without a library
// it is empty.
std::vector<api::VoiceEffectDto> in_use_now(const CoreState& state) {
    return state.library ? effects_needing_lanes(state, *state.library)
                         : std::vector<api::VoiceEffectDto>{};
}

// A failure is recorded but leaves the last good configuration in place. On success the failure is
// reset before plan_channel_retry, which would otherwise still see it and could plan another load.
void on_channel_configuration(CoreState& state,
                              std::expected<api::ChannelConfigurationDto, RequestFailure> result,
                              const Now& now, Commands& commands) {
    state.channel_loading = false;
    if (!result) {
        state.channel_configuration_failure = result.error();
        plan_channel_retry(state, now);
        return;
    }
    state.channel_configuration_failure.reset();
    plan_channel_retry(state, now);
    apply_channel_configuration(state, std::move(*result), now, commands);
}

// Follows the same order as on_channel_configuration: the failure is settled first, then the
// retry, then the data. A failed load keeps the library already held.
void on_voice_effects(CoreState& state,
                      std::expected<std::vector<api::VoiceEffectDto>, RequestFailure> result,
                      const Now& now, Commands& commands) {
    state.library_loading = false;
    if (!result) {
        state.library_failure = result.error();
        plan_channel_retry(state, now);
        return;
    }
    state.library_failure.reset();
    plan_channel_retry(state, now);
    replace_library(state, std::move(*result), now, commands);
}

void on_effect_created(CoreState& state, std::expected<api::VoiceEffectDto, RequestFailure> result,
                       const Now& now, Commands& commands) {
    if (!result) {
        return;
    }
    std::vector<api::VoiceEffectDto> effects =
        state.library.value_or(std::vector<api::VoiceEffectDto>{});
    // Copied before the result is moved into the list, because the editor is opened by this id
    // afterwards.
    const std::string id = result->id;
    // An effect already in the list is overwritten in place, so an id never gets a second entry
    // from this answer.
    if (api::VoiceEffectDto* existing = find_effect(effects, id)) {
        *existing = std::move(*result);
    } else {
        effects.push_back(std::move(*result));
    }
    replace_library(state, std::move(effects), now, commands);
    // This has to follow replace_library: open_effect_editor looks the record up in the state's
    // library and does nothing if it is not there.
    open_effect_editor(state, id, commands);
}

// Merges one update's answer while others for the same effect may still be outstanding.
// pending_updates counts those, and draft_settings holds the settings last sent, which must not be
// lost to an answer that carries older ones.
void on_effect_updated(CoreState& state, api_resp::VoiceEffectUpdated answer, const Now& now,
                       Commands& commands) {
    // Taken before the pending updates and drafts change, since the lanes in use are worked out
    // from the state. That is why this calls replace_library_lanes with its own snapshot instead
    // of replace_library, which would take it too late.
    const std::vector<api::VoiceEffectDto> previous = in_use_now(state);
    const std::string& id = answer.effect_id;

    std::vector<api::VoiceEffectDto> effects =
        state.library.value_or(std::vector<api::VoiceEffectDto>{});
    api::VoiceEffectDto* entry = find_effect(effects, id);
    // Compared now because the entry is overwritten below, after which the old position is gone.
    const bool position_changed =
        answer.result && entry != nullptr && entry->position != answer.result->position;

    // Every answer, failed or not, uses up one outstanding update. With in_flight at 2, remaining
    // becomes 1 and the entry is put back further down; with 1 it becomes 0 and the draft is
    // settled.
    std::uint32_t remaining = 0;
    bool confirmed = false;
    if (const auto it = state.pending_updates.find(id); it != state.pending_updates.end()) {
        // The count is unsigned, so subtracting from zero would wrap to a huge number and the
        // draft would never be settled.
        remaining = it->second.in_flight > 0 ? it->second.in_flight - 1 : 0;
        confirmed = it->second.confirmed;
        state.pending_updates.erase(it);
    }

    if (answer.result) {
        const auto draft = state.draft_settings.find(id);
        // Only an answer carrying exactly the draft's settings confirms it. The answer to a title
        // change with older settings leaves the flag as earlier answers set it.
        if (draft != state.draft_settings.end() && answer.result->settings &&
            *answer.result->settings == draft->second) {
            confirmed = true;
        }
        // An answer for an effect deleted meanwhile is dropped: appending it would bring the
        // effect, and its lane, back.
        if (entry != nullptr) {
            *entry = std::move(*answer.result);
        }
    }

    if (remaining > 0) {
        state.pending_updates.insert_or_assign(
            id, PendingUpdate{.in_flight = remaining, .confirmed = confirmed});
    } else if (const auto draft = state.draft_settings.find(id);
               draft != state.draft_settings.end()) {
        // The last outstanding update settles the draft: kept when an answer carried it, else
        // the server's settings stand.
        if (confirmed && entry != nullptr) {
            // The last answer to arrive may hold older settings than the confirmed ones. If the
            // settings update is answered first and a title update second, the draft is written
            // back over what the title's answer brought.
            entry->settings = std::move(draft->second);
        }
        state.draft_settings.erase(draft);
    }

    replace_library_lanes(state, previous, std::move(effects), now, commands);

    if (position_changed) {
        if (const SessionState* session = state.session()) {
            // Moving one effect renumbers the others on the server.
            state.library_loading = true;
            commands.push_back(
                cmd::Api{api_req::ListVoiceEffects{.channel_id = session->session.subject}});
        }
    }
}

// A refused deletion changes nothing. Erasing an id that is already gone leaves the list as it
// was, so a repeated answer does no harm to the other effects.
void on_effect_deleted(CoreState& state, api_resp::VoiceEffectDeleted answer, const Now& now,
                       Commands& commands) {
    if (!answer.result) {
        return;
    }
    std::vector<api::VoiceEffectDto> effects =
        state.library.value_or(std::vector<api::VoiceEffectDto>{});
    std::erase_if(effects, [&](const api::VoiceEffectDto& e) { return e.id == answer.effect_id; });
    replace_library(state, std::move(effects), now, commands);
}

// A failure leaves any earlier service information in place; only a successful answer replaces it
// and clears the failure.
void on_service_info(CoreState& state,
                     std::expected<api::ServiceInformation, RequestFailure> result) {
    state.service_info_loading = false;
    if (!result) {
        state.service_info_failure = result.error();
        return;
    }
    state.service_info = std::move(*result);
    state.service_info_failure.reset();
}

void on_app_config(CoreState& state, std::expected<api::AppConfig, RequestFailure> result,
                   const Now& now, Commands& commands) {
    state.app_config_loading = false;
    if (!result || trim_white_space(result->twitch_client_id).empty()) {
        // A blank id is as useless as no answer: the Twitch profile waits for a usable one.
        state.app_config_failure = result ? RequestFailure{} : result.error();
        // The count saturates instead of wrapping, so a long run of failures cannot bring the wait
        // back to that of a first attempt. A client id received earlier is kept meanwhile.
        state.app_config_attempts = saturating_add(state.app_config_attempts, std::uint32_t{1});
        state.app_config_retry_at =
            later(now.mono_ms, backoff_ms(state.app_config_attempts, app_config_retry_cap_ms));
        return;
    }
    // The old id is taken out first so that it can be compared with the new one: an unchanged id
    // writes no cache and keeps the Twitch data already read.
    const std::optional<std::string> previous = std::move(state.app_client_id);
    state.app_client_id = result->twitch_client_id;
    state.app_config_failure.reset();
    state.app_config_attempts = 0;
    state.app_config_retry_at.reset();
    state.app_config_received = true;
    if (previous == state.app_client_id) {
        return;
    }
    commands.push_back(cmd::SaveAppConfigCache{.config = std::move(*result)});
    if (previous) {
        // The Twitch data were read with another client id.
        state.twitch_profile.reset();
        state.twitch_profile_failure.reset();
        // Lowering the loading flags lets the reads start again under the new id; the extension
        // load below is skipped while either of its flags is up.
        state.profile_loading = false;
        state.installed_extensions_loading = false;
        state.active_extensions_loading = false;
    }
    // Extension data are fetched only while one of these two pages is open, and only if none are
    // held and no read is under way.
    if ((state.page == Page::Settings || state.page == Page::TwitchExtension) &&
        !state.installed_extensions && !state.installed_extensions_loading &&
        !state.active_extensions_loading) {
        load_extension_state(state, commands);
    }
}

// The answers that may change the configuration or the library, which the offline copy follows.
struct ChannelAnswer {
    // The members are references, so the visitor must not outlive the std::visit call it is made
    // for.
    CoreState& state;
    const Now& now;
    Commands& commands;

    void operator()(api_resp::ChannelConfiguration&& a) {
        on_channel_configuration(state, std::move(a.result), now, commands);
    }
    void operator()(api_resp::ChannelConfigurationUpdated&& a) {
        if (!a.result) {
            // A refused chat message is kept, not replaced by the next configuration received.
            state.chat_message_editor.save_failed();
        }
        on_channel_configuration(state, std::move(a.result), now, commands);
    }
    void operator()(api_resp::VoiceEffects&& a) {
        on_voice_effects(state, std::move(a.result), now, commands);
    }
    void operator()(api_resp::VoiceEffectCreated&& a) {
        on_effect_created(state, std::move(a.result), now, commands);
    }
    void operator()(api_resp::VoiceEffectUpdated&& a) {
        on_effect_updated(state, std::move(a), now, commands);
    }
    void operator()(api_resp::VoiceEffectDeleted&& a) {
        on_effect_deleted(state, std::move(a), now, commands);
    }
    void operator()(api_resp::ServiceInfo&& a) { on_service_info(state, std::move(a.result)); }
    // on_api_response handles this answer and SessionRefreshed before visiting. The overloads
    // exist because std::visit needs one for each alternative.
    void operator()(api_resp::AppConfig&&) {}
    void operator()(api_resp::SessionRefreshed&&) {}
};

}  // namespace

// Takes the session and app configuration answers aside, then compares the channel's data before
// and after the rest, so the individual handlers need not know about the offline copy.
void on_api_response(CoreState& state, ApiResponse response, const Now& now, Commands& commands) {
    if (auto* refreshed = std::get_if<api_resp::SessionRefreshed>(&response)) {
        on_session_refreshed(state, std::move(*refreshed), now, commands);
        return;
    }
    if (auto* config = std::get_if<api_resp::AppConfig>(&response)) {
        on_app_config(state, std::move(config->result), now, commands);
        return;
    }
    // Full copies, because the handlers replace these values in place and the comparison below
    // goes by content.
    const std::optional<api::ChannelConfigurationDto> configuration_before =
        state.channel_configuration;
    const std::optional<std::vector<api::VoiceEffectDto>> library_before = state.library;

    std::visit(ChannelAnswer{state, now, commands}, std::move(response));

    const bool changed =
        configuration_before != state.channel_configuration || library_before != state.library;
    const SessionState* session = state.session();
    // The copy is written only when both halves are held. If the configuration arrives first,
    // nothing is saved until the library has followed; an answer equal to the data already held
    // saves nothing.
    if (changed && session != nullptr && state.channel_configuration && state.library) {
        commands.push_back(cmd::SaveQueryCache{.cache = api::QueryCache{
                                                   .channel = session->session.subject,
                                                   .configuration = state.channel_configuration,
                                                   .effects = state.library,
                                               }});
    }
}

void apply_channel_configuration(CoreState& state, api::ChannelConfigurationDto configuration,
                                 const Now& now, Commands& commands) {
    // An answer without a user does not erase the one already known.
    if (!configuration.user && state.channel_configuration && state.channel_configuration->user) {
        configuration.user = state.channel_configuration->user;
    }
    domain::Countdowns& countdowns = state.countdowns;
    const std::int64_t now_ms = now.unix_ms();
    if (configuration.server_time) {
        // The offset is local time minus server time. With a local clock at 10,000 ms and server
        // time 8,000 it is 2,000. Without a server time the earlier offset stays in use.
        countdowns.offset_ms = saturating_sub(now_ms, unix_ms_of(*configuration.server_time));
    }
    if (const auto& fields = configuration.fields) {
        countdowns.current.duration_ms = fields->cooldown_ms;
        if (configuration.last_vote) {
            // Moves the end of the cooldown onto the local clock. A vote created at 7,000 server
            // time with a 5,000 ms cooldown and an offset of 2,000 ends at 14,000 local time; at
            // 10,000 it is still running.
            const std::int64_t end =
                saturating_add(saturating_add(unix_ms_of(configuration.last_vote->vote.created_at),
                                              std::int64_t{fields->cooldown_ms}),
                               countdowns.offset_ms);
            if (now_ms < end) {
                countdowns.current.ends_at_ms = end;
            } else {
                // The cooldown is already over, so a leftover end time and progress are cleared
                // instead of being shown as a running countdown.
                countdowns.current.ends_at_ms.reset();
                countdowns.current.progress = 0.0f;
            }
        }
        countdowns.running = true;
        state.chat_message_editor.receive(fields->chat_message);
    }
    // Must come after the fields have been read, as it moves the configuration away, and before
    // apply_last_vote, which reads the vote from the state.
    state.channel_configuration = std::move(configuration);
    apply_last_vote(state, now, commands);
}

void apply_last_vote(CoreState& state, const Now& now, Commands& commands) {
    // The same last vote comes with every configuration received until a newer one is cast. Asking
    // the playback whether it knows the id keeps it from being applied again.
    if (!state.channel_configuration || !state.channel_configuration->last_vote ||
        state.playback.knows_vote(state.channel_configuration->last_vote->vote.id)) {
        return;
    }
    apply_vote(state, *state.channel_configuration->last_vote, now, false, commands);
}

void replace_library(CoreState& state, std::vector<api::VoiceEffectDto> effects, const Now& now,
                     Commands& commands) {
    // The snapshot is taken while the old library is still in the state; replace_library_lanes
    // needs it to tell which lanes change.
    const std::vector<api::VoiceEffectDto> previous = in_use_now(state);
    replace_library_lanes(state, previous, std::move(effects), now, commands);
}

}  // namespace qm::core
