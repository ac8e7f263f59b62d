#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include <quillmarsh/api-records/voice_effect_records.hpp>
#include <quillmarsh/base/variant_index.hpp>
#include <quillmarsh/json/json_value.hpp>

// The streamer's side of the effect library: the card and stage actions, the editor drawer and
// the draft being edited.
namespace qm::core {

// A channel holds at most this many effects; Create is refused beyond.
inline constexpr std::size_t max_library_effects = 100;
// Effects the extension offers viewers at once.
inline constexpr std::size_t extension_slot_count = 9;
// The vote cooldowns the streamer can choose; SetCooldown ignores any other value.
inline constexpr std::array<std::int32_t, 6> vote_cooldown_choices_ms = {
    0, 60'000, 300'000, 600'000, 900'000, 1'800'000};
// A custom duration or cooldown is kept within 0 to 60 (seconds or minutes).
inline constexpr double max_custom_timing = 60.0;

// Whether a library effect is offered in the extension: only an explicit false takes it out.
inline bool in_extension(const api::VoiceEffectDto& effect) noexcept {
    return effect.in_extension.value_or(true);
}

namespace card_action {

// Play an effect, or (none) go back to the dry voice.
struct Activate {
    std::optional<std::string> effect_id;
    friend bool operator==(const Activate&, const Activate&) = default;
};

// Add an effect of the effect-type choice with this key.
struct Create {
    std::string key;
    friend bool operator==(const Create&, const Create&) = default;
};

struct Edit {
    std::string effect_id;
    friend bool operator==(const Edit&, const Edit&) = default;
};

struct SetVoting {
    bool enabled = false;
    friend bool operator==(const SetVoting&, const SetVoting&) = default;
};

struct SetCooldown {
    std::int32_t cooldown_ms = 0;
    friend bool operator==(const SetCooldown&, const SetCooldown&) = default;
};

struct SetInExtension {
    std::string effect_id;
    bool wanted = false;
    friend bool operator==(const SetInExtension&, const SetInExtension&) = default;
};

struct Search {
    std::string text;
    friend bool operator==(const Search&, const Search&) = default;
};

}  // namespace card_action

using EffectCardAction = std::variant<card_action::Activate, card_action::Create, card_action::Edit,
                                      card_action::SetVoting, card_action::SetCooldown,
                                      card_action::SetInExtension, card_action::Search>;

// The drawer's action bytes: 0 to 2 show that section; the rest as named. Other values are
// ignored where the message is handled.
namespace drawer_action {
inline constexpr std::uint8_t last_section = 2;
inline constexpr std::uint8_t done = 3;
inline constexpr std::uint8_t toggle_preview = 4;
inline constexpr std::uint8_t open_settings = 5;
inline constexpr std::uint8_t remove = 6;
}  // namespace drawer_action

enum class TimingKind : std::uint8_t { Duration = 0, Cooldown = 1 };

namespace effect_edit {

struct Name {
    std::string text;
    friend bool operator==(const Name&, const Name&) = default;
};

struct CommitName {
    friend bool operator==(const CommitName&, const CommitName&) = default;
};

// 1-based.
struct Position {
    std::int32_t position = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

struct CustomValue {
    double value = 0.0;
    TimingKind kind = TimingKind::Duration;
    friend bool operator==(const CustomValue&, const CustomValue&) = default;
};

struct Unit {
    TimingKind kind = TimingKind::Duration;
    bool minutes = false;
    friend bool operator==(const Unit&, const Unit&) = default;
};

struct CommitTiming {
    TimingKind kind = TimingKind::Duration;
    friend bool operator==(const CommitTiming&, const CommitTiming&) = default;
};

struct Preset {
    std::int32_t ms = 0;
    TimingKind kind = TimingKind::Duration;
    friend bool operator==(const Preset&, const Preset&) = default;
};

struct ChooseCustom {
    TimingKind kind = TimingKind::Duration;
    friend bool operator==(const ChooseCustom&, const ChooseCustom&) = default;
};

// None: free.
struct Price {
    std::optional<std::string> sku;
    friend bool operator==(const Price&, const Price&) = default;
};

// A slider value of the parameter with this index in the effect type's parameter list.
struct ParamValue {
    float value = 0.0f;
    std::uint16_t index = 0;
    friend bool operator==(const ParamValue&, const ParamValue&) = default;
};

struct OptionValue {
    std::string key;
    std::uint16_t index = 0;
    friend bool operator==(const OptionValue&, const OptionValue&) = default;
};

struct Save {
    friend bool operator==(const Save&, const Save&) = default;
};

}  // namespace effect_edit

using EffectEdit =
    std::variant<effect_edit::Name, effect_edit::CommitName, effect_edit::Position,
                 effect_edit::CustomValue, effect_edit::Unit, effect_edit::CommitTiming,
                 effect_edit::Preset, effect_edit::ChooseCustom, effect_edit::Price,
                 effect_edit::ParamValue, effect_edit::OptionValue, effect_edit::Save>;

static_assert(variant_index_v<effect_edit::Save, EffectEdit> == 11);

// The editor drawer: which effect it shows and which of its three sections.
struct Drawer {
    std::string effect_id;
    std::uint8_t section = 0;
    friend bool operator==(const Drawer&, const Drawer&) = default;
};

// What committing a duration or cooldown gives: the milliseconds, and whether they are to be sent.
struct TimingCommit {
    bool changed = false;
    std::int32_t ms = 0;
    friend bool operator==(const TimingCommit&, const TimingCommit&) = default;
};

// The effect open in the editor. Timing values are seconds, or minutes when the unit flag is set.
// Name, timing and price edits leave the draft when committed; parameter edits collect in
// `changed_keys` until they are sent as one settings object.
//
//     EffectDraft draft = EffectDraft::from_record(record);
//     draft.set_param("pitch", JsonValue(7));
//     std::optional<JsonValue> settings = draft.settings_patch(record);  // the whole object
struct EffectDraft {
    std::string id;
    std::string name;
    double duration_value = 0.0;
    bool duration_in_minutes = false;
    double cooldown_value = 0.0;
    bool cooldown_in_minutes = false;
    JsonValue settings;
    std::set<std::string, std::less<>> changed_keys;  // parameters changed since the last send
    bool custom_duration = false;
    bool custom_cooldown = false;
    bool name_dirty = false;
    bool duration_dirty = false;
    bool cooldown_dirty = false;

