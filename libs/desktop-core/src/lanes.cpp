// The core's lane book: which library effects have an engine lane, and the commands that keep
// the engine's lanes in line with the effects in use.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include <quillmarsh/base/float_text.hpp>
#include <quillmarsh/desktop-core/library.hpp>
#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/param_spec.hpp>

#include "time_math.hpp"
#include "update_steps.hpp"

namespace qm::core {
namespace {

namespace a = domain::audio_cmd;

// Thirty seconds, counted from the first unsaved change; see update_voice_profile.
constexpr std::uint64_t voice_profile_save_delay_ms = 30'000;
constexpr std::string_view speaker_median_key = "speakerMedianHz";

// Effects of this kind count against max_async_lanes in lane_ids_needed, on top of the limit on
// lanes overall.
bool is_async_type(std::string_view type) {
    return domain::EffectId::from_id(type).kind() == domain::EffectId::Baby;
}

// The pointer leads into the given vector and is valid until that vector changes. Null means the
// id is not listed, which callers use as the test for membership.
const api::VoiceEffectDto* find_effect(const std::vector<api::VoiceEffectDto>& effects,
                                       std::string_view id) {
    const auto it = std::find_if(effects.begin(), effects.end(),
                                 [&](const api::VoiceEffectDto& e) { return e.id == id; });
    return it == effects.end() ? nullptr : &*it;
}

JsonValue settings_or_empty(const api::VoiceEffectDto& effect) {
    return effect.settings ? *effect.settings : JsonValue(JsonObject{});
}

a::SetLane set_lane_of(const api::VoiceEffectDto& effect) {
    return a::SetLane{
        .effect = effect.id, .kind = effect.type, .params = settings_or_empty(effect)};
}

// Two missing values count as equal; one missing and one present count as different.
bool values_differ(std::optional<float> before, std::optional<float> after) {
    if (before.has_value() != after.has_value()) {
        return true;
    }
    // A not-a-number never equals anything, itself included.
    return before && !(*before == *after);
}

// The lane commands for an effect that kept its id and type: one rebuild, or number updates.
void settings_changes(const api::VoiceEffectDto& before, const api::VoiceEffectDto& after,
                      std::vector<domain::AudioCommand>& out) {
    const domain::EffectId kind = domain::EffectId::from_id(after.type);
    const auto old_params = domain::EffectParams::from_json(kind, settings_or_empty(before));
    const auto new_params = domain::EffectParams::from_json(kind, settings_or_empty(after));
    const auto specs = kind.param_specs();
    for (const domain::ParamSpec& spec : specs) {
        // A structural parameter cannot be changed by a number update. The SetLane carries the
        // full new settings, so the number changes need no commands of their own and the function
        // ends here.
        if (spec.structural && values_differ(old_params.get(spec.key), new_params.get(spec.key))) {
            out.emplace_back(set_lane_of(after));
            return;
        }
    }
    // The index is the place in the full spec list, structural specs included: if the first spec
    // is structural, the second is still sent as 1. Building the index from a filtered list would
    // move the wrong parameter. The upper bound keeps it within the 16 bits of SetParam.
    for (std::size_t index = 0; index < specs.size() && index <= 0xffff; ++index) {
        const domain::ParamSpec& spec = specs[index];
        if (spec.structural || spec.range() == nullptr) {
            continue;
        }
        // A parameter with no value in the new settings sends nothing, so the engine keeps the
        // number it has.
        const auto value = new_params.get(spec.key);
        if (value && values_differ(old_params.get(spec.key), value)) {
            out.emplace_back(a::SetParam{
                .effect = after.id, .index = static_cast<std::uint16_t>(index), .value = *value});
        }
    }
}

// Null for commands other than RemoveLane. The id lives inside the command, so it must be used
// before the command is moved.
const std::string* removed_lane(const domain::AudioCommand& command) {
    const auto* remove = std::get_if<a::RemoveLane>(&command);
    return remove ? &remove->effect : nullptr;
}

}  // namespace

// Sorts pointers, not records, so the result is valid only while the given vector is unchanged.
// Effects with equal positions keep their order in the library, which keeps numbering and page
// order steady.
std::vector<const api::VoiceEffectDto*> sorted_effects(
    const std::vector<api::VoiceEffectDto>& effects) {
    std::vector<const api::VoiceEffectDto*> sorted;
    sorted.reserve(effects.size());
    for (const api::VoiceEffectDto& effect : effects) {
        sorted.push_back(&effect);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const api::VoiceEffectDto* x, const api::VoiceEffectDto* y) {
                         return x->position < y->position;
                     });
    return sorted;
}

