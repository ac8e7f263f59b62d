/*
 * Works out how many effect cards fit across a given width, and builds the section headers, the
 * card rows and the options for adding an effect. The column count from grid_geometry is meant for
 * card_grid_erased, which cuts a flat list of cards into rows of that many. Both use a gap of 10
 * between columns, so a change to one needs the same change in the other or the computed card
 * width no longer fits the row.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/screens/effects/library_sections.hpp>

#include "effects/view_parts.hpp"

namespace qm::screens {

namespace {
constexpr float kMinCardWidth = 133.0f;
constexpr float kGap = 10.0f;
constexpr std::size_t kMaxColumns = 1000;
}  // namespace

// A width of 600 gives floor(610 / 143) = 4 columns and cards of (600 - 30) / 4 = 142.5. The gap
// is added to the width because n cards have n - 1 gaps.
GridGeometry grid_geometry(float width) {
    if (!std::isfinite(width) || width < 0.0f) {
        return {.columns = 1, .card_width = kMinCardWidth};
    }
    // fit is capped before the cast because converting a float too large for size_t is undefined.
    // A width of 50 gives a fit of 0, raised to one column 50 wide, below the usual minimum.
    const float fit = std::floor((width + kGap) / (kMinCardWidth + kGap));
    const std::size_t columns =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::min(fit, 1.0e6f)), 1, kMaxColumns);
    const auto n = static_cast<float>(columns);
    return {.columns = columns, .card_width = (width - (n - 1.0f) * kGap) / n};
}

ui::Element library_section_header_erased(std::string title, ui::Element count_tag,
                                          std::optional<ui::Element> trailing,
                                          std::optional<std::string> subtitle,
                                          std::vector<ui::Element> extras) {
    // Built before title is moved into the label.
    const std::string a11y = "Section " + title;
    ui::Row<ui::Message> row =
        ui::Row<ui::Message>{}
            .spacing(10)
            .align(ui::Alignment::Center)
            .push(ui::Container<ui::NoMessage>(ds::label_text({.text = std::move(title),
                                                               .color_style = 0,
                                                               .color_value = 0,
                                                               .style = ds::TextStyle::Section}))
                      .id(ds::a11y_id(a11y)))
            .push(std::move(count_tag));
    if (trailing) {
        row.push(std::move(*trailing));
    }
    if (subtitle) {
        row.push(ds::label_text({.text = std::move(*subtitle),
                                 .color_style = 0,
                                 .color_value = 1,
                                 .style = ds::TextStyle::Subtitle}));
    }
    // Takes the free width, which pushes the extras to the right edge.
    row.push(effects::fill_width_space());
    for (ui::Element& extra : extras) {
        row.push(std::move(extra));
    }
    return row;
}

ui::Element card_grid_erased(std::vector<ui::Element> elements, std::size_t columns) {
    // With 0 columns the loop below would never advance.
    const std::size_t n = std::max<std::size_t>(columns, 1);
    ui::Column<ui::Message> grid = ui::Column<ui::Message>{}.spacing(14);
    for (std::size_t start = 0; start < elements.size(); start += n) {
        ui::Row<ui::Message> row =
            ui::Row<ui::Message>{}.spacing(10).height(ui::Length::fixed(kCardRowHeight));
        for (std::size_t i = start; i < start + n; ++i) {
            if (i < elements.size()) {
                row.push(ui::Container<ui::Message>(std::move(elements[i]))
                             .width(ui::Length::fill_portion(1))
                             .height(ui::Length::fixed(kCardRowHeight)));
            } else {
                // Fillers keep a short last row in step: 5 cards in 3 columns end with two cards
                // and one filler, each a third wide.
                row.push(effects::space(ui::Length::fill_portion(1), ui::Length::shrink()));
            }
        }
        grid.push(std::move(row));
    }
    return grid;
}

std::vector<PickOption<std::string>> add_effect_options(
    const std::vector<core::EffectTypeCard>& cards) {
    std::vector<PickOption<std::string>> options;
    options.reserve(cards.size());
    for (const core::EffectTypeCard& card : cards) {
        options.push_back({.value = std::string(card.key),
                           .label = std::string(card.name),
                           .detail = std::string(card.blurb),
                           .mascot = effects::mascot_kind_of(card.effect_id.as_str())});
    }
    return options;
}

}  // namespace qm::screens
