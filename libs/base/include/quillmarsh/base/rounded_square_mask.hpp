#pragma once

// The rounded-square mask of a square RGBA picture (the profile avatar's rounded corners): the
// one copy shared by the picture decoding and the GUI's image handles.
//
//     std::vector<std::uint8_t> rgba = decoded_square(160);
//     if (qm::rounded_square_mask(160, rgba)) show(160, std::move(rgba));

#include <cstdint>
#include <span>

namespace qm {

// Multiplies every pixel's alpha by its coverage of a square of `side` pixels whose corners are
// rounded with a radius of 0.3 x side, with a one-pixel linear edge (a signed-distance test in
// single precision); red, green and blue stay. Pixels are 4 bytes (red, green, blue, straight
// alpha), rows from top to bottom. False, with nothing changed, when side is 0 or at least 2^31,
// or `rgba` is not side x side x 4 bytes. [any thread]
bool rounded_square_mask(std::uint32_t side, std::span<std::uint8_t> rgba);

}  // namespace qm
