#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include <quillmarsh/domain/param_spec.hpp>

namespace qm::domain {

// One entry of a parameter list as written in the tables: the enumerator that names its
// position, its description and the value a missing member takes.
template <class E>
struct ParamRow {
    E param;
    ParamSpec spec;
    float default_value = 0.0f;
};

// The parameter list of one effect kind, addressed by the kind's position enum E (enumerators
// 0, 1, ... in list order, underlying type std::uint16_t, the index Effect::set_param takes).
// Built by param_list(), which records whether every row named its own position; the tables
// check that with a static_assert, so a reordered table does not compile.
//
//     enum class RoomParam : std::uint16_t { Space, Mix };
//     inline constexpr auto kRoomParams = param_list<RoomParam>({
//         {RoomParam::Space, choice_param("space", "Space", kRoomSpaces), 0.0f},
//         {RoomParam::Mix, percent_param("mix", "Echo"), 0.45f},
//     });
//     static_assert(kRoomParams.rows_in_order, "every row must sit at its RoomParam's position");
//
//     constexpr RangeParam kMix = kRoomParams.range(RoomParam::Mix);  // 0..1
//     switch (static_cast<RoomParam>(index)) { case RoomParam::Mix: ... }
template <class E, std::size_t N>
struct ParamList {
    std::array<ParamSpec, N> specs{};
    std::array<float, N> defaults{};  // per entry of `specs`; a choice's value for a choice
    bool rows_in_order = false;

    static constexpr std::uint16_t index(E param) noexcept {
        return static_cast<std::uint16_t>(param);
    }
    constexpr const ParamSpec& spec(E param) const noexcept { return specs[index(param)]; }
    // The stored range of a number parameter. Asking for a choice parameter's range does not
    // compile where a constant is needed (and ends the program elsewhere).
    constexpr const RangeParam& range(E param) const {
        return std::get<RangeParam>(spec(param).kind);
    }
    constexpr float default_value(E param) const noexcept { return defaults[index(param)]; }
};

// The list of `rows`, in their order.
template <class E, std::size_t N>
constexpr ParamList<E, N> param_list(const ParamRow<E> (&rows)[N]) {
    ParamList<E, N> list;
    list.rows_in_order = true;
    for (std::size_t i = 0; i < N; ++i) {
        list.specs[i] = rows[i].spec;
        list.defaults[i] = rows[i].default_value;
        list.rows_in_order = list.rows_in_order && ParamList<E, N>::index(rows[i].param) == i;
    }
    return list;
}

// A number parameter; `negated`: the control shows the negated stored value.
constexpr ParamSpec range_param(std::string_view key, std::string_view label, RangeParam range,
                                ParamUnit unit, bool negated = false,
                                std::optional<OnlyWith> only_with = std::nullopt) {
    return ParamSpec{range, key, label, only_with, negated, false, unit};
}

// A 0..1 number shown in percent, the most common parameter shape.
constexpr ParamSpec percent_param(std::string_view key, std::string_view label,
                                  std::optional<OnlyWith> only_with = std::nullopt) {
    return range_param(key, label, {0.0f, 1.0f, 0.01f, 0.0f, 1.0f}, ParamUnit::Percent, false,
                       only_with);
}

// A choice parameter. Every choice parameter rebuilds the effect when changed.
constexpr ParamSpec choice_param(std::string_view key, std::string_view label,
                                 std::span<const ParamChoice> choices) {
    return ParamSpec{ChoiceParam{choices}, key, label, std::nullopt, false, true,
                     ParamUnit::Number};
}

}  // namespace qm::domain
