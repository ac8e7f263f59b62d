// The effect editor's draft: what the streamer typed, and what of it differs from the record.
#include <cmath>
#include <limits>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/desktop-core/effect_editing.hpp>
#include <quillmarsh/desktop-core/effect_view_models.hpp>

namespace qm::core {
namespace {

constexpr double seconds_per_minute = 60.0;

std::int32_t record_ms(TimingKind kind, const api::VoiceEffectDto& record) noexcept {
    return kind == TimingKind::Duration ? record.duration_ms : record.cooldown_ms;
}

// Stored milliseconds as the picker shows them: seconds up to a minute, minutes above.
void set_from_ms(EffectDraft& draft, TimingKind kind, std::int32_t ms) noexcept {
    double value = static_cast<double>(ms) / 1000.0;
    // The limit itself stays in seconds: 60'000 ms shows as 60 seconds, 90'000 ms as 1.5 minutes.
    const bool minutes = value > seconds_per_minute;
    if (minutes) {
        value /= seconds_per_minute;
    }
    draft.timing_value(kind) = value;
    draft.timing_in_minutes(kind) = minutes;
}

// The picker's value in milliseconds. A value beyond the 32-bit range (a mistyped minute count
// cannot produce one, the range is clamped) becomes the largest.
std::int32_t to_ms(double value, bool minutes) noexcept {
    const double scaled = value * (minutes ? 60'000.0 : 1000.0);
    // NaN counts as 0. Rounding goes to 64 bits so that the range check below can see the excess:
    // 40'000 minutes are 2'400'000'000 ms and become 2'147'483'647.
    const auto ms = round_to<std::int64_t>(std::isnan(scaled) ? 0.0 : scaled);
    if (ms < std::numeric_limits<std::int32_t>::min() ||
        ms > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(ms);
}

}  // namespace

// These four return references, so that code working on either timing can read and write the
// matching field through its kind.
double& EffectDraft::timing_value(TimingKind kind) noexcept {
    return kind == TimingKind::Duration ? duration_value : cooldown_value;
}
bool& EffectDraft::timing_in_minutes(TimingKind kind) noexcept {
    return kind == TimingKind::Duration ? duration_in_minutes : cooldown_in_minutes;
}
bool& EffectDraft::timing_custom(TimingKind kind) noexcept {
    return kind == TimingKind::Duration ? custom_duration : custom_cooldown;
}
bool& EffectDraft::timing_dirty(TimingKind kind) noexcept {
    return kind == TimingKind::Duration ? duration_dirty : cooldown_dirty;
}

EffectDraft EffectDraft::from_record(const api::VoiceEffectDto& record) {
    EffectDraft draft;
    draft.id = record.id;
    draft.name = record.title;
    set_from_ms(draft, TimingKind::Duration, record.duration_ms);
    set_from_ms(draft, TimingKind::Cooldown, record.cooldown_ms);
    draft.settings = effect_settings_json(record);
    return draft;
}

// Returns the name to send, or nullopt if there is nothing to send. The mark is cleared even when
// the name equals the record's, and from then on refresh_from takes over the record's title again.
std::optional<std::string> EffectDraft::commit_name(const api::VoiceEffectDto& record) {
    if (!name_dirty) {
        return std::nullopt;
    }
    name_dirty = false;
    if (name == record.title) {
        return std::nullopt;
    }
    return name;
}

std::int32_t EffectDraft::timing_ms(TimingKind kind) const noexcept {
    return kind == TimingKind::Duration ? to_ms(duration_value, duration_in_minutes)
                                        : to_ms(cooldown_value, cooldown_in_minutes);
}

TimingCommit EffectDraft::commit_timing(TimingKind kind, const api::VoiceEffectDto& record) {
    // The mark is cleared whatever the outcome. A value typed over and back, such as 25 seconds on
    // a record of 25'000 ms, gives `changed` false, with `ms` still filled in.
    const bool was_dirty = std::exchange(timing_dirty(kind), false);
    const std::int32_t ms = timing_ms(kind);
    return TimingCommit{.changed = was_dirty && ms != record_ms(kind, record), .ms = ms};
}

void EffectDraft::set_param(std::string_view key, JsonValue value) {
    // Settings of another JSON type are replaced by an empty object, without which as_object()
    // below would have nothing to point to.
    if (!settings.is_object()) {
        settings = JsonObject{};
    }
    settings.as_object()->insert_or_assign(std::string(key), std::move(value));
    changed_keys.emplace(key);
}

std::optional<JsonValue> EffectDraft::settings_patch(const api::VoiceEffectDto& record) {
    // The set of changed keys is emptied first, so the next call sends only if set_param ran in
    // between. A parameter moved away and back leaves the settings equal to the record's and gives
    // nullopt. Otherwise the result is the complete settings, not just the changed keys.
    const auto changed = std::exchange(changed_keys, {});
    if (changed.empty() || settings == effect_settings_json(record)) {
        return std::nullopt;
    }
    return settings;
}

void EffectDraft::refresh_from(const api::VoiceEffectDto& record) {
    if (!name_dirty) {
        name = record.title;
    }
    JsonValue fresh = effect_settings_json(record);
    // Parameters moved since the last send stay as the streamer set them.
    if (JsonObject* target = fresh.as_object(); target != nullptr && settings.is_object()) {
        const JsonObject& mine = *settings.as_object();
        for (const std::string& key : changed_keys) {
            if (const auto it = mine.find(key); it != mine.end()) {
                target->insert_or_assign(key, it->second);
            } else if (const auto gone = target->find(key); gone != target->end()) {
                target->erase(gone);
            }
        }
    }
    // `mine` points into the old settings, so they may be replaced only after the loop.
    settings = std::move(fresh);
    for (const TimingKind kind : {TimingKind::Duration, TimingKind::Cooldown}) {
        // Comparing in milliseconds keeps the unit the streamer chose: 1 minute on a record of
        // 60'000 ms stays 1 minute, where set_from_ms would turn it into 60 seconds.
        if (!timing_dirty(kind) &&
            record_ms(kind, record) != to_ms(timing_value(kind), timing_in_minutes(kind))) {
            set_from_ms(*this, kind, record_ms(kind, record));
        }
    }
}

}  // namespace qm::core
