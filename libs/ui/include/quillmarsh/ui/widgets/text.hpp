#pragma once

#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ui {

// A paragraph of text, plain (one span) or rich (several). Shaped text is kept in the
// renderer's cache and in the widget's state between layout and drawing.
//
//     Text("Hello").size(16).font({.family = "DM Sans", .weight = FontWeight::Bold})
//     Text::rich({{.text = "bold ", .font = bold}, {.text = "plain"}})
class Text final : public Widget {
  public:
    using message_type = NoMessage;

    explicit Text(std::string content);
    static Text rich(std::vector<Span> spans);

    // The renderer's default size when not set.
    Text&& size(float px) && {
        size_px_ = px;
        return std::move(*this);
    }
    Text&& line_height(LineHeight lh) && {
        spec_.line_height = lh;
        return std::move(*this);
    }
    Text&& font(Font f) && {
        spec_.font = std::move(f);
        return std::move(*this);
    }
    Text&& color(Color c) && {
        color_ = c;
        return std::move(*this);
    }
    Text&& wrapping(Wrapping w) && {
        spec_.wrapping = w;
        return std::move(*this);
    }
    Text&& width(Length w) && {
        width_ = w;
        return std::move(*this);
    }
    Text&& height(Length h) && {
        height_ = h;
        return std::move(*this);
    }
    // Aligns the text in its bounds, and each wrapped line beside the longest.
    Text&& align_x(Alignment a) && {
        align_x_ = a;
        return std::move(*this);
    }
    Text&& align_y(Alignment a) && {
        align_y_ = a;
        return std::move(*this);
    }
    Text&& id(WidgetId id) && {
        id_ = std::move(id);
        return std::move(*this);
    }

    Lengths size() const override { return {width_, height_}; }
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override;
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;
    StateTag state_tag() const override;
    std::any new_state() const override;
    void operate(Tree& tree, Layout layout, Renderer& renderer,
                 Operation& operation) const override;

  private:
    Text() = default;
    TextSpec spec_;
    std::optional<float> size_px_;
    std::optional<Color> color_;
    Length width_ = Length::shrink();
    Length height_ = Length::shrink();
    Alignment align_x_ = Alignment::Start;
    Alignment align_y_ = Alignment::Start;
    std::optional<WidgetId> id_;
};

}  // namespace qm::ui
