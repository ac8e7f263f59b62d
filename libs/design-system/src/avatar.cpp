/*
 * Cuts square RGBA pixels to a rounded square and wraps them in an image handle, or gives nothing
 * when the mask refuses the input.
 */
#include <quillmarsh/base/rounded_square_mask.hpp>
#include <quillmarsh/design-system/avatar.hpp>

namespace qm::ds {

std::optional<ui::ImageHandle> avatar_image_handle(std::uint32_t side,
                                                   std::vector<std::uint8_t> rgba) {
    if (!rounded_square_mask(side, rgba)) {
        return std::nullopt;
    }
    return ui::ImageHandle::from_rgba(side, side, std::move(rgba));
}

ui::ImageHandle replace_image_data(std::optional<ui::ImageHandle>& slot, ui::ImageHandle next) {
    // The slot keeps its own handle.
    slot = std::move(next);
    return *slot;
}

}  // namespace qm::ds
