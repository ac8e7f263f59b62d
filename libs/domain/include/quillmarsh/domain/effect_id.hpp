#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::domain {

struct ParamSpec;
struct EffectInfo;

// The kind of a voice effect: one of the fifteen known kinds, or a custom id kept as its text.
// The id text is what every stored record, engine lane and effect factory uses.
class EffectId {
  public:
    // Tag order: the order of every per-kind table and switch.
    enum class Kind : std::uint8_t {
        HighPitch,
        LowPitch,
        Tremolo,
        Censor,
        Intergalactic,
        Crunch,
        Wobble,
        Vintage,
        Baby,
        Giant,
        Robot,
        Radio,
        Underwater,
        PitchSnap,
        Room,
        Custom,
    };
    using enum Kind;

    // The known kinds in lookup order (censor before tremolo, unlike the tag order).
    static constexpr std::array<Kind, 15> ALL = {
        HighPitch, LowPitch, Censor, Tremolo, Intergalactic, Crunch,    Wobble, Vintage,
        Baby,      Giant,    Robot,  Radio,   Underwater,    PitchSnap, Room,
    };

    // A known kind; `Custom` gives a custom id with empty text.
    EffectId(Kind kind = Custom) noexcept : kind_(kind) {}
    static EffectId custom(std::string text) noexcept;

    // The known kind whose id text equals `id` byte for byte, otherwise a custom id holding it.
    static EffectId from_id(std::string_view id);

    Kind kind() const noexcept { return kind_; }
    bool is_custom() const noexcept { return kind_ == Custom; }

    // The id text; a custom id's own text.
    std::string_view as_str() const noexcept;
    // Catalogue texts shown on screen; empty for a custom id.
    std::string_view display_name() const noexcept;
    std::string_view blurb() const noexcept;

    // The ordered parameter list of the kind; empty for a custom id.
    std::span<const ParamSpec> param_specs() const noexcept;
    // The catalogue record of the seven kinds Baby to Room; null for the others.
    const EffectInfo* info() const noexcept;

    friend bool operator==(const EffectId&, const EffectId&) = default;

  private:
    Kind kind_;
    std::string custom_;  // empty unless kind_ is Custom
};

// A stored voice effect as far as its name goes: the streamer's title and its kind.
struct NamedEffect {
    std::string_view title;
    const EffectId& effect;
};

// The name of a stored effect: its title when set, else the kind's display name, else the custom
// id text. No effect at all reads "Dry Mic".
std::string effect_display_name(std::optional<NamedEffect> effect);

}  // namespace qm::domain
