#pragma once

// A row that goes on in a further line when its children do not fit the width it is given:
// every line starts at the left, the children keep their own sizes (a filling child counts as
// shrinking) and are aligned within their line by the row's alignment. Drawing, events and
// operations are those of a row.
//
//     components::WrapRow<Msg>{}.spacing(6).align(ui::Alignment::Center).push(chip).push(menu)

#include <vector>

#include <quillmarsh/ui/widgets/flex.hpp>

namespace qm::components {

struct WrapLayout {
    float spacing = 0.0f;
    // Between lines.
    float line_spacing = 0.0f;
    ui::Padding padding{};
    ui::Length width = ui::Length::shrink();
    ui::Length height = ui::Length::shrink();
    ui::Alignment align = ui::Alignment::Start;
};

ui::Node wrap_layout(const std::vector<ui::Element>& children, ui::Tree& tree,
                     ui::Renderer& renderer, const ui::Limits& limits, const WrapLayout& settings);

template <typename M = ui::Message>
class WrapRow final : public ui::FlexBuilder<WrapRow<M>, M> {
  public:
    WrapRow() : ui::FlexBuilder<WrapRow<M>, M>(ui::Axis::Horizontal, false) {}

    WrapRow&& line_spacing(float s) && {
        line_spacing_ = s;
        return std::move(*this);
    }

    ui::Node layout(ui::Tree& tree, ui::Renderer& renderer,
                    const ui::Limits& limits) const override {
        return wrap_layout(this->children_, tree, renderer, limits,
                           {.spacing = this->spacing_,
                            .line_spacing = line_spacing_,
                            .padding = this->padding_,
                            .width = this->width_,
                            .height = this->height_,
                            .align = this->align_});
    }

  private:
    float line_spacing_ = 0.0f;
};

}  // namespace qm::components
