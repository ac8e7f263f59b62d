/*
 * Checks how raw RGBA pixels become an avatar picture: wrong buffer sizes are refused, the corners
 * are rounded through the alpha channel alone, and the result draws with the paper showing at its
 * corners. The last test covers the slot that keeps the current picture, which must end up holding
 * the newest handle. Handles are told apart by their ids.
 */
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/design-system/avatar.hpp>
#include <quillmarsh/ui/widgets/image.hpp>

#include "support/offscreen.hpp"

namespace qm::ds {
namespace {

std::vector<std::uint8_t> opaque(std::uint32_t side, ui::Color c) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t i = 0; i < side * side; ++i) {
        rgba.insert(rgba.end(), {c.r, c.g, c.b, 255});
    }
    return rgba;
}

TEST(AvatarImageHandle, RefusesBuffersThatAreNotSquaresOfTheSide) {
    struct Case {
        std::uint32_t side;
        std::size_t bytes;
    };
    // In turn: a zero side with a matching empty buffer, one byte short of 400, one whole pixel
    // too many, and a side whose square, 2^62, does not fit 32 bits, with only 16 bytes behind it.
    for (const Case c : {Case{0, 0}, Case{10, 10 * 10 * 4 - 1}, Case{10, 10 * 10 * 4 + 4},
                         Case{std::uint32_t{1} << 31, 16}}) {
        EXPECT_FALSE(avatar_image_handle(c.side, std::vector<std::uint8_t>(c.bytes, 255)))
            << c.side << " " << c.bytes;
    }
}

TEST(AvatarImageHandle, MasksThePixelsIntoAHandleOfItsOwn) {
    const auto first = avatar_image_handle(10, opaque(10, ui::Color::rgb(0x2D5BFF)));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->is_rgba());
    EXPECT_EQ(first->width(), 10u);
    EXPECT_EQ(first->height(), 10u);
    ASSERT_EQ(first->bytes().size(), 400u);
    // The top row's alpha: corner, one-pixel edge, inside.
    const std::uint8_t top[10] = {0, 149, 242, 255, 255, 255, 255, 242, 149, 0};
    // The values fit a corner of radius 3 with coverage 3.5 minus the distance from its centre: at
    // x = 1 the distance is 2.915, and 0.585 * 255 gives 149.
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(first->bytes()[x * 4 + 3], top[x]) << x;
        EXPECT_EQ(first->bytes()[x * 4], 0x2D) << x;  // colour untouched
    }
    EXPECT_EQ(first->bytes()[(5 * 10 + 5) * 4 + 3], 255);

    // The pixel's own alpha of 4 survives, so the mask does not simply overwrite alpha with its
    // coverage.
    const auto second = avatar_image_handle(1, {1, 2, 3, 4});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4}));  // fully inside
    EXPECT_NE(first->id(), second->id());
}

TEST(AvatarImageHandle, DrawsWithTransparentCorners) {
    const ui::Color blue = ui::Color::rgb(0x2D5BFF);
    auto handle = avatar_image_handle(40, opaque(40, blue));
    ASSERT_TRUE(handle);
    const QImage out = test::draw_offscreen(ui::Image(*handle), {40, 40});
    EXPECT_EQ(test::pixel_at(out, 0, 0), test::kPaper);  // the cut corner shows the paper
    EXPECT_EQ(test::pixel_at(out, 39, 39), test::kPaper);
    EXPECT_EQ(test::pixel_at(out, 20, 0), blue);  // edge middle and centre stay
    EXPECT_EQ(test::pixel_at(out, 0, 20), blue);
    EXPECT_EQ(test::pixel_at(out, 20, 20), blue);
    // The pixel's centre lies 9.5 px from the arc's centre on both axes, about 13.4 px away.
    EXPECT_EQ(test::pixel_at(out, 2, 2), test::kPaper);  // beyond the 12-px corner radius
}

TEST(ReplaceImageData, TheSlotHoldsOnlyTheNewHandle) {
    std::optional<ui::ImageHandle> slot;
    const ui::ImageHandle first = replace_image_data(slot, *avatar_image_handle(1, {0, 0, 0, 255}));
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->id(), first.id());
    // Kept as a plain number to compare with once the slot has been given its second picture.
    const std::uint64_t first_id = first.id();
    const ui::ImageHandle second =
        replace_image_data(slot, *avatar_image_handle(1, {9, 9, 9, 255}));
    EXPECT_NE(second.id(), first_id);
    EXPECT_EQ(slot->id(), second.id());
    EXPECT_EQ(slot->bytes(), (std::vector<std::uint8_t>{9, 9, 9, 255}));
}

}  // namespace
}  // namespace qm::ds
