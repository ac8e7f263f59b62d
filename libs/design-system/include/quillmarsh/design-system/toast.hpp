#pragma once

// The toast: one bold line with a status icon on a slightly tilted bright sticker with a hard
// shadow, an optional action button and dismiss button, dismissing itself after its delay.
// It keeps no state; the only running state is the wait of its `AfterDelay`, keyed by
// SipHash-1-3 of its label and text so the same toast rebuilt keeps counting and another one
// starts again. An inert toast is shown but takes no input and never dismisses itself.
//
//     ds::toast<Msg>({.text = "Couldn't save your settings", .a11y_label = "Settings toast",
//                     .dismiss = Msg{DismissToast{}}, .delay = std::chrono::seconds(5),
//                     .tone = 2})

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ds {

template <typename M>
struct ToastAction {
    std::string label;
    M message;
};

template <typename M>
struct ToastSpec {
    std::string text;
    // Names the dismiss button ("Dismiss " + label) and the toast ("a11y:" + label).
    std::string a11y_label;
    std::optional<ToastAction<M>> action{};
    // Published by the dismiss button and when the delay has passed; none = neither exists.
    std::optional<M> dismiss{};
    std::chrono::nanoseconds delay{};
    // Entrance and exit scale; 1 = none.
    float scale = 1.0f;
    bool inert = false;
    // 0-5: sticker colour and default icon.
    std::uint8_t tone = 0;
    // 255 = the tone's default.
    std::uint8_t icon = 255;
};

// The auto-dismiss key: SipHash-1-3, zero key, over label, 0xFF, text, 0xFF.
std::uint64_t toast_key(std::string_view a11y_label, std::string_view text);
// The status glyph of a tone: the i in a circle, the cross in a circle (2), the check mark (4),
// the exclamation mark (5).
Icon toast_default_icon(std::uint8_t tone);

struct ErasedToastAction {
    std::string label;
    ui::Message message;
};
ui::Element toast_erased(std::string text, std::string a11y_label,
                         std::optional<ErasedToastAction> action,
                         std::optional<ui::Message> dismiss, std::chrono::nanoseconds delay,
                         float scale, bool inert, std::uint8_t tone, std::uint8_t icon);

template <typename M>
ui::ElementOf<M> toast(ToastSpec<M> spec) {
    std::optional<ErasedToastAction> action;
    if (spec.action) {
        action = ErasedToastAction{std::move(spec.action->label),
                                   ui::Message(std::move(spec.action->message))};
    }
    return ui::ElementOf<M>::trusting(toast_erased(
        std::move(spec.text), std::move(spec.a11y_label), std::move(action),
        spec.dismiss ? std::optional<ui::Message>(std::move(*spec.dismiss)) : std::nullopt,
        spec.delay, spec.scale, spec.inert, spec.tone, spec.icon));
}

}  // namespace qm::ds
