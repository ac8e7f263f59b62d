#pragma once

// The streamer's avatar: a tilted rounded square (corner radius 0.3 of its side) in the style
// of the stickers: an optional ink hard shadow, a solid fill, the profile picture (already
// masked by `ds::avatar_image_handle`) or, without one, the drawn user silhouette, and an
// optional outline over both. `size` is the outlined square's side.
//
//     components::avatar({.image = profile_picture,
//                         .a11y_label = "Your avatar",
//                         .colors = avatar_colors,
//                         .shadow = ds::HardShadow{3, 3},
//                         .size = 40,
//                         .degrees = -4,
//                         .outline = 2})

#include <cstdint>
#include <optional>
#include <string>

#include <quillmarsh/design-system/colors.hpp>
#include <quillmarsh/design-system/fonts.hpp>
#include <quillmarsh/ui/core/renderer.hpp>
#include <quillmarsh/ui/core/widget.hpp>
#include <quillmarsh/ui/widgets/canvas.hpp>

namespace qm::components {

struct AvatarColors {
    ds::Rgba8 fill;
    ds::Rgba8 silhouette;
    friend bool operator==(const AvatarColors&, const AvatarColors&) = default;
};

struct AvatarProgram final : ui::canvas::Program {
    // None while no picture is known: the silhouette is drawn instead.
    std::optional<ui::ImageHandle> image{};
    // The element's widget id is "a11y:" + this.
    std::string a11y_label{};
    // The fill and the silhouette colour for the dark flag; none: the surface and the muted
    // text colour of the theme.
    AvatarColors (*colors)(bool dark) = nullptr;
    std::optional<ds::HardShadow> shadow{};
    float size = 0.0f;
    // Clockwise positive.
    float degrees = 0.0f;
    // 0: no outline.
    float outline = 0.0f;

    void paint(ui::canvas::Frame& frame, bool dark) const;
    ui::StateTag state_tag() const override;
    std::any new_state() const override;
    void draw(const std::any& state, ui::Renderer& renderer, const ui::Style& style,
              const ui::Rect& bounds, ui::Cursor cursor) const override;
};

// What an avatar's drawing follows: it is recorded again when any of it changes.
struct AvatarLook {
    bool dark = false;
    std::optional<std::uint64_t> image;
    AvatarColors (*colors)(bool dark) = nullptr;
    std::optional<ds::HardShadow> shadow;
    float size = 0.0f;
    float degrees = 0.0f;
    float outline = 0.0f;
    friend bool operator==(const AvatarLook&, const AvatarLook&) = default;
};

// The canvas size: the turned square plus the shadow's offset on each axis.
ui::Size avatar_canvas_size(const AvatarProgram& program);

// The avatar's canvas, sized by `avatar_canvas_size`, in a container with the widget id.
ui::ElementOf<ui::NoMessage> avatar(AvatarProgram program);

}  // namespace qm::components
