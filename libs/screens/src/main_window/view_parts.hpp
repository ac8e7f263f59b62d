#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/screens/main_window/view_data.hpp>
#include <quillmarsh/ui/core/widget.hpp>

// The small vocabulary every part of the main window shares: the element type, the text roles
// and the few text builders the window's texts are made with.
namespace qm::screens::detail {

using Msg = ViewMessage;
using El = ui::ElementOf<Msg>;
using Quiet = ui::ElementOf<ui::NoMessage>;

// The palette's three text colours.
enum class Role : std::uint8_t { Text = 0, Muted = 1, Subtle = 2, Inherited = 3 };

// Weights as the label builder numbers them.
inline constexpr std::uint8_t kRegular = 2;
inline constexpr std::uint8_t kMedium = 3;
inline constexpr std::uint8_t kSemiBold = 4;
inline constexpr std::uint8_t kBold = 5;
inline constexpr std::uint8_t kExtraBold = 6;

// Size steps of the label builder: display type (Bricolage Grotesque) up to 7, body type (DM Sans)
// from 8.
enum class Step : std::uint8_t {
    Display24 = 3,
    Display18 = 5,
    Display16 = 6,
    Display14 = 7,
    Body16 = 8,
    Body14 = 9,
    Body12 = 10,
    Body10 = 11,
};

// A text in a style of the type scale (line height 1.25).
Quiet styled_text(std::string text, ds::TextStyle style, std::uint8_t weight, Role role);
// A text by size step (line height 1.5 from the 18-px step down).
Quiet sized_text(std::string text, Step step, std::uint8_t weight, Role role);

// Takes the result of a builder chain out of the builder it was called on, for building in
// steps: `row = rebuilt(std::move(row).push(item));`. Assigning the chain's result straight
// back would move the builder into itself and lose its children.
template <typename T>
std::remove_cvref_t<T> rebuilt(T&& chained) {
    return std::remove_cvref_t<T>(std::move(chained));
}

// A theme as the style functions take it.
inline ds::UiTheme theme_of(const ui::Style& style) {
    return ds::UiTheme{.dark = style.theme.dark, .reduce_motion = style.theme.reduce_motion};
}

}  // namespace qm::screens::detail
