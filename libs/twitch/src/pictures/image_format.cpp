/*
 * Tells a picture's format from its first bytes by comparing them with a table of signatures.
 * guess_image_format tries the rows in order through matches. Only PNG and JPEG succeed; another
 * known format fails with an error that names it, unknown bytes with a general one. A match covers
 * the signature alone and does not show that the rest can be decoded.
 */
#include <array>
#include <optional>

#include <quillmarsh/twitch/profile_picture.hpp>

namespace qm::twitch {

namespace {

// One signature: its bytes, where a '?' in `wildcards` marks a byte that is not compared.
struct Signature {
    // The sv literals carry their length, so signatures containing zero bytes are not cut short.
    std::string_view bytes;
    // May be empty or shorter than bytes; positions past its end are compared.
    std::string_view wildcards;
    std::string_view name;
    // Empty for a format that is recognized but not accepted.
    std::optional<ImageFormat> format;
};

using namespace std::string_view_literals;

// The first row that matches wins, so the order matters (the two TIFF orders, the PNM family).
constexpr std::array<Signature, 22> signatures{{
    {"\x89PNG\r\n\x1a\n"sv, ""sv, "Png"sv, ImageFormat::Png},
    {"\xff\xd8\xff"sv, ""sv, "Jpeg"sv, ImageFormat::Jpeg},
    {"GIF89a"sv, ""sv, "Gif"sv, std::nullopt},
    {"GIF87a"sv, ""sv, "Gif"sv, std::nullopt},
    {"RIFF????WEBP"sv, "....????...."sv, "WebP"sv, std::nullopt},
    {"MM\x00*"sv, ""sv, "Tiff"sv, std::nullopt},
    {"II*\x00"sv, ""sv, "Tiff"sv, std::nullopt},
    {"DDS "sv, ""sv, "Dds"sv, std::nullopt},
    {"BM"sv, ""sv, "Bmp"sv, std::nullopt},
    {"\x00\x00\x01\x00"sv, ""sv, "Ico"sv, std::nullopt},
    {"#?RADIANCE"sv, ""sv, "Hdr"sv, std::nullopt},
    {"\x00\x00??ftypavif"sv, "..??........"sv, "Avif"sv, std::nullopt},
    {"\x76\x2f\x31\x01"sv, ""sv, "OpenExr"sv, std::nullopt},
    {"qoif"sv, ""sv, "Qoi"sv, std::nullopt},
    {"P1"sv, ""sv, "Pnm"sv, std::nullopt},
    {"P2"sv, ""sv, "Pnm"sv, std::nullopt},
    {"P3"sv, ""sv, "Pnm"sv, std::nullopt},
    {"P4"sv, ""sv, "Pnm"sv, std::nullopt},
    {"P5"sv, ""sv, "Pnm"sv, std::nullopt},
    {"P6"sv, ""sv, "Pnm"sv, std::nullopt},
    {"P7"sv, ""sv, "Pnm"sv, std::nullopt},
    {"farbfeld"sv, ""sv, "Farbfeld"sv, std::nullopt},
}};

bool matches(const Signature& signature, std::string_view bytes) {
    if (bytes.size() < signature.bytes.size()) {
        return false;
    }
    for (std::size_t i = 0; i < signature.bytes.size(); ++i) {
        // In a WebP file positions 4 to 7 hold the size, so any four bytes pass between "RIFF" and
        // "WEBP".
        const bool wildcard = i < signature.wildcards.size() && signature.wildcards[i] == '?';
        if (!wildcard && bytes[i] != signature.bytes[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::expected<ImageFormat, PictureError> guess_image_format(std::string_view bytes) {
    for (const Signature& signature : signatures) {
        if (!matches(signature, bytes)) {
            continue;
        }
        if (signature.format) {
            return *signature.format;
        }
        return std::unexpected(
            PictureError::decode(std::string(signature.name) + " is neither PNG nor JPEG"));
    }
    // Empty input ends here too, as it is shorter than every signature.
    return std::unexpected(PictureError::decode("The image format could not be determined"));
}

}  // namespace qm::twitch
