// The streamer's edits of the effect library: card actions, the editor drawer, removal and every
// field of the editor. Fields reach the web API one at a time as they are committed; parameter
// moves are heard at once on the effect's lane and sent as one settings object when the editor
// saves. The library itself changes only with the API's answers.
#include <algorithm>
#include <cmath>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/desktop-core/effect_view_models.hpp>
#include <quillmarsh/desktop-core/library.hpp>
#include <quillmarsh/domain/bits_products.hpp>
#include <quillmarsh/domain/effect_settings.hpp>

#include "update_steps.hpp"

namespace qm::core {
namespace {

// The pointer refers into the state's library and is invalid once that is replaced. Null covers
// both a library not loaded and an id not in it.
const api::VoiceEffectDto* find_record(const CoreState& state, std::string_view id) {
    if (!state.library) {
        return nullptr;
    }
    const auto it = std::find_if(state.library->begin(), state.library->end(),
                                 [&](const api::VoiceEffectDto& e) { return e.id == id; });
    return it == state.library->end() ? nullptr : &*it;
}

// Makes an entry on first use, so callers can count on a reference. It is only a lookup: raising
// in_flight is left to the caller.
PendingUpdate& pending_update(CoreState& state, std::string_view id) {
    auto it = state.pending_updates.find(id);
    if (it == state.pending_updates.end()) {
        it = state.pending_updates.emplace(std::string(id), PendingUpdate{}).first;
    }
    return it->second;
}

void send_patch(CoreState& state, const SessionState& session, std::string_view id,
                api::VoiceEffectPatch patch, Commands& commands) {
    // The request is counted as it is queued and counted down by on_effect_updated when answered.
    // An update sent without this would let an earlier answer settle the draft while another is
    // still outstanding.
    PendingUpdate& pending = pending_update(state, id);
    pending.in_flight = saturating_add(pending.in_flight, std::uint32_t{1});
    commands.push_back(cmd::Api{api_req::UpdateVoiceEffect{
        .channel_id = session.session.subject,
        .effect_id = std::string(id),
        .patch = std::move(patch),
    }});
}

void update_configuration(const SessionState& session, api::ChannelConfigurationPatch changes,
                          Commands& commands) {
    commands.push_back(cmd::Api{api_req::UpdateChannelConfiguration{
        .channel_id = session.session.subject, .changes = std::move(changes)}});
}

// Drops the draft without sending it, which is what a removal wants. Callers that want the
// parameters kept must call send_draft_settings first, since it reads state.editing.
void close_drawer(CoreState& state, Commands& commands) {
    state.drawer.reset();
    state.editing.reset();
    set_preview_effect(state, std::nullopt, commands);
}

// Done and OpenSettings: the parameters go out before the drawer closes.
void finish_drawer(CoreState& state, Commands& commands) {
    send_draft_settings(state, commands);
    close_drawer(state, commands);
}

void on_create(CoreState& state, std::string_view key, Commands& commands) {
    const SessionState* session = state.session();
    if (session == nullptr) {
        return;
    }
    // A key for which no body can be made ends here, before anything is queued.
    std::optional<JsonValue> body = create_effect_body(key);
    if (!body) {
        return;
    }
    // With the library held, its size decides. Without one, creation is held back while a load is
    // under way, as the count is not known yet, and allowed otherwise.
    const bool full =
        state.library ? state.library->size() >= max_library_effects : state.library_loading;
    if (full) {
        return;
    }
    commands.push_back(cmd::Api{api_req::CreateVoiceEffect{.channel_id = session->session.subject,
                                                           .body = std::move(*body)}});
}

void on_set_in_extension(CoreState& state, const card_action::SetInExtension& action,
                         Commands& commands) {
    const api::VoiceEffectDto* record = find_record(state, action.effect_id);
    const SessionState* session = state.session();
    if (record == nullptr || session == nullptr) {
        return;
    }
    const bool current = in_extension(*record);
    // The library can be read without a check because find_record has just found a record in it.
    const auto offered = static_cast<std::size_t>(
        std::count_if(state.library->begin(), state.library->end(),
                      [](const api::VoiceEffectDto& e) { return in_extension(e); }));
    // The slot limit applies only to adding. With all slots taken, an effect can still be taken
    // out, and asking for the state the effect already has sends nothing.
    const bool add = !current && action.wanted && offered < extension_slot_count;
    const bool take_out = current && !action.wanted;
    if (!add && !take_out) {
        return;
    }
    api::VoiceEffectPatch patch;
    patch.in_extension = action.wanted;
    send_patch(state, *session, action.effect_id, std::move(patch), commands);
}

// Handles one card action. Those that change the channel or an effect only queue requests, so the
// library and the configuration stay as they are until the answers come.
struct CardAction {
    CoreState& state;
    Commands& commands;

