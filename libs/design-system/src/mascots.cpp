/*
 * Makes the SVG text for a mascot and strokes a simple figure of a user. A kind byte becomes one
 * index, which reads both the stored document and the sticker colour. mascot_svg returns the
 * stored document as it is when there is neither sticker nor tilt; otherwise it takes the inner
 * markup, sets it on the sticker if asked, and then turns the result as a whole inside a new root
 * element.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

#include <quillmarsh/design-system/mascots.hpp>
#include <quillmarsh/domain/effect_id.hpp>

namespace qm::ds {

// Generated from assets/mascots: the documents by index (plain voice, the fifteen effect kinds,
// mystery).
std::string_view stored_mascot_document(unsigned index) noexcept;

namespace {

// Mascot kinds are the catalogue's tag order, so a kind byte indexes both alike.
static_assert(static_cast<int>(domain::EffectId::HighPitch) == 0);
static_assert(static_cast<int>(domain::EffectId::Room) == 14);

// Ordered like the stored documents, one place after the kind: kind 0 reads entry 1 and kind 14
// reads entry 15.
constexpr std::array<std::uint32_t, kMascotCount> kStickerColors = {
    0xFFF6E5,  // plain voice
    0xFFD23F, 0xFFD6EA, 0xFFD23F, 0xFF4FA0, 0xB6F23A, 0xFF4FA0, 0x7FD6FF, 0xA98BFF,
    0xFFB3D6, 0xFFD23F, 0xFF4FA0, 0xBBA8FF, 0x7FD6FF, 0xA98BFF, 0xB6F23A,
    0xEDE4D0,  // mystery
};

unsigned document_index(std::uint8_t kind) {
    // 255 wraps to 0 (the plain voice); kinds past the mystery mascot show it too.
    return std::min<unsigned>(static_cast<std::uint8_t>(kind + 1), kMascotCount - 1);
}

// Writes red, green and blue as two digits each and leaves alpha out, so 0xFFD23F becomes
// "#FFD23F".
std::string hex_text(Rgba8 c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "#";
    for (const std::uint8_t byte : {c.r, c.g, c.b}) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// The shortest decimal text that reads back as the same float, never with an exponent.
std::string degrees_text(float degrees) {
    // Finite floats fit in fixed form: the largest has 39 digits, and the smallest, near 1e-45,
    // takes 47 characters.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, degrees, std::chars_format::fixed).ptr;
    return std::string(text, end);
}

}  // namespace

std::string_view mascot_document(std::uint8_t kind) {
    return stored_mascot_document(document_index(kind));
}

Rgba8 mascot_sticker_color(std::uint8_t kind) {
    return rgb(kStickerColors[document_index(kind)]);
}

// Takes what lies between the end of the first opening svg tag and the last closing one, so nested
// svg elements stay whole. If either tag is missing or they are out of order, the whole document
// comes back; the order check also keeps the length from wrapping below zero. The result is a view
// into the given text.
std::string_view svg_inner(std::string_view document) {
    const auto open = document.find("<svg");
    if (open == std::string_view::npos) {
        return document;
    }
    const auto open_end = document.find('>', open);
    const auto close = document.rfind("</svg>");
    if (open_end == std::string_view::npos || close == std::string_view::npos ||
        close < open_end + 1) {
        return document;
    }
    return document.substr(open_end + 1, close - (open_end + 1));
}

std::string mascot_svg(const MascotSpec& spec, bool dark) {
    const std::string_view document = mascot_document(spec.kind);
    // NaN, infinity and both zeros count as no tilt, so degrees_text gets finite numbers.
    const bool tilted = std::isfinite(spec.tilt) && spec.tilt != 0.0f;
    if (!spec.sticker && !tilted) {
        return std::string(document);
    }
    std::string body;
    if (spec.sticker) {
        // The theme matters only for the sticker; without one, light and dark give the same text.
        const Palette& p = Palette::for_theme(dark);
        const Rgba8 fill = mascot_sticker_color(spec.kind);
        body += R"svg(<rect x="5" y="5" width="40" height="40" rx="11" fill=")svg" +
                hex_text(p.ink) + R"svg("/>)svg";
        body += R"svg(<rect x="2" y="2" width="40" height="40" rx="11" fill=")svg" +
                hex_text(fill) + R"svg(" stroke=")svg" + hex_text(outline_for(p, fill)) +
                R"svg(" stroke-width="3"/>)svg";
        // The 48-unit mascot shrinks to 28.8 and runs from 7.6 to 36.4, sharing its centre, 22,
        // with the box that runs from 2 to 42.
        body += R"svg(<g transform="translate(7.6 7.6) scale(0.6)">)svg";
        body += svg_inner(document);
        body += "</g>";
    } else {
        body = svg_inner(document);
    }
    if (tilted) {
        // Transforms apply from the right: the picture shrinks to 43.2, moves by 2.4 so its centre
        // is back at 24, and then turns around that point.
        body = R"svg(<g transform="rotate()svg" + degrees_text(spec.tilt) +
               R"svg( 24 24) translate(2.4 2.4) scale(0.9)">)svg" + body + "</g>";
    }
    return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">)svg" +
           body + "</svg>";
}

// Draws around the frame's origin, so the caller has to move the origin to the wanted centre
// first. The figure runs from -9u to 9u, head and shoulders meeting at u. A size of 48 gives u =
// 1.24 and a line of 2.48; below a size of about 29 the line stays at 1.5.
void draw_user_silhouette(ui::canvas::Frame& frame, float size_px, Rgba8 color) {
    const float u = size_px * 0.62f / 24.0f;
    ui::canvas::Path head;
    head.circle({0, -4 * u}, 5 * u);
    // The upper half of a circle of radius 8u around (0, 9u), closed by its diameter.
    ui::canvas::Path shoulders;
    shoulders.move_to({8 * u, 9 * u}).arc_to({-8 * u, u, 16 * u, 16 * u}, 0.0f, 180.0f).close();
    const ui::canvas::Stroke line{.width = std::max(2 * u, 1.5f),
                                  .cap = ui::canvas::LineCap::Round,
                                  .join = ui::canvas::LineJoin::Round};
    frame.stroke(head, color, line);
    frame.stroke(shoulders, color, line);
}

}  // namespace qm::ds
