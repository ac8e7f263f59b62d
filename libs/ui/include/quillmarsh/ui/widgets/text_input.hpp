#pragma once

#include <functional>
#include <optional>
#include <string>

#include <quillmarsh/ui/core/widget.hpp>

namespace qm::ui {

enum class TextInputStatus : std::uint8_t { Active, Hovered, Focused, Disabled };

struct TextInputStyle {
    Color background = Color::rgb(0xFFFFFF);
    Border border{Color::rgb(0x1A1423), 2};
    Radius radius = Radius::all(8);
    Color text = Color::rgb(0x1A1423);
    Color placeholder = Color{0x1A, 0x14, 0x23, 120};
    Color selection = Color{0x2D, 0x5B, 0xFF, 90};
    Color caret = Color::rgb(0x1A1423);

    // The runtime's own look in a theme's palette; a focused field is outlined in the focus
    // colour, a disabled one in the quiet text colour.
    static TextInputStyle standard(const Theme& theme, TextInputStatus status);
};

// A text field of one line of text: caret and selection (keyboard, mouse drag, shift-click),
// clipboard, input-method composition and commit, and masking for passwords. A wrapping field
// shows its line over as many rows as it needs (the up and down arrows move between them) and
// scrolls them to keep the caret in view; line breaks are never part of the text. The value belongs
// to the application: each edit publishes `on_input` with the new text, and the next view passes it
// back. Edits made before that view arrives build on each other, so fast typing loses nothing.
// Without `on_input` the field is disabled. This is its erased part.
class TextInputBase : public Widget {
  public:
    Lengths size() const override { return {width_, Length::shrink()}; }
    Node layout(Tree& tree, Renderer& renderer, const Limits& limits) const override;
    void draw(const Tree& tree, Renderer& renderer, const Style& style, Layout layout,
              Cursor cursor, const Rect& viewport) const override;
    StateTag state_tag() const override;
    std::any new_state() const override;
    void diff(Tree& tree) const override;
    void operate(Tree& tree, Layout layout, Renderer& renderer,
                 Operation& operation) const override;
    void on_event(Tree& tree, const Event& event, Layout layout, Cursor cursor, Renderer& renderer,
                  Shell& shell, const Rect& viewport) const override;
    Interaction mouse_interaction(const Tree& tree, Layout layout, Cursor cursor,
                                  const Rect& viewport, Renderer& renderer) const override;

    // The selection as character (grapheme) indices, start <= end; equal when it is only a
    // caret. For tests and for widgets built on the field.
    static std::pair<std::size_t, std::size_t> selection(const Tree& tree);
    static bool is_focused(const Tree& tree);
    static std::string preedit(const Tree& tree);

  protected:
    TextInputBase(std::string placeholder, std::string value)
        : placeholder_(std::move(placeholder)), value_(std::move(value)) {}

  private:
    TextSpec display_spec(const Renderer& renderer, const std::string& value,
                          const std::string& preedit, std::size_t caret, float wrap_width) const;
    float size_px(const Renderer& renderer) const {
        return size_px_.value_or(renderer.text_defaults().size_px);
    }
    Rect text_bounds(Layout layout) const;
    float line_px(const Renderer& renderer) const {
        return line_height_.to_pixels(size_px(renderer));
    }
    // Where the text's first line starts: centred in a one-row field, at the top of a wrapping
    // one.
    Point text_origin(Layout layout, const Renderer& renderer) const;
    // How far the text is moved so that a caret at `caret` (paragraph coordinates) stays in view:
    // to the left in a one-row field, up in a wrapping one.
    Vector scroll_for_caret(Point caret, Layout layout, const Renderer& renderer) const;
    // The caret as drawn (after the composition's caret while composing), in layout
    // coordinates.
    Rect caret_rect(const Tree& tree, Layout layout, Renderer& renderer) const;

  protected:
    std::string placeholder_;
    std::string value_;
    std::optional<WidgetId> id_;
    std::function<Message(std::string)> on_input_;
    std::optional<Message> on_submit_;
    bool secure_ = false;
    Font font_;
    // The renderer's default size when not set.
    std::optional<float> size_px_;
    LineHeight line_height_ = LineHeight::relative(1.3f);
    Padding padding_ = Padding::symmetric(8, 10);
    Length width_ = Length::fill();
    // None: one line plus the padding.
    std::optional<float> height_px_;
    bool wrapping_ = false;
    std::function<TextInputStyle(const Style&, TextInputStatus)> style_;
};

//     TextInput<Msg>("Channel name", state.name).id("a11y:Channel name")
//         .on_input([](std::string s) { return Msg{NameChanged{std::move(s)}}; })
//         .on_submit(Msg{Save{}})
template <typename M = Message>
class TextInput final : public TextInputBase {
  public:
    using message_type = M;

    TextInput(std::string placeholder, std::string value)
        : TextInputBase(std::move(placeholder), std::move(value)) {}

    // The lengths it asks for, beside the text size setter below.
    using TextInputBase::size;

    TextInput&& id(WidgetId id) && {
        id_ = std::move(id);
        return std::move(*this);
    }
    TextInput&& on_input(std::function<M(std::string)> f) && {
        on_input_ = [f = std::move(f)](std::string text) { return Message(f(std::move(text))); };
        return std::move(*this);
    }
    TextInput&& on_submit(M m) && {
        on_submit_ = Message(std::move(m));
        return std::move(*this);
    }
    // Shows one dot per character and keeps the text off the clipboard.
    TextInput&& secure(bool s) && {
        secure_ = s;
        return std::move(*this);
    }
    TextInput&& font(Font f) && {
        font_ = std::move(f);
        return std::move(*this);
    }
    TextInput&& size(float px) && {
        size_px_ = px;
        return std::move(*this);
    }
    TextInput&& line_height(LineHeight lh) && {
        line_height_ = lh;
        return std::move(*this);
    }
    TextInput&& padding(Padding p) && {
        padding_ = p;
        return std::move(*this);
    }
    TextInput&& width(Length w) && {
        width_ = w;
        return std::move(*this);
    }
    // The whole field's height, padding included.
    TextInput&& height(float px) && {
        height_px_ = px;
        return std::move(*this);
    }
    // Word-wraps the text at the field's width instead of scrolling it sideways.
    TextInput&& wrapping(bool w) && {
        wrapping_ = w;
        return std::move(*this);
    }
    TextInput&& style(std::function<TextInputStyle(const Style&, TextInputStatus)> s) && {
        style_ = std::move(s);
        return std::move(*this);
    }
};

}  // namespace qm::ui
