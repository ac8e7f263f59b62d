// Separable resampling with the triangle (tent, linear) filter. When shrinking, the filter's
// support of 1 is widened by the reduction ratio, so every input pixel contributes (an area-like
// average); when enlarging it interpolates linearly between neighbours.
#include "tent_resample.hpp"

#include <algorithm>
#include <cmath>

#include <quillmarsh/base/numeric.hpp>

namespace qm::twitch::pictures {

TentSquareResampler::TentSquareResampler(std::uint32_t side, std::uint32_t out_side)
    : side_(side), out_side_(out_side), taps_(out_side), feeds_(side) {
    const float ratio = static_cast<float>(side) / static_cast<float>(out_side);
    const float scale = std::max(ratio, 1.0f);
    const float support = scale;
    const auto last = static_cast<std::int64_t>(side) - 1;
    for (std::uint32_t o = 0; o < out_side; ++o) {
        const float centre = (static_cast<float>(o) + 0.5f) * ratio;
        const auto first = std::clamp(saturating_cast<std::int64_t>(std::floor(centre - support)),
                                      std::int64_t{0}, last);
        const auto end = std::clamp(saturating_cast<std::int64_t>(std::ceil(centre + support)),
                                    first + 1, static_cast<std::int64_t>(side));
        float sum = 0.0f;
        for (std::int64_t i = first; i < end; ++i) {
            const float x = std::abs(static_cast<float>(i) - (centre - 0.5f)) / scale;
            const float weight = x < 1.0f ? 1.0f - x : 0.0f;
            taps_[o].push_back({static_cast<std::uint32_t>(i), weight});
            sum += weight;
        }
        // Every window holds a sample within one filter radius of its centre, so the sum is
        // positive; the guard only keeps a rounding accident from dividing by zero.
        for (Tap& tap : taps_[o]) {
            tap.weight = sum > 0.0f ? tap.weight / sum : 1.0f / static_cast<float>(end - first);
            feeds_[tap.index].push_back({o, tap.weight});
        }
    }
    sums_.assign(std::size_t{side} * 4 * out_side, 0.0f);
}

void TentSquareResampler::add_row(std::uint32_t j, const std::uint8_t* rgba) {
    const std::size_t row_floats = std::size_t{side_} * 4;
    for (const Tap& feed : feeds_[j]) {
        float* sums = sums_.data() + row_floats * feed.index;
        for (std::size_t c = 0; c < row_floats; ++c) {
            sums[c] += feed.weight * static_cast<float>(rgba[c]);
        }
    }
}

void TentSquareResampler::finish(std::span<std::uint8_t> out) const {
    const std::size_t row_floats = std::size_t{side_} * 4;
    for (std::uint32_t y = 0; y < out_side_; ++y) {
        const float* row = sums_.data() + row_floats * y;
        std::uint8_t* target = out.data() + std::size_t{out_side_} * 4 * y;
        for (std::uint32_t o = 0; o < out_side_; ++o) {
            float sums[4] = {};
            for (const Tap& tap : taps_[o]) {
                const float* pixel = row + std::size_t{tap.index} * 4;
                for (int c = 0; c < 4; ++c) {
                    sums[c] += tap.weight * pixel[c];
                }
            }
            for (int c = 0; c < 4; ++c) {
                target[std::size_t{o} * 4 + c] = round_to<std::uint8_t>(sums[c]);
            }
        }
    }
}

}  // namespace qm::twitch::pictures
