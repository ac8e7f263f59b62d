/*
 * Edits a line of text, plain or masked, that may wrap over several rows. TextInputState holds the
 * caret, the selection, the input method's composition and the value as edited since the last
 * view, while value_ comes with the view and is not written here. on_event turns presses,
 * composition events and keys into caret moves or into replace_selection, which stores the new
 * value in edited and publishes it; diff drops edited when the next view arrives. draw, caret_rect
 * and on_event prefer edited to value_, shape it through display_spec and derive the scroll from
 * the caret, so they must agree on where each character stands.
 */
#include <algorithm>
#include <cmath>

#include <quillmarsh/ui/core/graphemes.hpp>
#include <quillmarsh/ui/widgets/text_input.hpp>

namespace qm::ui {

namespace {

// The drawn form of a masked character: one bullet, one UTF-16 unit.
constexpr std::string_view kMask = "\xE2\x80\xA2";

// Lives in the tree and outlasts the single views. Its indices count characters of the edited
// value if there is one, otherwise of the widget's value_, so they have to be clamped whenever
// that text may have become shorter.
struct TextInputState final : Focusable {
    bool focused = false;
    // Caret and selection anchor as character (grapheme) indices.
    std::size_t caret = 0;
    // The fixed end of the selection; the caret is the moving end and may lie on either side. An
    // anchor equal to the caret counts as no selection.
    std::optional<std::size_t> anchor;
    // The unfinished composition. It is drawn at the caret but is not part of the value until the
    // input method commits it.
    std::string preedit;
    // Where the input method puts the caret inside the composition (bytes), if it does.
    std::optional<std::size_t> preedit_caret;
    bool dragging = false;
    // The hover state as of the last event, so that a redraw is requested only when it changes.
    bool hovered = false;
    // Held modifiers, for shift-clicks.
    Modifiers modifiers;
    // The value after edits the application has not answered with a new view yet.
    std::optional<std::string> edited;

