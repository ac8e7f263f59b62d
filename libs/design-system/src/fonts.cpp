/*
 * Holds the icon code points and the type scale, registers the embedded font files, and measures
 * and prints tags. Icons and text styles are looked up by enum value in fixed tables, with values
 * out of range clamped to the last entry. Measuring a tag ties the parts together: it registers
 * the fonts, applies the style's letter case and then lays the label out with the style's face.
 * The only state is the registration flag, which a mutex guards.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include <quillmarsh/base/float_text.hpp>
#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/ui/core/renderer.hpp>
#include <quillmarsh/ui/qt/fonts.hpp>
#include <quillmarsh/ui/qt/text_case.hpp>

namespace qm::ds {
namespace {

// Indexed by the value of Icon, so the order must match that enum. icon_utf8 also relies on each
// entry needing exactly three bytes in UTF-8.
constexpr std::array<char32_t, kIconCount> kIconCodePoints = {
    0xE1B4, 0xE082, 0xE30B, 0xE29A, 0xE097, 0xE087, 0xE186, 0xE13D, 0xE24A, 0xE06C, 0xE1B2, 0xE18E,
    0xE0F1, 0xE1AB, 0xE118, 0xE119, 0xE117, 0xE1DD, 0xE29C, 0xE089, 0xE345, 0xE13C, 0xE0F9, 0xE226,
    0xE084, 0xE077, 0xE07B, 0xE06F, 0xE06D, 0xE070, 0xE151, 0xE1F9, 0xE296, 0xE167, 0xE2D2,
};

using W = ui::FontWeight;
// Indexed by the value of TextStyle; a new style needs its row at the matching place.
constexpr std::array<TextFace, kTextStyleCount> kTypeScale = {{
    {kDisplayFamily, W::ExtraBold, 42},  // PageTitle
    {kDisplayFamily, W::ExtraBold, 34},  // PageTitleCompact
    {kDisplayFamily, W::ExtraBold, 24},  // Section
    {kDisplayFamily, W::ExtraBold, 16},  // ControlTitle
    {kDisplayFamily, W::ExtraBold, 17},  // CardName
    {kDisplayFamily, W::ExtraBold, 16},  // LibraryName
    {kDisplayFamily, W::ExtraBold, 30},  // BannerName
    {kDisplayFamily, W::ExtraBold, 34},  // Timer
    {kDisplayFamily, W::ExtraBold, 32},  // DrawerTitle
    {kDisplayFamily, W::ExtraBold, 13},  // RailLabel
    {kBodyFamily, W::Bold, 11},          // TypeLabel
    {kBodyFamily, W::Bold, 11},          // Eyebrow
    {kBodyFamily, W::Bold, 12},          // Meta
    {kBodyFamily, W::Medium, 12},        // Subtitle
    {kBodyFamily, W::Bold, 13},          // Tag
    {kBodyFamily, W::Bold, 11},          // Slot
}};

// A negative enum value turns into a huge std::size_t in the cast, so it ends at the last entry as
// well.
template <std::size_t N, class E>
std::size_t clamped_index(E value) {
    return std::min<std::size_t>(static_cast<std::size_t>(value), N - 1);
}

}  // namespace

bool register_embedded_fonts() {
    // A mutex rather than a once flag: before the GUI application exists registration fails
    // and must be tried again by the next caller.
    static std::mutex mutex;
    // True means that there is no point in trying again, not that all fonts loaded. After a broken
    // file the first call returns false, but later calls return true.
    static bool registered = false;
    const std::scoped_lock lock(mutex);
    if (registered) {
        return true;
    }
    // After NoApplication the flag stays false, and the next call starts over from the first file.
    for (const std::span<const std::byte> file : embedded_font_files()) {
        const auto families = ui::register_font(file);
        if (!families) {
            if (families.error() != ui::FontError::NoApplication) {
                // Our own files are unreadable only if the build broke them: say so once.
                std::fprintf(stderr, "an embedded font could not be registered: %s\n",
                             std::string(ui::to_string(families.error())).c_str());
                registered = true;
            }
            return false;
        }
    }
    registered = true;
    return true;
}

char32_t icon_code_point(Icon icon) {
    return kIconCodePoints[clamped_index<kIconCount>(icon)];
}

// Three-byte UTF-8, correct only for code points from 0x0800 to 0xFFFF: 0xE1B4 becomes the bytes
// EE 86 B4.
std::string icon_utf8(Icon icon) {
    const char32_t c = icon_code_point(icon);
    return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
}

TextFace text_face(TextStyle style) {
    return kTypeScale[clamped_index<kTextStyleCount>(style)];
}

bool is_upper_case_style(TextStyle style) {
    return style == TextStyle::TypeLabel || style == TextStyle::Eyebrow;
}

// Text has to pass through here before it is measured, as tag_size does, because capitals are
// usually wider than small letters.
std::string styled_text(std::string_view text, TextStyle style) {
    return is_upper_case_style(style) ? ui::to_upper(text) : std::string(text);
}

// The paint functions are printed as addresses, which can change from one run to the next, so the
// text is good for comparing tags within a run but not for storing. Labels are inserted without
// escaping.
std::string to_string(const Tag& tag) {
    // Every number in its shortest exact form, so two tags that differ anywhere differ here.
    const auto num = [](float v) { return shortest_text(v); };
    const auto pair = [&](float a, float b) { return "(" + num(a) + ", " + num(b) + ")"; };
    const auto address = [](const void* f) {
        char text[32];
        std::snprintf(text, sizeof text, "%p", f);
        return std::string(text);
    };
    std::string out = "Tag { label: \"" + tag.label + "\", a11y_label: \"" + tag.a11y_label + "\"";
    out += ", degrees: " + num(tag.degrees);
    out += ", paint: " + address(reinterpret_cast<const void*>(tag.paint));
    out += ", text: " + std::to_string(static_cast<int>(tag.text));
    out += ", padding: " + pair(tag.padding.x, tag.padding.y);
    out += ", radius: " + num(tag.radius) + ", outline: " + num(tag.outline);
    out += ", shadow: " +
           (tag.shadow ? "Some(" + pair(tag.shadow->x, tag.shadow->y) + ")" : std::string("None"));
    out += ", shadow_paint: " + address(reinterpret_cast<const void*>(tag.shadow_paint));
    out += ", fixed: " + (tag.fixed ? "Some(" + pair(tag.fixed->width, tag.fixed->height) + ")"
                                    : std::string("None"));
    return out + " }";
}

TagSize tag_size(const Tag& tag, ui::Renderer& renderer) {
    // A fixed size wins outright and needs neither fonts nor a renderer.
    if (tag.fixed) {
        return *tag.fixed;
    }
    // Must come before the paragraph is laid out, or the label could be measured in a substitute
    // font. The result is ignored, so measuring goes on even when registration fails.
    register_embedded_fonts();
    const TextFace face = text_face(tag.text);
    ui::Span label;
    label.text = styled_text(tag.label, tag.text);
    // Unlimited width and no wrapping give the label's natural size.
    const ui::Paragraph paragraph = renderer.paragraph({
        .spans = {std::move(label)},
        .font = face.font(),
        .size_px = face.size_px,
        .line_height = ui::LineHeight::relative(1.2f),
        .max_width = std::numeric_limits<float>::infinity(),
        .wrapping = ui::Wrapping::None,
    });
    // Padding and outline count on both sides, and the sum is rounded up to whole pixels so the
    // label is not cut. A 40.3 px wide text with padding 6 and outline 2 gives 40.3 + 16 = 56.3,
    // so 57.
    const ui::Size text = paragraph.size();
    return {std::ceil(text.width + 2.0f * (tag.padding.x + tag.outline)),
            std::ceil(text.height + 2.0f * (tag.padding.y + tag.outline))};
}

}  // namespace qm::ds
