#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/net/url.hpp>

// The streamer's Twitch profile picture, from the file's bytes to the 160 by 160 avatar with
// rounded corners that the header and the settings page show.
namespace qm::twitch {

// The largest picture file accepted from the network, in bytes.
inline constexpr std::size_t MAX_PICTURE_BYTES = 2'097'152;
// The side of every avatar, in pixels.
inline constexpr std::uint32_t AVATAR_SIDE = 160;
// Twitch's static image CDN, the only host pictures are downloaded from.
inline constexpr std::string_view TWITCH_IMAGE_HOST = "static-cdn.jtvnw.net";

// Why there is no picture; message() is the display text.
struct PictureError {
    enum class Kind : std::uint8_t { NotTwitchImageUrl, TooLarge, HttpStatus, Network, Decode };

    static PictureError not_twitch_image_url() { return {Kind::NotTwitchImageUrl, 0, {}}; }
    static PictureError too_large() { return {Kind::TooLarge, 0, {}}; }
    static PictureError http_status(std::uint16_t status) { return {Kind::HttpStatus, status, {}}; }
    static PictureError network(std::string detail) {
        return {Kind::Network, 0, std::move(detail)};
    }
    static PictureError decode(std::string detail) { return {Kind::Decode, 0, std::move(detail)}; }

    Kind kind;
    std::uint16_t status = 0;  // HttpStatus only
    std::string detail{};      // Network and Decode

    // "not a Twitch image URL", "the picture is larger than 2097152 bytes", "HTTP 404",
    // "network: <detail>", "decode: <detail>".
    std::string message() const;

    friend bool operator==(const PictureError&, const PictureError&) = default;
};

// The two picture formats that are decoded.
enum class ImageFormat : std::uint8_t { Png, Jpeg };

// The format by the file's first bytes, from a table of 22 signatures of common image formats.
// Decode "<name> is neither PNG nor JPEG" for another known format (Gif, WebP, Tiff, Bmp, ...),
// Decode "The image format could not be determined" for anything else, an empty file included.
std::expected<ImageFormat, PictureError> guess_image_format(std::string_view bytes);

// Whether a parsed URL may be downloaded as a picture: https on exactly TWITCH_IMAGE_HOST, with
// no explicit port (443 is dropped by the parser) and no user name or password. Path and query
// are not looked at.
bool is_twitch_image_url(const net::Url& url);

// An avatar: AVATAR_SIDE by AVATAR_SIDE pixels, 4 bytes each (red, green, blue, straight alpha),
// rows from top to bottom, with the rounded-square mask in its alpha.
struct AvatarPicture {
    static constexpr std::uint32_t side = AVATAR_SIDE;
    std::vector<std::uint8_t> rgba;
};

// The picture file turned into the avatar: sniffed (PNG or JPEG only), decoded in memory (at
// most 4,096 pixels wide and high, "Image size exceeds limit"; a JPEG needing more than 512 MiB
// decoded fails first with "Memory limit exceeded"), made 8-bit RGBA (grey copied into red,
// green and blue, no alpha made opaque, no colour profile or orientation applied), cropped to
// its centred square, resampled to 160 by 160 with a tent filter (unless it is that size
// already) and masked. Every failure is PictureError::Decode; a damaged file gives the decoder's
// text. The decoded rows are resampled as they come, so the picture is never held whole (a
// baseline JPEG of 4,096 by 4,096 pixels takes about 13 MB and 130 ms, a progressive one more:
// its decoder keeps the whole file's coefficients). CPU-bound: run it on the blocking pool.
// [any thread]
//
//   auto avatar = process_avatar(bytes);
//   if (avatar) show(AvatarPicture::side, avatar->rgba); else log(avatar.error().message());
std::expected<AvatarPicture, PictureError> process_avatar(std::string_view bytes);

}  // namespace qm::twitch
