#pragma once

// A dialog laid over a page: the page keeps drawing but takes no input, a scrim in the ink
// colour covers it, and a card at most 560 px wide (padding included) sits in the middle of
// the window, growing with `progress`. A press on the scrim or Escape sends `on_close`; while
// the dialog is leaving neither does, and its card takes no input either.
//
//     components::modal_dialog<Msg>({.a11y_label = "Remove effect",
//                                    .on_close = Msg{CloseDialog{}},
//                                    .underlay = std::move(page),
//                                    .content = std::move(confirmation),
//                                    .progress = motion.dialog.position,
//                                    .leaving = closing})

#include <optional>
#include <string>

#include <quillmarsh/ui/core/widget.hpp>
#include <quillmarsh/ui/widgets/container.hpp>

namespace qm::components {

template <typename M>
struct ModalSpec {
    // The card's widget id is "a11y:" and this label.
    std::string a11y_label;
    // None: neither the scrim nor Escape closes the dialog.
    std::optional<M> on_close;
    ui::ElementOf<M> underlay;
    ui::ElementOf<M> content;
    // 0 hidden to 1 shown; usually a spring's position.
    float progress = 1.0f;
    bool leaving = false;
};

// The card's look for the theme: white or deep violet, a 3-px border in the stroke colour,
// corners of 22.
ui::ContainerStyle modal_card_style(bool dark);

ui::Element modal_dialog_erased(std::string a11y_label, std::optional<ui::Message> on_close,
                                ui::Element underlay, ui::Element content, float progress,
                                bool leaving);

template <typename M>
ui::ElementOf<M> modal_dialog(ModalSpec<M> spec) {
    return ui::ElementOf<M>::trusting(modal_dialog_erased(
        std::move(spec.a11y_label),
        spec.on_close ? std::optional<ui::Message>(std::move(*spec.on_close)) : std::nullopt,
        ui::Element(std::move(spec.underlay)), ui::Element(std::move(spec.content)), spec.progress,
        spec.leaving));
}

}  // namespace qm::components
