#pragma once

// The picture fixtures' pixels as the tests expect them, and an avatar made from them the plain
// way: every output pixel a double-precision sum over the whole source, then the corner mask.
// Independent of the library's resampler (no tap windows, no separable passes, no floats).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace qm::twitch::testing {

inline std::string read_fixture(const std::string& name) {
    std::ifstream file(std::string(QM_TWITCH_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Bytes as escaped text, for failure messages.
inline std::string describe_bytes(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) {
            text += static_cast<char>(c);
        } else {
            static constexpr char hex[] = "0123456789abcdef";
            text += {'\\', 'x', hex[c >> 4], hex[c & 15]};
        }
    }
    return text;
}

struct SourceImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return rgba.data() + (std::size_t{y} * width + x) * 4;
    }
};

// make_fixtures.py's pattern: gradients in red and green, a 7 by 5 checkerboard in blue, a
// diagonal ramp in alpha.
inline std::array<std::uint8_t, 4> pattern(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                           std::uint32_t h) {
    return {static_cast<std::uint8_t>(x * 255 / std::max(w - 1, 1u)),
            static_cast<std::uint8_t>(y * 255 / std::max(h - 1, 1u)),
            static_cast<std::uint8_t>((x / 7 + y / 5) % 2 ? 230 : 25),
            static_cast<std::uint8_t>(255 - (x * 3 + y * 5) % 200)};
}

// make_fixtures.py's palette picture: twelve colours in 9 by 13 blocks, colour 0 transparent.
inline std::array<std::uint8_t, 4> palette_pixel(std::uint32_t x, std::uint32_t y) {
    static constexpr std::uint8_t colours[12][3] = {{0, 0, 0},     {255, 0, 0},    {0, 160, 0},
                                                    {0, 0, 255},   {255, 255, 0},  {0, 255, 255},
                                                    {255, 0, 255}, {128, 64, 32},  {250, 250, 250},
                                                    {90, 90, 90},  {200, 120, 40}, {30, 200, 150}};
    const std::uint32_t index = (x / 9 + y / 13) % 12;
    return {colours[index][0], colours[index][1], colours[index][2],
            static_cast<std::uint8_t>(index == 0 ? 0 : 255)};
}

template <typename Pixel>
SourceImage image_of(std::uint32_t width, std::uint32_t height, Pixel pixel) {
    SourceImage image{width, height, {}};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto p = pixel(x, y);
            image.rgba.insert(image.rgba.end(), p.begin(), p.end());
        }
    }
    return image;
}

// A binary PPM (P6, maxval 255), as PIL writes the JPEG references; alpha 255.
inline SourceImage read_ppm(const std::string& name) {
    std::istringstream in(read_fixture(name));
    std::string magic;
    SourceImage image;
    int maxval = 0;
    in >> magic >> image.width >> image.height >> maxval;
    in.get();
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(maxval, 255);
    for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i) {
        char rgb[3];
        in.read(rgb, 3);
        image.rgba.insert(image.rgba.end(),
                          {static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                           static_cast<std::uint8_t>(rgb[2]), 255});
    }
    EXPECT_TRUE(in.good()) << name;
    return image;
}

// The tent filter's weight of input sample i for the output sample at `position` (in input
// sample coordinates), the filter widened to `scale` input samples when shrinking.
inline double tent(double i, double position, double scale) {
    return std::max(0.0, 1.0 - std::abs(i - position) / scale);
}

// The alpha the corner mask leaves on an opaque pixel (x, y) of a square of `side`: coverage of
// a square with corners rounded at 0.3 x side, with a one-pixel linear edge.
inline double mask_coverage(std::uint32_t x, std::uint32_t y, std::uint32_t side) {
    const double c = 0.5 * side;
    const double r = 0.3 * side;
    const double dx = std::abs(x + 0.5 - c) - (c - r);
    const double dy = std::abs(y + 0.5 - c) - (c - r);
    const double distance =
        std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) + std::min(std::max(dx, dy), 0.0);
    return std::clamp(r - distance + 0.5, 0.0, 1.0);
}

// The avatar the tests expect: the centred square (extra column or row dropped on the right or
// at the bottom), resampled to 160 by 160 unless it has that side, then masked.
inline std::vector<std::uint8_t> reference_avatar(const SourceImage& image) {
    constexpr std::uint32_t out = 160;
    const std::uint32_t side = std::min(image.width, image.height);
    const std::uint32_t left = (image.width - side) / 2;
    const std::uint32_t top = (image.height - side) / 2;
    const double ratio = static_cast<double>(side) / out;
    const double scale = std::max(ratio, 1.0);
    // Weights of every input index for every output index, normalised; the copy of a square
    // that has the avatar's side already is the identity.
    std::vector<std::vector<double>> weights(out, std::vector<double>(side));
    for (std::uint32_t o = 0; o < out; ++o) {
        const double position = (o + 0.5) * ratio - 0.5;
        double sum = 0;
        for (std::uint32_t i = 0; i < side; ++i) {
            sum += weights[o][i] = side == out ? double(i == o) : tent(i, position, scale);
        }
        for (double& w : weights[o]) {
            w /= sum;
        }
    }
    // Where each output's weights are not zero, so the sums below skip the rest.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> nonzero(out);
    for (std::uint32_t o = 0; o < out; ++o) {
        std::uint32_t first = side;
        std::uint32_t last = 0;
        for (std::uint32_t i = 0; i < side; ++i) {
            if (weights[o][i] != 0) {
                first = std::min(first, i);
                last = i;
            }
        }
        nonzero[o] = {first, last + 1};
    }
    std::vector<std::uint8_t> avatar(out * out * 4);
    for (std::uint32_t oy = 0; oy < out; ++oy) {
        for (std::uint32_t ox = 0; ox < out; ++ox) {
            double sums[4] = {};
            for (std::uint32_t j = nonzero[oy].first; j < nonzero[oy].second; ++j) {
                for (std::uint32_t i = nonzero[ox].first; i < nonzero[ox].second; ++i) {
                    const double w = weights[ox][i] * weights[oy][j];
                    const std::uint8_t* p = image.at(left + i, top + j);
                    for (int c = 0; c < 4; ++c) {
                        sums[c] += w * p[c];
                    }
                }
            }
            std::uint8_t* target = &avatar[(std::size_t{oy} * out + ox) * 4];
            for (int c = 0; c < 4; ++c) {
                target[c] = static_cast<std::uint8_t>(std::lround(std::clamp(sums[c], 0.0, 255.0)));
            }
            target[3] =
                static_cast<std::uint8_t>(std::lround(target[3] * mask_coverage(ox, oy, out)));
        }
    }
    return avatar;
}

}  // namespace qm::twitch::testing