    static EffectDraft from_record(const api::VoiceEffectDto& record);
    // The typed name, when it was typed since the last commit and differs from the record's
    // title. The name is sent as typed, untrimmed.
    std::optional<std::string> commit_name(const api::VoiceEffectDto& record);
    // The kind's value in milliseconds, as a commit sends it and the timing picker selects it.
    std::int32_t timing_ms(TimingKind kind) const noexcept;
    // The kind's value in milliseconds; `changed` when it was edited since the last commit and
    // differs from the record's.
    TimingCommit commit_timing(TimingKind kind, const api::VoiceEffectDto& record);
    void set_param(std::string_view key, JsonValue value);
    // The whole settings object when parameters changed since the last send and the object
    // differs from the record's; the changed keys are taken in either case.
    std::optional<JsonValue> settings_patch(const api::VoiceEffectDto& record);
    // A new library arrived: what the streamer has not touched follows the record.
    void refresh_from(const api::VoiceEffectDto& record);

    // The value, unit and flags of one timing kind.
    double& timing_value(TimingKind kind) noexcept;
    bool& timing_in_minutes(TimingKind kind) noexcept;
    bool& timing_custom(TimingKind kind) noexcept;
    bool& timing_dirty(TimingKind kind) noexcept;

    friend bool operator==(const EffectDraft&, const EffectDraft&) = default;
};

// Effect updates sent and not yet answered, and whether an answer carried the draft settings.
struct PendingUpdate {
    std::uint32_t in_flight = 0;
    bool confirmed = false;
    friend bool operator==(const PendingUpdate&, const PendingUpdate&) = default;
};

}  // namespace qm::core
