/*
 * Draws a bold label turned by a quarter turn and works out the box it needs. Layout measures the
 * text unturned and swaps its two sides; drawing later centres the turned text in the bounds that
 * layout gave. Measuring and painting share one font and one size, and must go on doing so or the
 * text would no longer fit its box. The painted result is held in the tree's state, so the
 * functions that name, create and read that state must agree on its type.
 */
#include <cmath>
#include <limits>

#include <quillmarsh/components/vertical_label.hpp>
#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/ui/core/renderer.hpp>

namespace qm::components {

namespace {
constexpr float kSizePx = 11.0f;
constexpr float kQuarterTurn = 1.5707964f;
constexpr ds::Rgba8 kColor = ds::rgb(0x1A1423);

ui::Font label_font() {
    return {.family = std::string(ds::kBodyFamily), .weight = ui::FontWeight::Bold};
}
}  // namespace

void VerticalLabelProgram::paint(ui::canvas::Frame& frame) const {
    const ui::Size size = frame.size();
    frame.with_save([&] {
        // The origin goes to the middle before the turn, so a box centred on the origin stays
        // centred on the canvas.
        frame.translate({size.width / 2, size.height / 2});
        frame.rotate(kQuarterTurn);
        // Turned, the canvas's height is the text's width.
        frame.fill_text(label, {-size.height / 2, -size.width / 2, size.height, size.width}, kColor,
                        label_font(), kSizePx, ui::Alignment::Center, ui::Alignment::Center);
    });
}

ui::StateTag VerticalLabelProgram::state_tag() const {
    return ui::state_tag_of<ui::canvas::KeptDrawing<std::string>>();
}
std::any VerticalLabelProgram::new_state() const {
    return ui::canvas::KeptDrawing<std::string>{};
}

// The label is drawn in one colour whatever the theme.
void VerticalLabelProgram::draw(const std::any& state, ui::Renderer& renderer, const ui::Style&,
                                const ui::Rect& bounds, ui::Cursor) const {
    // The cast throws std::bad_any_cast if the state holds another type than the one new_state
    // creates.
    std::any_cast<const ui::canvas::KeptDrawing<std::string>&>(state).draw(
        renderer, bounds, label, [&](ui::canvas::Frame& frame) { paint(frame); });
}

ui::Size vertical_label_size(const std::string& label, ui::Renderer& renderer) {
    ds::register_embedded_fonts();
    ui::Span span;
    span.text = label;
    const ui::Size text = renderer
                              .paragraph({
                                  .spans = {std::move(span)},
                                  .font = label_font(),
                                  .size_px = kSizePx,
                                  .line_height = ui::LineHeight::relative(1.2f),
                                  .max_width = std::numeric_limits<float>::infinity(),
                                  .wrapping = ui::Wrapping::None,
                              })
                              .size();
    // Rounding up and adding 2 leaves some slack: text measured at 40.3 by 13.2 gets a box 16 wide
    // and 43 high.
    return {std::ceil(text.height) + 2, std::ceil(text.width) + 2};
}

ui::StateTag VerticalLabel::state_tag() const {
    return program_.state_tag();
}
std::any VerticalLabel::new_state() const {
    return program_.new_state();
}

ui::Node VerticalLabel::layout(ui::Tree&, ui::Renderer& renderer, const ui::Limits& limits) const {
    const ui::Size size = vertical_label_size(program_.label, renderer);
    const ui::Length w = ui::Length::fixed(size.width);
    const ui::Length h = ui::Length::fixed(size.height);
    return ui::Node::leaf(limits.width(w).height(h).resolve(w, h, {}));
}

void VerticalLabel::draw(const ui::Tree& tree, ui::Renderer& renderer, const ui::Style& style,
                         ui::Layout layout, ui::Cursor cursor, const ui::Rect&) const {
    const ui::Rect bounds = layout.bounds();
    // The comparisons are negated so that a NaN side returns here too, which a plain "less than 1"
    // would let through.
    if (!(bounds.width >= 1) || !(bounds.height >= 1)) {
        return;
    }
    program_.draw(tree.state, renderer, style, bounds, cursor);
}

ui::ElementOf<ui::NoMessage> vertical_label(std::string label) {
    return VerticalLabel(std::move(label));
}

}  // namespace qm::components