// Works on a copy, so the library keeps the stored settings while the lane gets the draft.
api::VoiceEffectDto with_draft_settings(const std::map<std::string, JsonValue, std::less<>>& drafts,
                                        const api::VoiceEffectDto& effect) {
    api::VoiceEffectDto copy = effect;
    if (const auto it = drafts.find(effect.id); it != drafts.end()) {
        copy.settings = it->second;
    }
    return copy;
}

namespace {

// The ids of `entries` that get a lane, as views into the state and `entries`.
std::set<std::string_view, std::less<>> lane_ids_needed(
    const CoreState& state, const std::vector<api::VoiceEffectDto>& entries) {
    // Ids in order of importance; the set answers "already collected".
    std::vector<std::string_view> ranked;
    std::set<std::string_view, std::less<>> collected;
    // The first mention of an id decides its rank; later ones change nothing.
    const auto collect = [&](std::string_view id) {
        if (collected.insert(id).second) {
            ranked.push_back(id);
        }
    };
    // Views into the state, which outlives the result.
    const auto collect_if_listed = [&](const std::string* id) {
        // An id the library no longer holds is dropped here. That is also what lets the loop over
        // ranked use the result of find_effect without a null check.
        if (id != nullptr && find_effect(entries, *id) != nullptr) {
            collect(*id);
        }
    };

    // What plays or is about to be heard comes first, so the lane budget never drops it.
    const auto& playback = state.playback;
    collect_if_listed(playback.selected ? &*playback.selected : nullptr);
    collect_if_listed(playback.waiting ? &playback.waiting->effect : nullptr);
    collect_if_listed(state.preview_effect ? &*state.preview_effect : nullptr);
    collect_if_listed(state.drawer ? &state.drawer->effect_id : nullptr);
    for (const api::VoiceEffectDto& effect : entries) {
        // A missing flag counts as being in the extension. These effects are collected without
        // regard to spare_lane_target, which limits just the filling up below.
        if (effect.in_extension.value_or(true)) {
            collect(effect.id);
        }
    }
    // Recent effects, then the library in position order, fill up to the target. If the ids above
    // already reach it, neither adds anything.
    for (const std::string& id : state.recent_effects) {
        if (collected.size() >= spare_lane_target) {
            break;
        }
        if (find_effect(entries, id) != nullptr) {
            collect(id);
        }
    }
    if (collected.size() < spare_lane_target) {
        for (const api::VoiceEffectDto* effect : sorted_effects(entries)) {
            if (collected.size() >= spare_lane_target) {
                break;
            }
            collect(effect->id);
        }
    }

    std::set<std::string_view, std::less<>> admitted;
    std::size_t async_lanes = 0;
    // Ranked order decides who gets a lane when there are more candidates than max_live_lanes.
    for (const std::string_view id : ranked) {
        if (admitted.size() >= max_live_lanes) {
            break;
        }
        if (is_async_type(find_effect(entries, id)->type)) {
            // Skips this effect instead of stopping, so that effects further down which are not
            // async can still use the remaining lanes. If the async limit were 2, a third Baby
            // effect would be passed over and the next effect of another kind admitted.
            if (async_lanes >= max_async_lanes) {
                continue;
            }
            ++async_lanes;
        }
        admitted.insert(id);
    }
    return admitted;
}

}  // namespace

