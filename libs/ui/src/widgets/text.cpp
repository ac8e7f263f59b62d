/*
 * Shapes styled spans into a paragraph, places it inside its box and reports its plain text.
 * layout does the shaping and leaves the paragraph in TextState, where draw picks it up, so a
 * layout has to come first. The paragraph is kept in the tree and shaped again only when something
 * that went into it has changed.
 */
#include <quillmarsh/ui/widgets/text.hpp>

namespace qm::ui {

namespace {

struct TextState {
    std::optional<Paragraph> paragraph;
    // What the paragraph was shaped from, so the next view's text, which is most often the
    // same, takes it without building the renderer's cache key and looking it up.
    TextSpec spec;
    // The renderer's default family at the time of shaping. It is not part of spec, so it is
    // compared separately and a changed default forces a new paragraph.
    std::string default_family;
    std::uint64_t renderer = 0;
};

// Gives the distance from the start of the space to the content: 60 in a space of 100 is moved by
// 20 for Center and 40 for End. Content larger than the space gives a negative offset and sticks
// out at the start.
float align_offset(Alignment a, float space, float size) {
    switch (a) {
        case Alignment::Start:
            return 0.0f;
        case Alignment::Center:
            return (space - size) / 2.0f;
        case Alignment::End:
            return space - size;
    }
    return 0.0f;
}

}  // namespace

Text::Text(std::string content) {
    Span span;
    span.text = std::move(content);
    spec_.spans.push_back(std::move(span));
}

Text Text::rich(std::vector<Span> spans) {
    Text t;
    t.spec_.spans = std::move(spans);
    return t;
}

StateTag Text::state_tag() const {
    return state_tag_of<TextState>();
}
std::any Text::new_state() const {
    return TextState{};
}

Node Text::layout(Tree& tree, Renderer& renderer, const Limits& limits) const {
    const Limits bounded = limits.width(width_).height(height_);
    auto& state = tree.state_as<TextState>();
    const float size_px = size_px_.value_or(renderer.text_defaults().size_px);
    const float max_width = bounded.max().width;
    const TextSpec& last = state.spec;
    // The width matters only where lines wrap.
    const bool same = state.paragraph && state.renderer == renderer.identity() &&
                      last.size_px == size_px && last.align == align_x_ &&
                      (last.max_width == max_width || spec_.wrapping == Wrapping::None) &&
                      last.spans == spec_.spans && last.font == spec_.font &&
                      last.line_height == spec_.line_height && last.wrapping == spec_.wrapping &&
                      state.default_family == renderer.text_defaults().font.family;
    if (!same) {
        // The resolved size, width and alignment go into the copy that is stored, because the next
        // layout compares against these values and not against the raw spec_.
        TextSpec spec = spec_;
        spec.size_px = size_px;
        spec.max_width = max_width;
        spec.align = align_x_;
        state.paragraph = renderer.paragraph(spec);
        state.spec = std::move(spec);
        state.default_family = renderer.text_defaults().font.family;
        state.renderer = renderer.identity();
    }
    return Node::leaf(bounded.resolve(width_, height_, state.paragraph->size()));
}

void Text::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout, Cursor,
                const Rect& viewport) const {
    const auto& state = tree.state_as<TextState>();
    // Without a layout there is no paragraph yet, and nothing is drawn.
    if (!state.paragraph) {
        return;
    }
    const Rect bounds = layout.bounds();
    const Size size = state.paragraph->size();
    const Point position{bounds.x + align_offset(align_x_, bounds.width, size.width),
                         bounds.y + align_offset(align_y_, bounds.height, size.height)};
    renderer.fill_paragraph(*state.paragraph, position, color_.value_or(style.text_color),
                            viewport.intersection(bounds));
}

void Text::operate(Tree&, Layout layout, Renderer&, Operation& operation) const {
    const WidgetId* id = id_ ? &*id_ : nullptr;
    // The usual text has one span: it is reported as it is, with nothing copied.
    if (spec_.spans.size() == 1) {
        operation.text(id, layout.bounds(), spec_.spans.front().text);
        return;
    }
    // Several spans are joined with no separator, so a reader gets the text as one continuous
    // string.
    std::string all;
    for (const auto& span : spec_.spans) {
        all += span.text;
    }
    operation.text(id, layout.bounds(), all);
}

}  // namespace qm::ui