    bool is_focused() const override { return focused; }
    void focus() override { focused = true; }
    // Keeps the caret and the unanswered edits, but drops the selection, the composition and a
    // running drag.
    void unfocus() override {
        focused = false;
        anchor.reset();
        preedit.clear();
        preedit_caret.reset();
        dragging = false;
    }
    // UTF-16 units of the composition before the caret.
    std::size_t preedit_units_before_caret() const {
        const std::string_view shown(preedit);
        // With no caret from the input method the whole composition counts. The inner min keeps an
        // offset beyond its end from reaching past the string.
        return static_cast<std::size_t>(utf16_length(
            shown.substr(0, std::min(preedit_caret.value_or(shown.size()), shown.size()))));
    }
    bool has_selection() const { return anchor && *anchor != caret; }
    // Returns the ends in text order, whichever way the selection was made; without a selection
    // both are the caret, so replacing this range is a plain insertion.
    std::pair<std::size_t, std::size_t> range() const {
        if (!has_selection()) {
            return {caret, caret};
        }
        return {std::min(*anchor, caret), std::max(*anchor, caret)};
    }
};

// Overwrites text before it is dropped (masked fields hold passwords).
void wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

// Skips spaces first and then the word before them: in "ab cd " index 6 goes to 5 and then to 3,
// the start of "cd". Stops at 0.
std::size_t word_left(const Graphemes& g, std::size_t i) {
    while (i > 0 && g.is_space(i - 1)) {
        --i;
    }
    while (i > 0 && !g.is_space(i - 1)) {
        --i;
    }
    return i;
}

// The mirror of word_left, which ends behind a word and not at the start of the next: in "ab cd"
// index 2 goes to 3 and then to 5.
std::size_t word_right(const Graphemes& g, std::size_t i) {
    while (i < g.count() && g.is_space(i)) {
        ++i;
    }
    while (i < g.count() && !g.is_space(i)) {
        ++i;
    }
    return i;
}

// One line only: line breaks typed, pasted or committed become nothing.
std::string single_line(std::string text) {
    // Text around a break is joined without a space: "a\r\nb" becomes "ab".
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
    return text;
}

// Refuses empty text and text with a control byte, such as a key may carry for Tab or Escape. The
// cast to unsigned matters: where char is signed, the bytes of non-ASCII UTF-8 are negative and
// would fall below 0x20.
bool is_printable(const std::string& text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

}  // namespace

TextInputStyle TextInputStyle::standard(const Theme& theme, TextInputStatus status) {
    const Palette& p = theme.palette;
    TextInputStyle look{.background = p.surface,
                        .border = Border{p.border, 2},
                        .radius = Radius::all(8),
                        .text = p.text,
                        .placeholder = p.muted_text,
                        .selection = Color{p.focus.r, p.focus.g, p.focus.b, 90},
                        .caret = p.text};
    // Hovered and Active get no case of their own and share the base look.
    if (status == TextInputStatus::Focused) {
        look.border.color = p.focus;
    } else if (status == TextInputStatus::Disabled) {
        look.border.color = p.muted_text;
        look.text = p.muted_text;
    }
    return look;
}

StateTag TextInputBase::state_tag() const {
    return state_tag_of<TextInputState>();
}

// A new field starts with the caret behind its last character.
std::any TextInputBase::new_state() const {
    TextInputState state;
    state.caret = Graphemes(value_).count();
    return state;
}

void TextInputBase::diff(Tree& tree) const {
    auto& state = tree.state_as<TextInputState>();
    // The new view carries the application's answer to the edits.
    if (state.edited) {
        // The edited text may be a password, so it is overwritten before the string goes.
        wipe(*state.edited);
        state.edited.reset();
    }
    // The application may have answered with a shorter value: if "hello" came back as "he", a
    // caret at 5 moves to 2.
    const std::size_t count = Graphemes(value_).count();
    state.caret = std::min(state.caret, count);
    if (state.anchor) {
        state.anchor = std::min(*state.anchor, count);
    }
    // A field that has lost its input handler must not keep the focus or a half-finished
    // composition.
    if (!on_input_) {
        state.unfocus();
    }
    tree.children.clear();
}

std::pair<std::size_t, std::size_t> TextInputBase::selection(const Tree& tree) {
    return tree.state_as<TextInputState>().range();
}
bool TextInputBase::is_focused(const Tree& tree) {
    return tree.state_as<TextInputState>().focused;
}
std::string TextInputBase::preedit(const Tree& tree) {
    return tree.state_as<TextInputState>().preedit;
}

// Builds the text as it is shown: masked if needed, with the composition inserted at the caret.
// With an empty preedit the caret has no effect on the result, which is why some callers pass 0.
// wrap_width counts only when wrapping is on.
TextSpec TextInputBase::display_spec(const Renderer& renderer, const std::string& value,
                                     const std::string& preedit, std::size_t caret,
                                     float wrap_width) const {
    const Graphemes g(value);
    std::string shown;
    if (secure_) {
        shown.reserve(g.count() * kMask.size());
        for (std::size_t i = 0; i < g.count(); ++i) {
            shown += kMask;
        }
    } else {
        shown = value;
    }
    // A byte offset into shown, not into value. A bullet takes three bytes, so in a masked field a
    // caret at 2 splits at byte 6, whatever the real characters measure.
    const std::size_t split = std::min(
        shown.size(), secure_ ? std::min(caret, g.count()) * kMask.size() : g.byte_offset(caret));
    TextSpec spec;
    spec.font = font_;
    spec.size_px = size_px(renderer);
    spec.line_height = line_height_;
    spec.wrapping = wrapping_ ? Wrapping::Word : Wrapping::None;
    if (wrapping_) {
        spec.max_width = wrap_width;
    }
    if (preedit.empty()) {
        spec.spans.push_back(Span{std::move(shown), {}, {}, {}, false});
    } else {
        // The composition stands in a span of its own between the two halves, which lets it be
        // styled apart from the value.
        spec.spans.push_back(Span{shown.substr(0, split), {}, {}, {}, false});
        spec.spans.push_back(Span{preedit, {}, {}, {}, true});
        spec.spans.push_back(Span{shown.substr(split), {}, {}, {}, false});
    }
    return spec;
}

// The box inside the padding, with sizes held at zero when the padding is larger than the field.
Rect TextInputBase::text_bounds(Layout layout) const {
    const Rect b = layout.bounds();
    return {b.x + padding_.left, b.y + padding_.top,
            std::max(0.0f, b.width - padding_.horizontal()),
            std::max(0.0f, b.height - padding_.vertical())};
}

Node TextInputBase::layout(Tree& tree, Renderer& renderer, const Limits& limits) const {
    const auto& state = tree.state_as<TextInputState>();
    float intrinsic = 0.0f;
    // Other widths need no shaping here. The huge wrap width keeps the text on one row, and the
    // extra 1 matches the one in scroll_for_caret: with a text of 80 in a box of 81, a caret at
    // the end gives 80 - 81 + 1 = 0 and nothing scrolls.
    if (width_.is_shrink()) {
        // As wide as its text on one row.
        intrinsic =
            renderer.paragraph(display_spec(renderer, state.edited.value_or(value_), {}, 0, 1e9f))
                .size()
                .width +
            1;
    }
    const Limits bounded = limits.width(width_);
    // One row plus padding unless a height was set; wrapped rows beyond that are reached by
    // scrolling.
    const float height = height_px_.value_or(line_px(renderer) + padding_.vertical());
    return Node::leaf(
        bounded.resolve(width_, Length::shrink(), {intrinsic + padding_.horizontal(), height}));
}

// Wrapped text starts at the top of the box, while a single row is centred: a line of 20 in a box
// of 30 starts 5 down.
Point TextInputBase::text_origin(Layout layout, const Renderer& renderer) const {
    const Rect text = text_bounds(layout);
    if (wrapping_) {
        return {text.x, text.y};
    }
    return {text.x, text.y + (text.height - line_px(renderer)) / 2};
}

// Computes the smallest scroll that keeps the caret in view, along one axis only. A single row
// with the caret at 250 in a box 200 wide scrolls by 51; wrapped text with the caret's row at 60,
// a line of 20 and a box 50 high scrolls by 30. Nothing is stored, so the scroll follows from the
// caret each time.
Vector TextInputBase::scroll_for_caret(Point caret, Layout layout, const Renderer& renderer) const {
    const Rect text = text_bounds(layout);
    if (wrapping_) {
        return {0.0f, std::max(0.0f, caret.y + line_px(renderer) - text.height)};
    }
    return {std::max(0.0f, caret.x - text.width + 1.0f), 0.0f};
}

void TextInputBase::draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
                         Cursor cursor, const Rect& viewport) const {
    const auto& state = tree.state_as<TextInputState>();
    const Rect bounds = layout.bounds();
    // Disabled comes before focus and hover, so a field without a handler looks disabled whatever
    // its state.
    const TextInputStatus status = !on_input_               ? TextInputStatus::Disabled
                                   : state.focused          ? TextInputStatus::Focused
                                   : cursor.is_over(bounds) ? TextInputStatus::Hovered
                                                            : TextInputStatus::Active;
    const TextInputStyle look =
        style_ ? style_(style, status) : TextInputStyle::standard(style.theme, status);
    renderer.fill_quad(Quad{bounds, look.radius, look.border, {}}, look.background);

    // Edits show at once, before the application has answered with a new view.
    const std::string& value = state.edited ? *state.edited : value_;
    const Rect text = text_bounds(layout);
    const float line = line_px(renderer);
    const Point origin = text_origin(layout, renderer);
    const Graphemes g(value);
    const Paragraph paragraph = renderer.paragraph(
        display_spec(renderer, value, state.preedit, state.caret, text_bounds(layout).width));
    // Turns a character index into a point in the paragraph. A masked character is one UTF-16
    // unit, so there the index is the offset already; plain text needs the conversion, as one
    // character may take several units.
    auto point_of = [&](std::size_t index, std::size_t extra_units) {
        const int pos = (secure_ ? static_cast<int>(index) : g.utf16_offset(index)) +
                        static_cast<int>(extra_units);
        return paragraph.caret(pos);
    };
    const Point caret = point_of(state.caret, state.preedit_units_before_caret());
    // Without focus the text is shown from its start, wherever the caret was left.
    const Vector scroll =
        state.focused ? scroll_for_caret(caret, layout, renderer) : Vector{0.0f, 0.0f};
    // The paragraph's own coordinates on the window.
    const Point at{origin.x - scroll.x, origin.y - scroll.y};
    // One unit wider than the text box: a caret scrolled to the right edge stands at width - 1 and
    // is 1.5 wide, so it reaches half a unit past the box.
    const Rect clip = viewport.intersection(text.expanded(1));

    renderer.with_clip(clip, [&] {
        if (value.empty() && state.preedit.empty()) {
            // The placeholder is a hint, not a secret: shown as text even in a masked field.
            TextSpec hint_spec;
            hint_spec.font = font_;
            hint_spec.size_px = size_px(renderer);
            hint_spec.line_height = line_height_;
            hint_spec.wrapping = wrapping_ ? Wrapping::Word : Wrapping::None;
            hint_spec.max_width = wrapping_ ? text.width : 1e9f;
            hint_spec.spans.push_back(Span{placeholder_, {}, {}, {}, false});
            const Paragraph hint = renderer.paragraph(hint_spec);
            renderer.fill_paragraph(hint, origin, look.placeholder, clip);
        } else {
            if (state.focused && state.has_selection()) {
                const auto [from, to] = state.range();
                const Point p0 = point_of(from, 0);
                const Point p1 = point_of(to, 0);
                // Takes paragraph coordinates and moves them to the window with the scroll
                // applied.
                auto mark = [&](float x0, float x1, float y, float height) {
                    renderer.fill_quad(Quad{Rect{at.x + x0, at.y + y, x1 - x0, height}, {}, {}, {}},
                                       look.selection);
                };
                // Both ends on one row need a single rectangle.
                if (p1.y <= p0.y) {
                    mark(p0.x, p1.x, p0.y, line);
                } else {
                    // From the start to the end of its row, the rows between, the last row up
                    // to the end.
                    mark(p0.x, text.width, p0.y, line);
                    // On neighbouring rows this has no height: with rows at 0 and 20 and a line of
                    // 20 it is 20 - 0 - 20 = 0.
                    mark(0.0f, text.width, p0.y + line, p1.y - p0.y - line);
                    mark(0.0f, p1.x, p1.y, line);
                }
            }
            renderer.fill_paragraph(paragraph, at, look.text, clip);
        }
        // Stands outside the branches above so that an empty field shows its caret over the
        // placeholder too. A selection replaces the caret.
        if (state.focused && !state.has_selection()) {
            renderer.fill_quad(Quad{Rect{at.x + caret.x, at.y + caret.y, 1.5f, line}, {}, {}, {}},
                               look.caret);
        }
    });
}

// Repeats the caret computation of draw and returns the result in window coordinates. A change to
// the shaping, the scroll or the origin there has to be made here as well, or the reported caret
// parts from the drawn one.
Rect TextInputBase::caret_rect(const Tree& tree, Layout layout, Renderer& renderer) const {
    const auto& state = tree.state_as<TextInputState>();
    const std::string& value = state.edited ? *state.edited : value_;
    const Graphemes g(value);
    const Paragraph paragraph = renderer.paragraph(
        display_spec(renderer, value, state.preedit, state.caret, text_bounds(layout).width));
    const int position = (secure_ ? static_cast<int>(state.caret) : g.utf16_offset(state.caret)) +
                         static_cast<int>(state.preedit_units_before_caret());
    const Point caret = paragraph.caret(position);
    const Vector scroll =
        state.focused ? scroll_for_caret(caret, layout, renderer) : Vector{0.0f, 0.0f};
    const Point origin = text_origin(layout, renderer);
    return {origin.x + caret.x - scroll.x, origin.y + caret.y - scroll.y, 1.5f, line_px(renderer)};
}

void TextInputBase::operate(Tree& tree, Layout layout, Renderer& renderer,
                            Operation& operation) const {
    const WidgetId* id = id_ ? &*id_ : nullptr;
    auto& state = tree.state_as<TextInputState>();
    // The pointers lead into this widget and its tree state and are null for a disabled field.
    const ControlReport report{.role = AccessibleRole::TextField,
                               .enabled = static_cast<bool>(on_input_),
                               .text = state.edited ? *state.edited : value_,
                               .secure = secure_,
                               .focus = on_input_ ? &state : nullptr,
                               .edit = on_input_ ? &on_input_ : nullptr};
    // A disabled field takes no focus: it is only found by its id.
    if (!on_input_) {
        operation.container(id, layout.bounds());
        operation.control(report, id, layout.bounds());
        return;
    }
    operation.text_input(state, id, layout.bounds());
    operation.control(report, id, layout.bounds());
    if (state.focused) {
        operation.input_caret(id, caret_rect(tree, layout, renderer));
    }
}

// The order of the steps matters: hover and modifiers are tracked for every event, then disabled
// fields and captured events leave, then presses are handled, and what follows needs the focus.
// Caret moves go through move_caret or set the state directly; changes of the text go through
// replace_selection.
void TextInputBase::on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor,
                             Renderer& renderer, Shell& shell, const Rect&) const {
    auto& state = tree.state_as<TextInputState>();
    const Rect bounds = layout.bounds();
    const bool over = cursor.is_over(bounds);
    if (over != state.hovered) {
        state.hovered = over;
        shell.request_redraw();
    }
    if (const auto* changed = keyboard_event<keyboard::ModifiersChanged>(event)) {
        // Recorded before the early returns, so that a later shift-click finds the right state
        // even if the keys changed while the field had no focus.
        state.modifiers = changed->modifiers;
    }
    if (!on_input_ || shell.is_event_captured()) {
        return;
    }
    // A copy, so the text g was built from stays unchanged when replace_selection overwrites
    // state.edited.
    const std::string current = state.edited.value_or(value_);
    const Graphemes g(current);
    state.caret = std::min(state.caret, g.count());

    // Shaped without the composition, unlike in draw, so that positions in it correspond directly
    // to characters of the value.
    const Paragraph shaped =
        renderer.paragraph(display_spec(renderer, current, {}, 0, text_bounds(layout).width));
    // Turns a position in the shaped text back into a character index. In a masked field the two
    // are equal, and the clamp keeps results outside the text within 0 and the count.
    auto index_of_position = [&](int pos) {
        return secure_
                   ? std::min<std::size_t>(static_cast<std::size_t>(std::max(pos, 0)), g.count())
                   : g.index_at_utf16(pos);
    };
    // Where a character index stands in the shaped text.
    auto point_of = [&](std::size_t index) {
        return shaped.caret(secure_ ? static_cast<int>(index) : g.utf16_offset(index));
    };
    // The character index under a window position.
    auto index_at = [&](Point p) {
        // The same scroll as in draw, so a press hits the character seen under it.
        const Vector scroll = state.focused
                                  ? scroll_for_caret(point_of(state.caret), layout, renderer)
                                  : Vector{0.0f, 0.0f};
        const Point origin = text_origin(layout, renderer);
        // On a single row the height of the press is ignored: anywhere in the padding counts as on
        // the line.
        const float y = wrapping_ ? p.y - origin.y + scroll.y : 0.0f;
        return index_of_position(shaped.hit_test({p.x - origin.x + scroll.x, y}));
    };
    // The character index one row above (`rows` < 0) or below the caret, at the caret's x; the
    // start or the end of the text past the first or the last row.
    auto index_by_rows = [&](int rows) -> std::size_t {
        const Point caret = point_of(state.caret);
        const float line = line_px(renderer);
        const float y = caret.y + static_cast<float>(rows) * line;
        if (y < 0.0f) {
            return 0;
        }
        if (y >= static_cast<float>(shaped.line_count()) * line) {
            return g.count();
        }
        // Aims at the middle of the target row, away from the borders between rows. With a line of
        // 20 and the caret's row at 20, one row down gives y = 40 and tests at 50 if there are
        // three rows; with only two, 40 reaches the limit and the caret goes to the end.
        return index_of_position(shaped.hit_test({caret.x, y + line / 2}));
    };
    // Replaces the selection (or inserts at the caret) and publishes the new value.
    auto replace_selection = [&](const std::string& text) {
        const auto [from, to] = state.range();
        std::string value;
        value.reserve(current.size() + text.size());
        value.append(g.slice(0, from)).append(text).append(g.slice(to, g.count()));
        // Counts characters, not bytes: replacing 1..3 of "abcd" with "xyz" gives "axyzd" and a
        // caret at 4.
        state.caret = from + Graphemes(text).count();
        state.anchor.reset();
        if (state.edited && secure_) {
            wipe(*state.edited);
        }
        // Stored before the move below empties value. Further keys arriving before the next view
        // build on this text and not on the old value_.
        state.edited = value;
        shell.publish(on_input_(std::move(value)));
        shell.request_redraw();
    };
    auto move_caret = [&](std::size_t to, bool extend) {
        if (extend) {
            // The first extending move fixes the anchor at the old caret; later ones leave it
            // there and move only the caret.
            if (!state.anchor) {
                state.anchor = state.caret;
            }
        } else {
            state.anchor.reset();
        }
        state.caret = to;
        shell.request_redraw();
    };

    const bool press = is_left_press(event) || touch_event<touch::FingerPressed>(event) != nullptr;
    if (press) {
        // A press elsewhere takes the focus away but is not captured, so the widget under it can
        // still use it.
        if (!over) {
            if (state.focused) {
                state.unfocus();
                shell.request_redraw();
            }
            return;
        }
        // Has to run before focus and caret change, since index_at takes its scroll from them and
        // must match what is on the screen at the press.
        const std::size_t index = index_at(*cursor.position());
        // A shift-click extends the selection of a focused field.
        if (state.focused && state.modifiers.shift) {
            state.anchor = state.anchor.value_or(state.caret);
        } else {
            // Anchor and caret start equal, which is no selection; a drag then moves the caret
            // away from the anchor.
            state.anchor = index;
        }
        state.focused = true;
        state.caret = index;
        state.dragging = true;
        shell.capture_event();
        shell.request_redraw();
        return;
    }
    if (!state.focused) {
        return;
    }
    // A drag goes on outside the field, as over is not asked. The release leaves the anchor in
    // place, so the selection remains.
    if (state.dragging) {
        if (mouse_event<mouse::CursorMoved>(event) || touch_event<touch::FingerMoved>(event)) {
            if (cursor.position()) {
                state.caret = index_at(*cursor.position());
                shell.request_redraw();
            }
            return;
        }
        if (is_left_release(event) || touch_event<touch::FingerLifted>(event) ||
            touch_event<touch::FingerLost>(event)) {
            state.dragging = false;
            return;
        }
    }

    if (const auto* ime = std::get_if<ime::Event>(&event)) {
        if (const auto* pre = std::get_if<ime::Preedit>(ime)) {
            // Each preedit event replaces the whole composition; the value is untouched and
            // nothing is published.
            state.preedit = single_line(pre->text);
            state.preedit_caret = pre->cursor_byte;
            shell.request_redraw();
            shell.capture_event();
        } else if (const auto* commit = std::get_if<ime::Commit>(ime)) {
            // The composition is cleared first, as the committed text now takes its place in the
            // value.
            state.preedit.clear();
            state.preedit_caret.reset();
            replace_selection(single_line(commit->text));
            shell.capture_event();
        } else if (std::holds_alternative<ime::Closed>(*ime)) {
            state.preedit.clear();
            state.preedit_caret.reset();
            shell.request_redraw();
        }
        return;
    }

    const auto* key = keyboard_event<keyboard::KeyPressed>(event);
    if (key == nullptr) {
        return;
    }
    const Modifiers mods = key->modifiers;
    const auto [from, to] = state.range();
    bool handled = true;
    // Compares one-byte keys in lower case, so "C" with Shift or Caps Lock matches too; the
    // argument itself must be lower case.
    auto is_shortcut = [&](const char* c) {
        const auto* s = std::get_if<std::string>(&key->key);
        return mods.command() && s != nullptr && s->size() == 1 &&
               std::tolower(static_cast<unsigned char>((*s)[0])) == c[0];
    };
    if (is_shortcut("a")) {
        state.anchor = 0;
        state.caret = g.count();
        shell.request_redraw();
    } else if (is_shortcut("c") || is_shortcut("x")) {
        // A masked field never gives its text away.
        if (!secure_ && state.has_selection()) {
            shell.clipboard().write(std::string(g.slice(from, to)));
            if (is_shortcut("x")) {
                replace_selection({});
            }
        }
    } else if (is_shortcut("v")) {
        // With nothing to read from the clipboard the value stays, yet the key still counts as
        // handled.
        if (auto pasted = shell.clipboard().read()) {
            replace_selection(single_line(std::move(*pasted)));
        }
    } else if (is_named(key->key, NamedKey::Backspace)) {
        if (state.has_selection()) {
            replace_selection({});
        } else if (state.caret > 0) {
            // Deletes by selecting first: the anchor goes to the other end and replace_selection
            // removes the range. In "foo bar" with the caret at 7, the command key puts the anchor
            // at 4 and leaves "foo ".
            state.anchor = mods.command() ? word_left(g, state.caret) : state.caret - 1;
            replace_selection({});
        }
    } else if (is_named(key->key, NamedKey::Delete)) {
        if (state.has_selection()) {
            replace_selection({});
        } else if (state.caret < g.count()) {
            // As with Backspace, but the range runs forward from the caret, which therefore keeps
            // its index.
            state.anchor = mods.command() ? word_right(g, state.caret) : state.caret + 1;
            replace_selection({});
        }
    } else if (is_named(key->key, NamedKey::ArrowLeft)) {
        // Without Shift an arrow key closes the selection at its end on that side instead of
        // moving on by a character.
        if (state.has_selection() && !mods.shift) {
            move_caret(from, false);
        } else {
            move_caret(mods.command() ? word_left(g, state.caret)
                                      : (state.caret > 0 ? state.caret - 1 : 0),
                       mods.shift);
        }
    } else if (is_named(key->key, NamedKey::ArrowRight)) {
        if (state.has_selection() && !mods.shift) {
            move_caret(to, false);
        } else {
            move_caret(
                mods.command() ? word_right(g, state.caret) : std::min(state.caret + 1, g.count()),
                mods.shift);
        }
    } else if (wrapping_ &&
               (is_named(key->key, NamedKey::ArrowUp) || is_named(key->key, NamedKey::ArrowDown))) {
        // Reached only when wrapping; on a single row these keys are not treated as caret moves.
        move_caret(index_by_rows(is_named(key->key, NamedKey::ArrowUp) ? -1 : 1), mods.shift);
    } else if (is_named(key->key, NamedKey::Home)) {
        // Home and End go to the ends of the whole text, not of the wrapped row.
        move_caret(0, mods.shift);
    } else if (is_named(key->key, NamedKey::End)) {
        move_caret(g.count(), mods.shift);
    } else if (is_named(key->key, NamedKey::Enter)) {
        if (on_submit_) {
            shell.publish(*on_submit_);
        } else {
            // Without a submit message Enter is left uncaptured for others to use.
            handled = false;
        }
    } else if (!mods.command() && is_printable(key->text)) {
        // Reached without the command key only, so an unknown shortcut does not type its letter.
        replace_selection(key->text);
    } else {
        handled = false;
    }
    // Keys the field has no use for stay uncaptured.
    if (handled) {
        shell.capture_event();
    }
}

Interaction TextInputBase::mouse_interaction(const Tree&, Layout layout, Cursor cursor, const Rect&,
                                             Renderer&) const {
    if (!cursor.is_over(layout.bounds())) {
        return Interaction::None;
    }
    return on_input_ ? Interaction::Text : Interaction::NotAllowed;
}

}  // namespace qm::ui