// Returns copies in library order, not in rank order, with the settings the lane should run. The
// open editor's settings win over a kept draft, and a draft wins over the stored settings.
std::vector<api::VoiceEffectDto> effects_needing_lanes(
    const CoreState& state, const std::vector<api::VoiceEffectDto>& entries) {
    const std::set<std::string_view, std::less<>> admitted = lane_ids_needed(state, entries);
    std::vector<api::VoiceEffectDto> result;
    for (const api::VoiceEffectDto& effect : entries) {
        if (!admitted.contains(effect.id)) {
            continue;
        }
        if (state.editing && state.editing->id == effect.id) {
            api::VoiceEffectDto edited = effect;
            edited.settings = state.editing->settings;
            result.push_back(std::move(edited));
        } else {
            result.push_back(with_draft_settings(state.draft_settings, effect));
        }
    }
    return result;
}

// Compares by id alone and puts removals ahead of new or changed lanes. A changed type gets a
// fresh SetLane under the same id, without a RemoveLane. An effect equal in both lists yields no
// command, so previous has to describe what the engine already has.
std::vector<domain::AudioCommand> lane_changes(const std::vector<api::VoiceEffectDto>& previous,
                                               const std::vector<api::VoiceEffectDto>& current) {
    std::vector<domain::AudioCommand> out;
    for (const api::VoiceEffectDto& before : previous) {
        if (find_effect(current, before.id) == nullptr) {
            out.emplace_back(a::RemoveLane{.effect = before.id});
        }
    }
    for (const api::VoiceEffectDto& after : current) {
        const api::VoiceEffectDto* before = find_effect(previous, after.id);
        if (before == nullptr || before->type != after.type) {
            out.emplace_back(set_lane_of(after));
        } else {
            settings_changes(*before, after, out);
        }
    }
    return out;
}

// Adds the speaker's median to a SetLane for a Baby effect and hands other commands back
// untouched. Just the command's own params change; the number does not enter the effect's settings
// in the library.
domain::AudioCommand with_speaker_median(domain::AudioCommand command, bool apply,
                                         float median_hz) {
    auto* set_lane = std::get_if<a::SetLane>(&command);
    if (!apply || set_lane == nullptr ||
        domain::EffectId::from_id(set_lane->kind).kind() != domain::EffectId::Baby) {
        return command;
    }
    JsonObject* params = set_lane->params.as_object();
    if (params == nullptr) {
        return command;
    }
    // The number the stored profile shows, not the float's binary expansion: 207.3f is sent as
    // 207.3.
    const std::string text = shortest_text(median_hz);
    double value = 0.0;
    const auto [end, error] = read_double(text.data(), text.data() + text.size(), value);
    // If the text cannot be read back as a finite number, the lane is sent without a median.
    if (error == std::errc{} && std::isfinite(value)) {
        params->insert_or_assign(std::string(speaker_median_key), JsonValue(value));
    }
    return command;
}

