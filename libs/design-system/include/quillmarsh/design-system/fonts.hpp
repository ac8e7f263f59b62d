#pragma once

// The type scale and the embedded fonts: "DM Sans" for body text, "Bricolage Grotesque" for
// display text and "lucide" for icons, compiled into the program and registered with the text
// system once per process; the 35 icon glyphs by number; the 16 text styles; the measurement
// of a tilted sticker label.
//
//     ds::register_embedded_fonts();
//     const ds::TextFace face = ds::text_face(ds::TextStyle::CardName);
//     ui::Text("Robot").font(face.font()).size(face.size_px);
//     ui::Text(ds::icon_utf8(ds::Icon::Check)).font(ds::kIconFont).size(16);

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/ui/core/text.hpp>

namespace qm::ui {
class Renderer;
}

namespace qm::ds {

inline constexpr std::string_view kBodyFamily = "DM Sans";
inline constexpr std::string_view kDisplayFamily = "Bricolage Grotesque";
inline constexpr std::string_view kIconFamily = "lucide";

// The six font files in registration order: DM Sans Regular, Medium, Bold, Bricolage Grotesque
// SemiBold, ExtraBold, lucide. Static data for the whole process; also handed to the GUI run
// as its fonts.
std::span<const std::span<const std::byte>> embedded_font_files() noexcept;

// [GUI thread, once a Qt GUI application exists] Registers the six files with the text system
// the first time it succeeds in this process and does nothing afterwards. Called before text is
// measured or drawn by whoever comes first (the main view, `tag_size`, the icon tile). Returns
// whether the fonts are registered (false only before the GUI application exists).
bool register_embedded_fonts();

// The icon font's glyphs, by number.
enum class Icon : std::uint8_t {
    Bolt,
    Help,
    Settings,
    Sliders,
    Coins,
    Clock,
    Thermometer,
    Plus,
    Swap,
    Check,
    Close,
    Trash,
    Headphones,
    Speaker,
    Mic,
    MicOff,
    Chat,
    Palette,
    Puzzle,
    Download,
    Dot,
    Play,
    Info,
    CheckCircle,
    CloseCircle,
    AlertCircle,
    UpCircle,
    ChevronRight,
    ChevronDown,
    ChevronUp,
    Search,
    Pencil,
    Hourglass,
    Square,
    Diamond,
};
inline constexpr int kIconCount = 35;

// The Private Use Area code point of an icon (numbers past the table give the last icon's).
char32_t icon_code_point(Icon icon);
// The icon's code point as UTF-8 (three bytes), the text of an icon element.
std::string icon_utf8(Icon icon);

// The type scale.
enum class TextStyle : std::uint8_t {
    PageTitle,
    PageTitleCompact,
    Section,
    ControlTitle,
    CardName,
    LibraryName,
    BannerName,
    Timer,
    DrawerTitle,
    RailLabel,
    TypeLabel,
    Eyebrow,
    Meta,
    Subtitle,
    Tag,
    Slot,
};
inline constexpr int kTextStyleCount = 16;

// Family, weight and size of one text style.
struct TextFace {
    std::string_view family;
    ui::FontWeight weight = ui::FontWeight::Normal;
    float size_px = 0.0f;

    ui::Font font() const { return {.family = std::string(family), .weight = weight}; }
    friend bool operator==(const TextFace&, const TextFace&) = default;
};
TextFace text_face(TextStyle style);

// Styles set in capitals.
bool is_upper_case_style(TextStyle style);
// The text a style prints: in capitals (full Unicode upper-casing) for the capitals styles.
std::string styled_text(std::string_view text, TextStyle style);

struct Padding {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Padding&, const Padding&) = default;
};
struct HardShadow {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const HardShadow&, const HardShadow&) = default;
};
struct TagSize {
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const TagSize&, const TagSize&) = default;
};

// A tilted sticker label. `paint` gives the fill and the text colour for the dark flag;
// `shadow_paint` the shadow colour (the drawing's default without it).
struct TagPaint {
    Rgba8 fill;
    Rgba8 text;
    friend bool operator==(const TagPaint&, const TagPaint&) = default;
};
struct Tag {
    std::string label{};
    std::string a11y_label{};
    float degrees = 0.0f;
    TagPaint (*paint)(bool dark) = nullptr;
    TextStyle text = TextStyle::Tag;
    Padding padding{};
    float radius = 0.0f;
    float outline = 0.0f;
    std::optional<HardShadow> shadow{};
    Rgba8 (*shadow_paint)(bool dark) = nullptr;
    std::optional<TagSize> fixed{};
};

// The textual form of a tag (its name, every field and value, the functions by address): what
// a cached drawing of the tag is keyed on.
std::string to_string(const Tag& tag);

// The tag's natural size in whole pixels: `fixed` when set; otherwise its label (in capitals for
// the capitals styles) measured as one unbounded paragraph with a line height of 1.2 times the
// size, plus twice the padding and the outline on each axis, rounded up.
TagSize tag_size(const Tag& tag, ui::Renderer& renderer);

}  // namespace qm::ds
