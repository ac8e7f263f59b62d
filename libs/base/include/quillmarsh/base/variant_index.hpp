#pragma once

#include <cstddef>
#include <type_traits>
#include <variant>

namespace qm {

namespace detail {

template <class T, class... Ts>
constexpr std::size_t index_in_pack() noexcept {
    constexpr bool matches[] = {std::is_same_v<T, Ts>...};
    std::size_t found = sizeof...(Ts);
    std::size_t count = 0;
    for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
        if (matches[i]) {
            found = i;
            ++count;
        }
    }
    return count == 1 ? found : sizeof...(Ts);
}

template <class T, class Variant>
struct VariantIndex;

template <class T, class... Ts>
struct VariantIndex<T, std::variant<Ts...>> {
    static constexpr std::size_t value = index_in_pack<T, Ts...>();
    static_assert(value < sizeof...(Ts), "the type is not exactly once among the alternatives");
};

}  // namespace detail

// The position of alternative T in a std::variant, at compile time. Tagged records whose tag
// numbers are fixed (stored, logged or exchanged with another part of the program) pin them with
// it, so a reordered alternative list fails to compile.
//
//     using Shape = std::variant<Circle, Square>;
//     static_assert(variant_index_v<Square, Shape> == 1);
template <class T, class Variant>
inline constexpr std::size_t variant_index_v = detail::VariantIndex<T, Variant>::value;

}  // namespace qm
