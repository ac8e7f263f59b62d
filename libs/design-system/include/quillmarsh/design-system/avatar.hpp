#pragma once

// The profile avatar as the GUI draws it: a square RGBA picture cut to a rounded square (corner
// radius 0.3 of the side, base's `rounded_square_mask`) and wrapped in an image handle, and the
// views' slot that holds the current one.
//
//     auto handle = ds::avatar_image_handle(160, std::move(pixels));
//     if (handle) ds::replace_image_data(shell.profile_picture, std::move(*handle));

#include <cstdint>
#include <optional>
#include <vector>

#include <quillmarsh/ui/core/renderer.hpp>

namespace qm::ds {

// `rgba` is side x side pixels of 4 bytes (red, green, blue, straight alpha), rows from top to
// bottom. Masks it and wraps it in a handle with a new id, `side` wide and high; none (and the
// buffer freed) when the side is 0 or at least 2^31 or the buffer is not side x side x 4 bytes.
// Apply it to an unmasked picture: masking twice darkens the one-pixel edge again.
// [any thread]
std::optional<ui::ImageHandle> avatar_image_handle(std::uint32_t side,
                                                   std::vector<std::uint8_t> rgba);

// Puts `next` in the slot, releasing the handle it held, and returns the new one.
ui::ImageHandle replace_image_data(std::optional<ui::ImageHandle>& slot, ui::ImageHandle next);

}  // namespace qm::ds