// Works in passes whose order matters: add the speaker median, clear what belongs to effects that
// left the library, bring the lane book up to date, then queue the commands. The commands are
// moved out last because the earlier passes read ids from inside them.
void apply_lane_changes(CoreState& state, std::vector<domain::AudioCommand> changes,
                        const std::vector<api::VoiceEffectDto>& library, Commands& commands) {
    bool apply = false;
    float median_hz = 0.0f;
    if (const SessionState* session = state.session()) {
        // Profiles are stored per signed-in account, so without a session or a profile the lanes
        // get no median.
        const auto profile = state.settings.voice_profiles.find(session->session.subject);
        if (profile != state.settings.voice_profiles.end()) {
            apply = true;
            median_hz = profile->second.median_f0_hz;
        }
    }
    for (domain::AudioCommand& command : changes) {
        command = with_speaker_median(std::move(command), apply, median_hz);
    }

    for (const domain::AudioCommand& command : changes) {
        const std::string* id = removed_lane(command);
        // A RemoveLane alone does not mean the effect is gone: it may just have lost its place
        // among the lanes. While it is still in the given library, its countdowns, draft and
        // pending update stay.
        if (id == nullptr || find_effect(library, *id) != nullptr) {
            continue;
        }
        // The effect left the library: nothing of it may stay behind.
        state.countdowns.remove(*id);
        state.draft_settings.erase(*id);
        if (const auto it = state.pending_updates.find(*id); it != state.pending_updates.end()) {
            state.pending_updates.erase(it);
        }
        // Playback lets go of the effect here, before its RemoveLane is queued by the last pass.
        push_audio_commands(state, state.playback.forget_effect(*id), commands);
        // A drawer open on a vanished effect would leave the editor pointing at a record that no
        // longer exists, so drawer, editor and preview close together.
        if (state.drawer && state.drawer->effect_id == *id) {
            state.drawer.reset();
            state.editing.reset();
            set_preview_effect(state, std::nullopt, commands);
        }
        // Covers a preview of the vanished effect when the drawer is closed or shows another one.
        if (state.preview_effect == *id) {
            set_preview_effect(state, std::nullopt, commands);
        }
    }

    for (const domain::AudioCommand& command : changes) {
        if (const auto* set = std::get_if<a::SetLane>(&command)) {
            // A rebuilt lane starts from a fresh entry, so the state, latency and error of the
            // earlier build do not linger until the engine reports again.
            LaneEntry entry;
            if (domain::EffectId::from_id(set->kind).is_custom()) {
                // The type is one this program has no built-in kind for. on_lane_built keeps this
                // note even when the build succeeds.
                entry.note = lane_note::UnknownType{.type = set->kind};
            }
            state.lanes.insert_or_assign(set->effect, std::move(entry));
        } else if (const std::string* id = removed_lane(command)) {
            if (const auto it = state.lanes.find(*id); it != state.lanes.end()) {
                state.lanes.erase(it);
            }
        }
    }
    for (domain::AudioCommand& command : changes) {
        push_audio(commands, std::move(command));
    }
}

void reconcile_lanes(CoreState& state, Commands& commands) {
    // This runs after every message, so the common case, where the lanes already match what is
    // in use, is settled on ids alone without copying a record.
    if (state.library) {
        const auto needed = lane_ids_needed(state, *state.library);
        // Settled means that each needed id has a lane and no library effect has a lane it does
        // not need. Settings are not compared here.
        const bool settled =
            std::all_of(needed.begin(), needed.end(),
                        [&](std::string_view id) { return state.lanes.contains(id); }) &&
            std::none_of(state.library->begin(), state.library->end(),
                         [&](const api::VoiceEffectDto& effect) {
                             return state.lanes.contains(effect.id) && !needed.contains(effect.id);
                         });
        if (settled) {
            return;
        }
    }
    // The previous list carries stored settings while the current one carries drafts. The
    // comparison can therefore yield updates for lanes that already exist, and those are filtered
    // out below.
    std::vector<api::VoiceEffectDto> previous;
    std::vector<api::VoiceEffectDto> current;
    if (state.library) {
        for (const api::VoiceEffectDto& effect : *state.library) {
            if (state.lanes.contains(effect.id)) {
                previous.push_back(effect);
            }
        }
        current = effects_needing_lanes(state, *state.library);
    }
    std::vector<domain::AudioCommand> changes = lane_changes(previous, current);
    // Only membership changes here: a lane that exists is rebuilt or retuned only when the
    // library itself is replaced.
    std::erase_if(changes, [&](const domain::AudioCommand& command) {
        // Removals stay. Of the rest, just a SetLane for an effect without a lane passes; number
        // updates and rebuilds of existing lanes are dropped.
        if (removed_lane(command) != nullptr) {
            return false;
        }
        const auto* set = std::get_if<a::SetLane>(&command);
        return set == nullptr || state.lanes.contains(set->effect);
    });
    if (changes.empty()) {
        return;
    }
    // Passing the library tells apply_lane_changes which effects still exist, so those that merely
    // lose their lane keep their drafts and countdowns.
    const std::vector<api::VoiceEffectDto> library =
        state.library.value_or(std::vector<api::VoiceEffectDto>{});
    apply_lane_changes(state, std::move(changes), library, commands);
}

