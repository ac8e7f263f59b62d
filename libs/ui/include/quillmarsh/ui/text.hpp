#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/ui/geometry.hpp>
#include <quillmarsh/ui/length.hpp>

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

struct Font {
    std::string family = "DejaVu Sans";
    FontWeight weight = FontWeight::Normal;
    bool italic = false;
    friend bool operator==(const Font&, const Font&) = default;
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

enum class Wrapping : std::uint8_t { None, Word };

// One run of rich text; a run without a colour takes the paragraph's.
struct Span {
    std::string text;
    std::optional<Font> font;
    std::optional<float> size_px;
    std::optional<Color> color;
    bool underline = false;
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
};

class ParagraphImpl;

// Shaped, laid-out text, shared by the text cache. Measures, hit-tests and draws.
class Paragraph {
  public:
    explicit Paragraph(std::shared_ptr<const ParagraphImpl> impl) : impl_(std::move(impl)) {}
    // The size the text covers (its widest line, its lines' total height).
    Size size() const;
    std::size_t line_count() const;
    // The text position (UTF-16 index into the concatenated spans) nearest to `p`.
    int hit_test(Point p) const;
    // The x of the caret before the UTF-16 index `position` on its line, and the line's top.
    Point caret(int position) const;
    const ParagraphImpl& impl() const { return *impl_; }

  private:
    std::shared_ptr<const ParagraphImpl> impl_;
};

}  // namespace qm::ui
