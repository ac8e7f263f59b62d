#pragma once

#include <functional>
#include <optional>
#include <string>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/screens/effects/effects_message.hpp>
#include <quillmarsh/screens/main_window/view_data.hpp>
#include <quillmarsh/ui/core/renderer.hpp>
#include <quillmarsh/ui/core/widget.hpp>

// Small views several screens share: the window's one-line text field, the link-style button of
// a help link, and the streamer's picture when the core and the shell agree on which it is.
//
//     screens::text_field(screens::TextFieldSpec{.placeholder = "Search", .value = text,
//                                                .label = "Search effects", .on_input = search,
//                                                .icon = ds::Icon::Search})
//     screens::help_link_button({.label = "BlackHole (macOS)", .a11y_label = "BlackHole (macOS)",
//                                .message = screens::to_core(core::msg::OpenHelpLink{...})})
namespace qm::screens {

// `M`: the message type of the screen the field sits on.
template <typename M>
struct TextFieldSpecOf {
    std::string placeholder;
    std::string value;
    // The field's widget id is "a11y:" + label.
    std::string label;
    std::optional<M> on_submit{};
    std::function<M(std::string)> on_input;
    // A leading glyph; none for a plain field.
    std::optional<ds::Icon> icon{};
    // A password: one dot per character, and its text never goes to the clipboard.
    bool secure = false;
};
using TextFieldSpec = TextFieldSpecOf<ViewMessage>;

// Built for the main window's and the effects screens' messages.
template <typename M>
ui::ElementOf<M> text_field(TextFieldSpecOf<M> spec);

struct HelpLinkSpec {
    std::string label;
    std::string a11y_label;
    ViewMessage message;
};
ui::ElementOf<ViewMessage> help_link_button(HelpLinkSpec spec);

// The shell's decoded picture while the core holds the loaded picture of the profile's own
// address (its blanks trimmed) and the shell's picture was made from exactly that address;
// otherwise none, and the avatar shows its silhouette.
std::optional<ui::ImageHandle> profile_picture_handle(const ViewData& data,
                                                      const core::CoreState& core);

}  // namespace qm::screens
