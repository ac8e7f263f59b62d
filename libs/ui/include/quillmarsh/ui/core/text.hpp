#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/ui/core/geometry.hpp>
#include <quillmarsh/ui/core/length.hpp>

namespace qm::ui {

enum class FontWeight : std::uint16_t {
    Thin = 100,
    ExtraLight = 200,
    Light = 300,
    Normal = 400,
    Medium = 500,
    Semibold = 600,
    Bold = 700,
    ExtraBold = 800,
    Black = 900,
};

// A font by family and face. An empty family is the renderer's default family.
struct Font {
    std::string family;
    FontWeight weight = FontWeight::Normal;
    bool italic = false;
    friend bool operator==(const Font&, const Font&) = default;
};

// The font and size of text that names none. The program registers its own fonts and names
// its family here; DejaVu Sans is only the fallback of a program that does not.
struct TextDefaults {
    Font font{.family = "DejaVu Sans", .weight = FontWeight::Normal, .italic = false};
    float size_px = 14.0f;
    friend bool operator==(const TextDefaults&, const TextDefaults&) = default;
};

// Height of one line: a multiple of the font size, or absolute pixels.
struct LineHeight {
    float value = 1.3f;
    bool absolute = false;
    static LineHeight relative(float factor) { return {factor, false}; }
    static LineHeight pixels(float px) { return {px, true}; }
    float to_pixels(float font_size_px) const { return absolute ? value : value * font_size_px; }
    friend bool operator==(const LineHeight&, const LineHeight&) = default;
};

// Where lines may break: nowhere; between words only (a word longer than the line runs past
// it); anywhere, also inside a word; or between words, inside a word only when it cannot fit a
// line of its own.
enum class Wrapping : std::uint8_t { None, Word, Glyph, WordOrGlyph };

// One run of rich text; a run without a colour takes the paragraph's.
struct Span {
    std::string text;
    std::optional<Font> font;
    std::optional<float> size_px;
    std::optional<Color> color;
    bool underline = false;
    friend bool operator==(const Span&, const Span&) = default;
};

// What to shape: the runs, the default font and size, the line height and the wrap width.
struct TextSpec {
    std::vector<Span> spans;
    Font font;
    float size_px = 14.0f;
    LineHeight line_height;
    // Lines wrap at this width (when wrapping); the paragraph is never wider than the text.
    float max_width = 1e9f;
    Wrapping wrapping = Wrapping::Word;
    // Where shorter lines sit beside the longest one.
    Alignment align = Alignment::Start;
    friend bool operator==(const TextSpec&, const TextSpec&) = default;
};

// Text shaped and laid out by the renderer's text system: measures and hit-tests. Positions
// are UTF-16 indices into the concatenated spans (the text system's own unit).
class ShapedText {
  public:
    virtual ~ShapedText() = default;
    // The size the text covers (its widest line, its lines' total height).
    virtual Size size() const = 0;
    virtual std::size_t line_count() const = 0;
    // The text position nearest to `p`.
    virtual int hit_test(Point p) const = 0;
    // The x of the caret before `position` on its line, and the line's top.
    virtual Point caret(int position) const = 0;
    // The concatenated text of the spans, as shaped.
    virtual const std::string& text() const = 0;
    // Identifies what was shaped (text, fonts, sizes, widths), for comparing frames.
    virtual std::uint64_t digest() const = 0;
};

// Shaped, laid-out text, shared by the renderer's text cache.
class Paragraph {
  public:
    explicit Paragraph(std::shared_ptr<const ShapedText> shaped) : shaped_(std::move(shaped)) {}
    Size size() const { return shaped_->size(); }
    std::size_t line_count() const { return shaped_->line_count(); }
    int hit_test(Point p) const { return shaped_->hit_test(p); }
    Point caret(int position) const { return shaped_->caret(position); }
    const std::string& text() const { return shaped_->text(); }
    std::uint64_t digest() const { return shaped_->digest(); }
    const ShapedText& shaped() const { return *shaped_; }
    const std::shared_ptr<const ShapedText>& shared() const { return shaped_; }

  private:
    std::shared_ptr<const ShapedText> shaped_;
};

}  // namespace qm::ui