    void operator()(card_action::Activate&& a) {
        on_activate_card(state, std::move(a.effect_id), commands);
    }
    void operator()(card_action::Create&& a) { on_create(state, a.key, commands); }
    void operator()(card_action::Edit&& a) { open_effect_editor(state, a.effect_id, commands); }
    void operator()(card_action::SetVoting&& a) {
        const SessionState* session = state.session();
        if (session == nullptr) {
            return;
        }
        // Switching voting off does not touch the playback; only switching it on does. The stop is
        // queued ahead of the request and does not wait for the server to agree.
        if (a.enabled) {
            // From now on chat decides what plays: the streamer's own pick stops.
            push_audio_commands(state, state.playback.stop(PlaybackReason::VotingEnabled),
                                commands);
        }
        api::ChannelConfigurationPatch changes;
        changes.voting_is_enabled = a.enabled;
        update_configuration(*session, std::move(changes), commands);
    }
    void operator()(card_action::SetCooldown&& a) {
        const SessionState* session = state.session();
        // Only a cooldown from the offered list is sent; any other number is ignored, not rounded
        // to the nearest choice.
        if (session == nullptr ||
            std::find(vote_cooldown_choices_ms.begin(), vote_cooldown_choices_ms.end(),
                      a.cooldown_ms) == vote_cooldown_choices_ms.end()) {
            return;
        }
        api::ChannelConfigurationPatch changes;
        changes.cooldown_ms = a.cooldown_ms;
        update_configuration(*session, std::move(changes), commands);
    }
    void operator()(card_action::SetInExtension&& a) { on_set_in_extension(state, a, commands); }
    void operator()(card_action::Search&& a) { state.search_text = std::move(a.text); }
};

// A parameter value as the settings object stores it: whole numbers as integers, others through
// their shortest text (a slider's 1.6f is stored as 1.6), non-finite ones as null.
JsonValue stored_number(const domain::ParamSpec& spec, float stored) {
    // Running one value through values_to_json gives it the same form as in a whole settings
    // object, so the two can be compared. The spans hold a single element each and point at this
    // call's arguments.
    const JsonValue object = domain::values_to_json({&spec, 1}, {&stored, 1});
    const JsonValue* member = object.find(spec.key);
    return member != nullptr ? *member : JsonValue(nullptr);
}

// Moves one parameter of the draft and brings the effect's lane along, so the change is heard
// before anything is saved.
void set_draft_param(CoreState& state, std::string_view key, JsonValue value, Commands& commands) {
    if (!state.editing || !state.library) {
        return;
    }
    // The draft affects which lanes are needed and how, so the list is worked out on both sides of
    // the change. The library passed in is the same both times; the difference comes from the
    // draft alone.
    const std::vector<api::VoiceEffectDto> before = effects_needing_lanes(state, *state.library);
    state.editing->set_param(key, std::move(value));
    const std::vector<api::VoiceEffectDto> after = effects_needing_lanes(state, *state.library);
    apply_lane_changes(state, lane_changes(before, after), *state.library, commands);
}

void on_param_value(CoreState& state, const effect_edit::ParamValue& edit, Commands& commands) {
    const std::optional<domain::ParamSpec> spec = effect_param_spec(state, edit.index);
    // Choice parameters go through on_option_value instead. Infinite and NaN values are refused
    // here, before they could reach the lane or the draft.
    if (!spec || spec->choice() != nullptr || !std::isfinite(edit.value)) {
        return;
    }
    // The edit arrives in display units; from_display turns it into the stored value before it is
    // written to the draft.
    set_draft_param(state, spec->key, stored_number(*spec, spec->from_display(edit.value)),
                    commands);
}

void on_option_value(CoreState& state, const effect_edit::OptionValue& edit, Commands& commands) {
    const std::optional<domain::ParamSpec> spec = effect_param_spec(state, edit.index);
    const domain::ChoiceParam* choice = spec ? spec->choice() : nullptr;
    // Covers three cases at once: no such parameter, a parameter that is not a choice, and a key
    // that is not among its choices.
    if (choice == nullptr ||
        std::none_of(choice->choices.begin(), choice->choices.end(),
                     [&](const domain::ParamChoice& c) { return c.key == edit.key; })) {
        return;
    }
    // Picking the option already set does nothing, which avoids both rebuilding the effect and
    // sending an update. A stored value that is missing or not a string counts as different.
    const JsonValue* current = state.editing->settings.find(spec->key);
    if (current != nullptr && current->as_string() != nullptr &&
        *current->as_string() == edit.key) {
        return;
    }
    set_draft_param(state, spec->key, JsonValue(edit.key), commands);
    // A choice rebuilds the effect; it is saved at once rather than left for Save.
    send_draft_settings(state, commands);
}

// The edits of single fields, which need the session, the draft and its record.
struct FieldEdit {
    // These references point into the state, so a handler must not replace the library or the
    // draft while it runs. Sending a patch is fine, as it only touches the pending updates and the
    // commands.
    CoreState& state;
    const SessionState& session;
    EffectDraft& draft;
    const api::VoiceEffectDto& record;
    Commands& commands;

