#include <cstdint>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/base/rounded_square_mask.hpp>

namespace qm {
namespace {

std::vector<std::uint8_t> opaque(std::uint32_t side) {
    return std::vector<std::uint8_t>(std::size_t{side} * side * 4, 255);
}

std::uint8_t alpha(const std::vector<std::uint8_t>& rgba, std::uint32_t side, std::uint32_t x,
                   std::uint32_t y) {
    return rgba[(std::size_t{y} * side + x) * 4 + 3];
}

TEST(RoundedSquareMask, RefusesBuffersThatAreNotSquaresOfTheSide) {
    std::vector<std::uint8_t> pixels = opaque(20);
    EXPECT_FALSE(rounded_square_mask(0, std::span<std::uint8_t>()));
    EXPECT_FALSE(rounded_square_mask(19, pixels));
    EXPECT_FALSE(rounded_square_mask(21, pixels));
    EXPECT_FALSE(rounded_square_mask(std::uint32_t{1} << 31, pixels));
    std::vector<std::uint8_t> short_one(20 * 20 * 4 - 1, 255);
    EXPECT_FALSE(rounded_square_mask(20, short_one));
    EXPECT_EQ(pixels, opaque(20));  // nothing changed by a refusal
    EXPECT_TRUE(rounded_square_mask(20, pixels));
}

TEST(RoundedSquareMask, CutsTheCornersOverOnePixelAndLeavesTheColour) {
    std::vector<std::uint8_t> pixels = opaque(10);
    ASSERT_TRUE(rounded_square_mask(10, pixels));
    // The top row, symmetric about the middle: corner, one-pixel edge, inside.
    const std::uint8_t top[10] = {0, 149, 242, 255, 255, 255, 255, 242, 149, 0};
    for (std::uint32_t x = 0; x < 10; ++x) {
        EXPECT_EQ(alpha(pixels, 10, x, 0), top[x]) << x;
        EXPECT_EQ(alpha(pixels, 10, 0, x), top[x]) << x;  // the left column likewise
        EXPECT_EQ(alpha(pixels, 10, x, 9), top[x]) << x;
    }
    EXPECT_EQ(alpha(pixels, 10, 1, 1), 255);  // diagonally next to the corner
    EXPECT_EQ(alpha(pixels, 10, 5, 5), 255);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        EXPECT_EQ(pixels[i] & pixels[i + 1] & pixels[i + 2], 255) << i;
    }

    // A half-transparent picture keeps its alpha scaled, not replaced.
    std::vector<std::uint8_t> half(10 * 10 * 4, 128);
    ASSERT_TRUE(rounded_square_mask(10, half));
    EXPECT_EQ(alpha(half, 10, 1, 0), 75);  // 128 x 149.05 / 255, rounded
    EXPECT_EQ(alpha(half, 10, 5, 5), 128);

    // One pixel lies wholly inside its own outline.
    std::vector<std::uint8_t> single = {10, 20, 30, 77};
    ASSERT_TRUE(rounded_square_mask(1, single));
    EXPECT_EQ(single, (std::vector<std::uint8_t>{10, 20, 30, 77}));
}

}  // namespace
}  // namespace qm
