#pragma once

// An element above a one-text caption, optionally at a fixed width.
//
//     fixed_width_box<Msg>(heading, ds::label_text({.text = "Mic", .style = ...}), true, 116.0f)

#include <quillmarsh/design-system/builders.hpp>

namespace qm::screens {

template <typename M>
ui::ElementOf<M> fixed_width_box(ui::ElementOf<M> element, ui::ElementOf<ui::NoMessage> caption,
                                 bool fixed, float width) {
    ui::Column<M> column = ui::Column<M>{}.spacing(1);
    column.push(std::move(element)).push(std::move(caption));
    if (fixed) {
        return std::move(column).width(ui::Length::fixed(width));
    }
    return column;
}

}  // namespace qm::screens
