/*
 * Turns the bytes of a picture file into a square avatar with a rounded mask. process_avatar picks
 * the decoder from the guessed format, and the decoder pushes its rows into an AvatarBuilder,
 * which crops and resizes them as they arrive. The builder needs begin, then the rows, then
 * finish, and serves one picture, because finish moves the avatar out.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include <quillmarsh/base/rounded_square_mask.hpp>
#include <quillmarsh/twitch/profile_picture.hpp>

#include "picture_decoders.hpp"
#include "tent_resample.hpp"

namespace qm::twitch {

namespace {

// Takes the decoded rows of the centred square (of an odd surplus, the extra column or row is
// left out on the right or at the bottom) and copies or resamples them into the avatar.
class AvatarBuilder final : public pictures::RowSink {
  public:
    void begin(std::uint32_t width, std::uint32_t height) override {
        side_ = std::min(width, height);
        // For a 300 x 201 picture side_ is 201, left_ is 99 / 2 = 49 and top_ is 0: columns 49 to
        // 249 are kept, 49 are cut on the left and 50 on the right.
        left_ = (width - side_) / 2;
        top_ = (height - side_) / 2;
        avatar_.rgba.resize(std::size_t{AVATAR_SIDE} * AVATAR_SIDE * 4);
        // An empty picture gets no resampler either; row() then skips every row and finish()
        // reports the error.
        if (side_ != 0 && side_ != AVATAR_SIDE) {
            resampler_.emplace(side_, AVATAR_SIDE);
        }
    }

    void row(std::uint32_t y, const std::uint8_t* rgba) override {
        // The first test keeps the unsigned subtraction in the second from wrapping round for rows
        // above the square.
        if (y < top_ || y - top_ >= side_) {
            return;
        }
        const std::uint32_t j = y - top_;
        const std::uint8_t* square_row = rgba + std::size_t{left_} * 4;
        if (resampler_) {
            resampler_->add_row(j, square_row);
        } else {
            // Already the avatar's size: copied, not resampled.
            std::memcpy(avatar_.rgba.data() + std::size_t{AVATAR_SIDE} * 4 * j, square_row,
                        std::size_t{AVATAR_SIDE} * 4);
        }
    }

    std::expected<AvatarPicture, PictureError> finish() {
        if (side_ == 0) {
            return std::unexpected(PictureError::decode("an empty picture"));
        }
        if (resampler_) {
            resampler_->finish(avatar_.rgba);
        }
        // The mask comes after the resizing, so it is applied at the avatar's final size.
        if (!rounded_square_mask(AVATAR_SIDE, avatar_.rgba)) {
            return std::unexpected(PictureError::decode("the avatar mask needs a square picture"));
        }
        return std::move(avatar_);
    }

  private:
    std::uint32_t side_ = 0;
    std::uint32_t left_ = 0;
    std::uint32_t top_ = 0;
    std::optional<pictures::TentSquareResampler> resampler_;
    AvatarPicture avatar_;
};

}  // namespace

std::expected<AvatarPicture, PictureError> process_avatar(std::string_view bytes) {
    const auto format = guess_image_format(bytes);
    if (!format) {
        return std::unexpected(format.error());
    }
    // The builder allocates inside the decoder's calls to it, so its std::bad_alloc can come out
    // through the decoder.
    try {
        AvatarBuilder builder;
        auto decoded = *format == ImageFormat::Png ? pictures::decode_png(bytes, builder)
                                                   : pictures::decode_jpeg(bytes, builder);
        if (!decoded) {
            return std::unexpected(PictureError::decode(std::move(decoded.error())));
        }
        return builder.finish();
    } catch (const std::bad_alloc&) {
        return std::unexpected(PictureError::decode("out of memory"));
    }
}

}  // namespace qm::twitch