    void send(api::VoiceEffectPatch patch) {
        send_patch(state, session, record.id, std::move(patch), commands);
    }
    void commit_timing(TimingKind kind) {
        // The draft decides whether its timing differs from the record. Leaving a timing field
        // unchanged therefore costs no request.
        const TimingCommit commit = draft.commit_timing(kind, record);
        if (!commit.changed) {
            return;
        }
        // The conditional picks which of the two members is assigned, so the patch carries only
        // the timing that was committed.
        api::VoiceEffectPatch patch;
        (kind == TimingKind::Duration ? patch.duration_ms : patch.cooldown_ms) = commit.ms;
        send(std::move(patch));
    }

    void operator()(effect_edit::Name&& e) {
        // Typing changes only the draft and marks the name as edited; nothing is sent until
        // CommitName, and then only if commit_name yields a title.
        draft.name = std::move(e.text);
        draft.name_dirty = true;
    }
    void operator()(effect_edit::CommitName&&) {
        if (std::optional<std::string> title = draft.commit_name(record)) {
            api::VoiceEffectPatch patch;
            patch.title = std::move(*title);
            send(std::move(patch));
        }
    }
    void operator()(effect_edit::Position&& e) {
        // Positions count from 1. With four effects, 0 and 5 are ignored, and so is the current
        // position. An accepted move makes on_effect_updated load the whole list again.
        const auto count = static_cast<std::int64_t>(state.library->size());
        if (e.position < 1 || e.position > count || e.position == record.position) {
            return;
        }
        api::VoiceEffectPatch patch;
        patch.position = e.position;
        send(std::move(patch));
    }
    void operator()(effect_edit::CustomValue&& e) {
        // NaN is tested first because std::clamp gives no bounded result for it. Negative values
        // become 0 and an infinite one becomes max_custom_timing. The value stays in the draft
        // until a commit.
        draft.timing_value(e.kind) =
            std::isnan(e.value) ? 0.0 : std::clamp(e.value, 0.0, max_custom_timing);
        draft.timing_dirty(e.kind) = true;
    }
    void operator()(effect_edit::Unit&& e) {
        // Only the unit changes, not the number: 5 seconds becomes 5 minutes. Unlike a typed
        // value, this is committed at once.
        draft.timing_in_minutes(e.kind) = e.minutes;
        draft.timing_dirty(e.kind) = true;
        commit_timing(e.kind);
    }
    void operator()(effect_edit::CommitTiming&& e) { commit_timing(e.kind); }
    void operator()(effect_edit::Preset&& e) {
        draft.timing_custom(e.kind) = false;
        // Presets come in milliseconds and are shown in seconds unless that exceeds
        // max_custom_timing. 90,000 ms gives 90 seconds, or 1.5 minutes if 90 is above the limit.
        double value = static_cast<double>(e.ms) / 1000.0;
        const bool minutes = value > max_custom_timing;
        if (minutes) {
            value /= 60.0;
        }
        draft.timing_in_minutes(e.kind) = minutes;
        draft.timing_value(e.kind) = value;
        // All four draft fields must be set before the commit, since commit_timing takes the
        // timing from the draft and not from the preset.
        draft.timing_dirty(e.kind) = true;
        commit_timing(e.kind);
    }
    // Switches the field to custom entry and sends nothing; a value follows only with a later
    // edit.
    void operator()(effect_edit::ChooseCustom&& e) { draft.timing_custom(e.kind) = true; }
    void operator()(effect_edit::Price&& e) {
        if (!e.sku) {
            if (record.sku) {
                api::VoiceEffectPatch patch;
                // The patch's sku is an optional inside an optional. Setting the outer one to hold
                // an empty inner one asks for the price to be removed, whereas leaving the outer
                // one empty says nothing about the price.
                patch.sku.emplace(std::nullopt);
                send(std::move(patch));
            }
            return;
        }
        // A sku that matches no known product is ignored, as is the one the effect already has.
        if (!domain::bits_product_by_sku(*e.sku) || e.sku == record.sku) {
            return;
        }
        api::VoiceEffectPatch patch;
        patch.sku.emplace(std::move(e.sku));
        send(std::move(patch));
    }

