/*
 * Builds the library's search box as a stack of two layers, the text input and the search glyph
 * over its left edge. The field keeps no text itself: each edit goes out as a Search action, and
 * the caller passes the text to show back in as `text`.
 */
#include "effects/search_field.hpp"

#include <string>

#include <quillmarsh/design-system/control_styles.hpp>
#include <quillmarsh/design-system/label_text.hpp>

namespace qm::screens::effects {

ui::ElementOf<EffectsMessage> search_field(std::size_t library_count, const std::string& text) {
    ui::ElementOf<EffectsMessage> input =
        ui::TextInput<EffectsMessage>("Search " + std::to_string(library_count) + " effects", text)
            .id(ds::a11y_id("Search library"))
            .font({.family = std::string(ds::kBodyFamily)})
            .size(14)
            .padding({.top = 10, .right = 10, .bottom = 10, .left = 34})
            .on_input([](std::string typed) {
                // The message carries the whole content of the field, not the typed difference, so
                // clearing the field publishes an empty text.
                return card_message(core::card_action::Search{.text = std::move(typed)});
            })
            .style([](const ui::Style& s, ui::TextInputStatus status) {
                return ds::text_field_style(ds::UiTheme{.dark = s.theme.dark}, status);
            });
    // The glyph sits inside the field's left padding.
    return ui::Stack<EffectsMessage>{}
        .push(std::move(input))
        .push(ui::Container<ui::NoMessage>(ds::icon_text({.size_px = 16, .icon = ds::Icon::Search}))
                  .height(ui::Length::fill())
                  .align_y(ui::Alignment::Center)
                  .padding({.left = 12}))
        .height(ui::Length::shrink());
}

}  // namespace qm::screens::effects
