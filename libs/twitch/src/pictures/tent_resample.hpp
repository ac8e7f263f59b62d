#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace qm::twitch::pictures {

// A square of side x side RGBA pixels resampled to out_side x out_side with the triangle filter,
// widened by the reduction ratio when shrinking: first vertically into single-precision sums,
// then horizontally, each channel on its own (alpha included, colours not premultiplied),
// rounded half away from zero and clamped to 0...255. The rows come in one at a time, so the
// square itself is never held: only out_side rows of sums.
//
//   TentSquareResampler resampler(side, 160);
//   for (std::uint32_t j = 0; j < side; ++j) resampler.add_row(j, row_pointer(j));
//   resampler.finish(avatar_bytes);
class TentSquareResampler {
  public:
    TentSquareResampler(std::uint32_t side, std::uint32_t out_side);

    // Row j of the square (side x 4 bytes); rows in increasing order.
    void add_row(std::uint32_t j, const std::uint8_t* rgba);
    // The resampled square into `out` (out_side x out_side x 4 bytes).
    void finish(std::span<std::uint8_t> out) const;

  private:
    struct Tap {
        std::uint32_t index;
        float weight;
    };

    std::uint32_t side_;
    std::uint32_t out_side_;
    // For each output sample, the input samples it takes, in increasing order.
    std::vector<std::vector<Tap>> taps_;
    // For each input row, the output rows it feeds, in increasing order.
    std::vector<std::vector<Tap>> feeds_;
    // The vertical pass's sums: out_side rows of side x 4 floats.
    std::vector<float> sums_;
};

}  // namespace qm::twitch::pictures