void remove_every_lane(CoreState& state, Commands& commands) {
    // Every lane that exists goes, also one kept only for the drawer or the preview, which
    // sign-out closes before it gets here: judged by what is in use now, that lane would stay
    // in the engine and in the lane book.
    std::vector<api::VoiceEffectDto> with_lanes;
    if (state.library) {
        for (const api::VoiceEffectDto& effect : *state.library) {
            if (state.lanes.contains(effect.id)) {
                with_lanes.push_back(effect);
            }
        }
    }
    for (const auto& [id, entry] : state.lanes) {
        if (find_effect(with_lanes, id) == nullptr) {
            api::VoiceEffectDto orphan;
            orphan.id = id;
            with_lanes.push_back(std::move(orphan));
        }
    }
    // With an empty current list each lane becomes a RemoveLane. With an empty library each effect
    // counts as gone, so its draft, countdowns and pending update are cleared as well.
    apply_lane_changes(state, lane_changes(with_lanes, {}), {}, commands);
}

// Compares the lanes of the previous list with those the new library needs, with drafts applied.
// Unlike reconcile_lanes, this lets rebuilds and number updates of existing lanes through.
void replace_library_lanes(CoreState& state, const std::vector<api::VoiceEffectDto>& previous,
                           std::vector<api::VoiceEffectDto> library, const Now& now,
                           Commands& commands) {
    // This must come before effects_needing_lanes, which takes the edited effect's settings from
    // state.editing; otherwise the lane would be compared using the editor's old draft.
    if (state.editing) {
        if (const api::VoiceEffectDto* record = find_effect(library, state.editing->id)) {
            refresh_editor_draft(state, with_draft_settings(state.draft_settings, *record));
        }
    }
    const std::vector<api::VoiceEffectDto> current = effects_needing_lanes(state, library);
    apply_lane_changes(state, lane_changes(previous, current), library, commands);
    // The library is moved into the state after the last use of the local one, and before
    // apply_last_vote so that this sees the new effects and lanes.
    state.library = std::move(library);
    apply_last_vote(state, now, commands);
}

void on_lane_built(CoreState& state, domain::LaneBuilt built, const Now& now, Commands& commands) {
    const auto it = state.lanes.find(built.effect);
    // A report can arrive after its lane was removed; without this check it would bring the entry
    // back.
    if (it == state.lanes.end()) {
        return;
    }
    LaneEntry& entry = it->second;
    entry.state = LaneState::Ready;
    entry.latency_samples = built.latency_samples;
    entry.error.reset();
    // A build note replaces the previous one, and a build without a note clears it. The unknown
    // type note stays, because a successful build does not make the type known.
    if (!std::holds_alternative<lane_note::UnknownType>(entry.note)) {
        entry.note = built.note ? LaneNote{lane_note::BuildNote{.text = std::move(*built.note)}}
                                : LaneNote{};
    }
    // Playback hears of the lane after its entry is marked Ready, and may answer with commands,
    // which are queued here.
    push_audio_commands(state, state.playback.on_lane_built(built.effect, now.mono_ms), commands);
}

