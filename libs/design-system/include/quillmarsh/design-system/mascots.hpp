#pragma once

// The pictures that are not icons of the icon font: the 17 effect mascots (one per effect kind,
// the plain voice and the mystery slot), composed per request into an SVG document with their
// sticker card and tilt, and the line-drawn user silhouette of an avatar without a picture.
//
//     const std::string svg = ds::mascot_svg({.size = 40, .tilt = -6, .kind = 10, .sticker = true},
//                                            theme.dark);
//     ui::Svg(ui::SvgHandle::from_memory(svg)).width(40).height(40);

#include <cstdint>
#include <string>
#include <string_view>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/ui/core/drawing.hpp>

namespace qm::ds {

// Mascot kinds 0-14 are the effect kinds in the catalogue's tag order (HighPitch ... Room).
inline constexpr std::uint8_t kMysteryMascot = 15;
inline constexpr std::uint8_t kPlainVoiceMascot = 255;
inline constexpr int kMascotCount = 17;

struct MascotSpec {
    // Display size in pixels.
    float size = 48.0f;
    // Degrees; only a finite, non-zero tilt rotates.
    float tilt = 0.0f;
    std::uint8_t kind = kPlainVoiceMascot;
    // Draw the framed card behind the mascot.
    bool sticker = false;
};

// The stored document of index `kind` + 1 (so 255, the plain voice, is 0), and its sticker.
std::string_view mascot_document(std::uint8_t kind);
Rgba8 mascot_sticker_color(std::uint8_t kind);

// The SVG text of a mascot in a theme: the stored document unchanged when it has neither
// sticker nor tilt, else a new 48 x 48 document around its inner markup.
std::string mascot_svg(const MascotSpec& spec, bool dark);

// The markup between a document's opening `svg` tag and its last closing tag; a text without a
// recognisable `svg` element comes back whole.
std::string_view svg_inner(std::string_view document);

// Strokes the user silhouette (head and shoulders) around the frame's origin, for an avatar of
// `size_px` without a picture.
void draw_user_silhouette(ui::canvas::Frame& frame, float size_px, Rgba8 color);

}  // namespace qm::ds
