#pragma once

// The builders of the effects library page's sections: the heading row of a section, the grid of
// equal card columns with 224-px rows, the column count and card width for a width, and the
// options of the "Add FX" menu.
//
//     const GridGeometry grid = grid_geometry(page_width);
//     auto header = library_section_header<Msg>("Library", std::move(count_tag), std::nullopt,
//                                               "Play anytime", std::move(extras));
//     auto grid_element = card_grid<Msg>(std::move(cards), grid.columns);

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/desktop-core/effect_view_models.hpp>
#include <quillmarsh/screens/effects/pick_list.hpp>

namespace qm::screens {

inline constexpr float kCardRowHeight = 224.0f;

struct GridGeometry {
    std::size_t columns = 1;
    float card_width = 133.0f;
    friend bool operator==(const GridGeometry&, const GridGeometry&) = default;
};

// Each column takes at least 143 px (a 133-px card and a 10-px gap); a single column takes the
// whole width even below that. A width that is not a finite, non-negative number gives one
// column of 133-px cards.
GridGeometry grid_geometry(float width);

ui::Element library_section_header_erased(std::string title, ui::Element count_tag,
                                          std::optional<ui::Element> trailing,
                                          std::optional<std::string> subtitle,
                                          std::vector<ui::Element> extras);

// Title, count tag, optional trailing element and subtitle, a filling space, then the extras.
template <typename M>
ui::ElementOf<M> library_section_header(std::string title, ui::ElementOf<M> count_tag,
                                        std::optional<ui::ElementOf<M>> trailing,
                                        std::optional<std::string> subtitle,
                                        std::vector<ui::ElementOf<M>> extras) {
    std::optional<ui::Element> erased_trailing;
    if (trailing) {
        erased_trailing.emplace(std::move(*trailing));
    }
    std::vector<ui::Element> erased_extras;
    for (auto& extra : extras) {
        erased_extras.emplace_back(std::move(extra));
    }
    return ui::ElementOf<M>::trusting(library_section_header_erased(
        std::move(title), ui::Element(std::move(count_tag)), std::move(erased_trailing),
        std::move(subtitle), std::move(erased_extras)));
}

ui::Element card_grid_erased(std::vector<ui::Element> elements, std::size_t columns);

// Rows of `columns` (at least 1) equal cells 224 px high; the last row is completed with empty
// cells of the same width.
template <typename M>
ui::ElementOf<M> card_grid(std::vector<ui::ElementOf<M>> elements, std::size_t columns) {
    std::vector<ui::Element> erased;
    erased.reserve(elements.size());
    for (auto& element : elements) {
        erased.emplace_back(std::move(element));
    }
    return ui::ElementOf<M>::trusting(card_grid_erased(std::move(erased), columns));
}

// One option per offered effect type, in order: its choice id, name and description, and the
// mascot of its kind.
std::vector<PickOption<std::string>> add_effect_options(
    const std::vector<core::EffectTypeCard>& cards);

}  // namespace qm::screens