// The entry stays in the lane book as Failed. Since reconcile_lanes looks just at whether an entry
// exists, it does not ask for the same lane again after each message.
void on_lane_failed(CoreState& state, domain::LaneFailed failed, Commands& commands) {
    const auto it = state.lanes.find(failed.effect);
    if (it == state.lanes.end()) {
        return;
    }
    it->second.state = LaneState::Failed;
    it->second.error = std::move(failed.error);
    push_audio_commands(state, state.playback.on_lane_failed(failed.effect), commands);
}

// Stores the median under the signed-in account. Values that are not finite or lie outside the
// profile's limits are dropped, as are reports for an effect that is not in the library or not a
// Baby effect.
void update_voice_profile(CoreState& state, std::string_view effect, float median_hz,
                          const Now& now) {
    if (!std::isfinite(median_hz) || median_hz < domain::VoiceProfile::min_median_hz ||
        median_hz > domain::VoiceProfile::max_median_hz) {
        return;
    }
    const SessionState* session = state.session();
    const api::VoiceEffectDto* record =
        state.library ? find_effect(*state.library, effect) : nullptr;
    if (session == nullptr || record == nullptr ||
        domain::EffectId::from_id(record->type).kind() != domain::EffectId::Baby) {
        return;
    }
    domain::VoiceProfiles& profiles = state.settings.voice_profiles;
    const auto it = profiles.find(session->session.subject);
    if (it == profiles.end()) {
        profiles.emplace(session->session.subject, domain::VoiceProfile{.median_f0_hz = median_hz});
    } else {
        // Only a change of more than a semitone is kept, so a wandering estimate is not saved
        // over and over.
        const double semitones = 12.0 * std::log2(static_cast<double>(median_hz) /
                                                  static_cast<double>(it->second.median_f0_hz));
        // From 200 Hz, a new 210 Hz is about 0.84 semitones away and is ignored, while 215 Hz is
        // about 1.25 away and is kept. The negated test also returns when the result is not a
        // number.
        if (!(std::fabs(semitones) > 1.0)) {
            return;
        }
        it->second.median_f0_hz = median_hz;
    }
    // A save already planned keeps its time. Moving it with each change could put the save off
    // again and again.
    if (!state.settings_save_at) {
        state.settings_save_at = later(now.mono_ms, voice_profile_save_delay_ms);
    }
}

void on_lane_report(CoreState& state, domain::LaneReport report, const Now& now,
                    Commands& commands) {
    namespace r = domain::lane_report;
    Playback& playback = state.playback;
    std::visit(
        [&](auto&& event) {
            using E = std::decay_t<decltype(event)>;
            // Playback just takes note of this; no commands come back to be queued.
            if constexpr (std::is_same_v<E, r::LaneMissing>) {
                playback.on_lane_missing(event.effect, event.token);
            } else if constexpr (std::is_same_v<E, r::EngineActiveLane>) {
                // Playback does not see the lane book, so it is told whether the selected effect's
                // lane is Ready. No selection, a missing entry and a lane still building or failed
                // all count as not ready.
                bool selected_ready = false;
                if (playback.selected) {
                    const auto it = state.lanes.find(*playback.selected);
                    selected_ready =
                        it != state.lanes.end() && it->second.state == LaneState::Ready;
                }
                push_audio_commands(state,
                                    playback.on_engine_status(event.effect, event.token,
                                                              selected_ready, now.mono_ms),
                                    commands);
            } else if constexpr (std::is_same_v<E, r::EngineRestarted>) {
                push_audio_commands(state, playback.on_engine_restarted(now.mono_ms), commands);
            } else if constexpr (std::is_same_v<E, r::LaneStatus>) {
                // A status for a lane that is no longer in the book is dropped.
                if (const auto it = state.lanes.find(event.effect); it != state.lanes.end()) {
                    it->second.worker = event.status;
                }
            } else if constexpr (std::is_same_v<E, r::SpeakerMedian>) {
                update_voice_profile(state, event.effect, event.median_hz, now);
            }
            // ActiveLaneChanged: what plays is the controller's; the report only confirms it.
        },
        std::move(report));
}

}  // namespace qm::core