    // Handled before a field edit is formed.
    void operator()(effect_edit::ParamValue&&) {}
    // This and its two neighbours do nothing because on_edit_effect returns before visiting for
    // them; std::visit still needs an overload for each.
    void operator()(effect_edit::OptionValue&&) {}
    void operator()(effect_edit::Save&&) {}
};

}  // namespace

// Sends the open draft's parameters if they differ from what was last sent. Calling it with no
// session, no draft or a deleted effect does nothing, so it can be called before any step that
// drops the draft.
void send_draft_settings(CoreState& state, Commands& commands) {
    const SessionState* session = state.session();
    if (session == nullptr || !state.editing) {
        return;
    }
    const api::VoiceEffectDto* record = find_record(state, state.editing->id);
    if (record == nullptr) {
        return;
    }
    // The comparison is with the record as overlaid by settings already sent, not with the bare
    // record. Saving twice before the first answer arrives therefore sends one update, not two.
    std::optional<JsonValue> settings =
        state.editing->settings_patch(with_draft_settings(state.draft_settings, *record));
    if (!settings) {
        return;
    }
    const std::string id = record->id;
    // A copy is kept because the settings are moved into the patch below. on_effect_updated
    // compares answers with this copy to learn whether the server took the settings.
    state.draft_settings.insert_or_assign(id, *settings);
    PendingUpdate& pending = pending_update(state, id);
    pending.in_flight = saturating_add(pending.in_flight, std::uint32_t{1});
    // An earlier answer may have confirmed the previous settings. The flag is cleared because that
    // says nothing about the ones going out now.
    pending.confirmed = false;
    api::VoiceEffectPatch patch;
    patch.settings = std::move(settings);
    commands.push_back(cmd::Api{api_req::UpdateVoiceEffect{
        .channel_id = session->session.subject, .effect_id = id, .patch = std::move(patch)}});
}

void open_effect_editor(CoreState& state, std::string_view effect, Commands& commands) {
    const api::VoiceEffectDto* record = find_record(state, effect);
    if (record == nullptr) {
        return;
    }
    // The open draft's parameters go out before another (or a fresh) draft replaces it.
    send_draft_settings(state, commands);
    // The record is still valid after the send above, which leaves the library alone. The id is
    // copied so that the steps below do not depend on the caller's view.
    const std::string id = record->id;
    // Starting from the overlaid record keeps parameter moves that were sent but not yet answered;
    // the bare record would show the old values again.
    state.editing = EffectDraft::from_record(with_draft_settings(state.draft_settings, *record));
    remember_recent_effect(state, id);
    // Reopening the effect already in the drawer keeps its section. Another effect, or a closed
    // drawer, starts at section 0.
    if (!state.drawer || state.drawer->effect_id != id) {
        state.drawer = Drawer{.effect_id = id, .section = 0};
    }
}

void refresh_editor_draft(CoreState& state, const api::VoiceEffectDto& record) {
    // A draft of a different effect is left alone, so callers may pass each record that changed
    // without checking which one is being edited.
    if (state.editing && state.editing->id == record.id) {
        state.editing->refresh_from(record);
    }
}

void on_effect_card_action(CoreState& state, EffectCardAction action, Commands& commands) {
    std::visit(CardAction{state, commands}, std::move(action));
}

void on_drawer_action(CoreState& state, std::uint8_t action, Commands& commands) {
    // One number carries both meanings: values up to last_section choose a section, and higher
    // ones are commands. A new section must not push last_section into the command values.
    if (action <= drawer_action::last_section) {
        if (state.drawer) {
            state.drawer->section = action;
        }
        return;
    }
    switch (action) {
        case drawer_action::done:
            finish_drawer(state, commands);
            return;
        case drawer_action::open_settings:
            finish_drawer(state, commands);
            state.page = Page::Settings;
            return;
        case drawer_action::toggle_preview:
            if (state.drawer) {
                // The preview is switched off only if it is this drawer's effect. If another one
                // is being previewed, the preview moves to this one.
                const bool previewing = state.preview_effect == state.drawer->effect_id;
                set_preview_effect(
                    state, previewing ? std::nullopt : std::optional(state.drawer->effect_id),
                    commands);
            }
            return;
        case drawer_action::remove:
            if (state.drawer) {
                // Nothing is deleted yet: this only records the id, which on_confirm_remove_effect
                // picks up once the question is answered.
                state.pending_removal = state.drawer->effect_id;
            }
            return;
        default:
            return;
    }
}

void on_confirm_remove_effect(CoreState& state, std::uint8_t choice, Commands& commands) {
    // The id is taken out whatever the answer, so declining forgets it and a second confirmation
    // finds nothing to delete. Only choice 0 goes ahead.
    const std::optional<std::string> id = std::exchange(state.pending_removal, std::nullopt);
    const SessionState* session = state.session();
    if (!id || choice != 0 || session == nullptr) {
        return;
    }
    // Playback, drawer and preview are let go before the request is queued. The effect itself
    // stays in the library until on_effect_deleted receives a successful answer.
    if (state.playback.selected == id) {
        push_audio_commands(state, state.playback.stop(PlaybackReason::EffectRemoved), commands);
    }
    if (state.drawer && state.drawer->effect_id == *id) {
        // The draft's unsent parameter moves go with the effect.
        close_drawer(state, commands);
    }
    // The drawer may be closed or show another effect while this one is previewed, so the preview
    // is checked separately.
    if (state.preview_effect == id) {
        set_preview_effect(state, std::nullopt, commands);
    }
    commands.push_back(cmd::Api{
        api_req::DeleteVoiceEffect{.channel_id = session->session.subject, .effect_id = *id}});
}

void on_edit_effect(CoreState& state, EffectEdit edit, Commands& commands) {
    // Parameter edits and Save come first because they work on the settings object as a whole.
    // What remains are single fields, each sent as its own patch.
    if (const auto* param = std::get_if<effect_edit::ParamValue>(&edit)) {
        on_param_value(state, *param, commands);
        return;
    }
    if (const auto* option = std::get_if<effect_edit::OptionValue>(&edit)) {
        on_option_value(state, *option, commands);
        return;
    }
    if (std::holds_alternative<effect_edit::Save>(edit)) {
        send_draft_settings(state, commands);
        return;
    }
    const SessionState* session = state.session();
    if (session == nullptr || !state.editing || !state.library || state.library->empty()) {
        return;
    }
    // The effect may have been deleted while its draft was open. Without a record there is nothing
    // to compare the field with, so the edit is dropped.
    const api::VoiceEffectDto* record = find_record(state, state.editing->id);
    if (record == nullptr) {
        return;
    }
    std::visit(FieldEdit{state, *session, *state.editing, *record, commands}, std::move(edit));
}

}  // namespace qm::core
