/*
 * Checks the path a Twitch profile picture takes: the URL test, the guess at the format from the
 * first bytes, decoding, and the final 160 by 160 RGBA avatar with rounded corners. Good pictures
 * are compared with reference_avatar, which works from pixels made by a formula or read from a PPM
 * file, so an error in the decoder or resampler is not repeated in the expected result. Bad input
 * must come back as a PictureError of kind Decode. The fixtures are read from disk and have to
 * match the source described beside them.
 */
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/twitch/profile_picture.hpp>

#include "support/picture_fixtures.hpp"

namespace qm::twitch {
namespace {

using testing::image_of;
using testing::palette_pixel;
using testing::pattern;
using testing::read_fixture;
using testing::read_ppm;
using testing::reference_avatar;
using testing::SourceImage;

SourceImage patterned(std::uint32_t w, std::uint32_t h) {
    // The lambda copies w and h because the pattern depends on the size of the picture as well as
    // on the position.
    return image_of(w, h, [=](std::uint32_t x, std::uint32_t y) { return pattern(x, y, w, h); });
}

SourceImage opaque(SourceImage image) {
    // Alpha is the fourth byte of each pixel, so the loop starts at 3 and steps by 4, leaving the
    // colours alone.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
        image.rgba[i] = 255;
    }
    return image;
}

// Takes a pixel number, not a byte offset: pixel 2 is read from bytes 8 to 11.
std::string describe_pixel(const std::vector<std::uint8_t>& rgba, std::size_t pixel) {
    return std::to_string(rgba[pixel * 4]) + "," + std::to_string(rgba[pixel * 4 + 1]) + "," +
           std::to_string(rgba[pixel * 4 + 2]) + "," + std::to_string(rgba[pixel * 4 + 3]);
}

// Every fixture comes out as the plain reference makes it, within one level per channel.
TEST(ProcessAvatar, MatchesAnIndependentTentResamplerAndMask) {
    const struct {
        const char* file;
        // The pixels the file should decode to, before cropping and scaling. A fixture drawn anew
        // with other content needs the same change here.
        SourceImage source;
        bool colour_only_where_opaque = false;  // a transparent palette entry's colour is free
    } cases[] = {
        // 8-bit RGBA, cropped to columns 50 to 249, then shrunk.
        {"rgba8-300x200.png", patterned(300, 200)},
        // 16-bit samples b x 257 reduce to b exactly; enlarged.
        {"rgba16-96x64.png", patterned(96, 64)},
        // Palette with a transparent entry; 163 by 160 keeps columns 1 to 160 unresampled.
        {"palette-163x160.png", image_of(163, 160, palette_pixel), true},
        // Grey with alpha: grey copied into red, green and blue.
        {"grey-alpha-40x50.png",
         image_of(40, 50,
                  [](std::uint32_t x, std::uint32_t y) {
                      auto p = pattern(x, y, 40, 50);
                      const auto grey = static_cast<std::uint8_t>((p[0] + p[1]) / 2);
                      return std::array<std::uint8_t, 4>{grey, grey, grey, p[3]};
                  })},
        // Adam7 interlaced RGB without alpha: opaque.
        {"interlaced-rgb-200x180.png", opaque(patterned(200, 180))},
        // JPEGs against PIL's decoding of the same files.
        {"baseline-176x168.jpg", read_ppm("baseline-176x168.ppm")},
        {"progressive-120x90.jpg", read_ppm("progressive-120x90.ppm")},
        {"grey-72x60.jpg", read_ppm("grey-72x60.ppm")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file);
        const auto avatar = process_avatar(read_fixture(row.file));
        ASSERT_TRUE(avatar) << avatar.error().message();
        // This has to stop the test on a wrong size, since the loop below indexes the avatar by
        // the length of the expected data. The right size is 102,400 bytes.
        ASSERT_EQ(avatar->rgba.size(), 160u * 160u * 4u);
        const auto expected = reference_avatar(row.source);
        int worst = 0;
        std::size_t worst_pixel = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Skips the colour bytes of fully transparent pixels, where two correct decoders may
            // differ; alpha itself is still compared. The index finds the alpha of the same pixel:
            // for i = 10, 10 % 4 is 2, so 10 - 2 + 3 = 11, the last byte of pixel 2.
            if (row.colour_only_where_opaque && i % 4 != 3 && expected[i - i % 4 + 3] == 0) {
                continue;
            }
            const int difference = std::abs(int(avatar->rgba[i]) - int(expected[i]));
            // Strictly greater, so the first pixel with the largest difference is the one
            // reported. Its column is the number modulo 160 and its row the number divided by 160.
            if (difference > worst) {
                worst = difference;
                worst_pixel = i / 4;
            }
        }
        EXPECT_LE(worst, 1) << "pixel " << worst_pixel << " is "
                            << describe_pixel(avatar->rgba, worst_pixel) << ", expected "
                            << describe_pixel(expected, worst_pixel);
    }
}

// Adobe's inverted CMYK, with the black ink at zero: every CMYK formula gives the same colours
// there, so PIL's decoding is the reference (within what its rounding of the inks leaves).
TEST(ProcessAvatar, DecodesCmykJpegs) {
    const auto avatar = process_avatar(read_fixture("cmyk-64x48.jpg"));
    ASSERT_TRUE(avatar) << avatar.error().message();
    const auto expected = reference_avatar(read_ppm("cmyk-64x48.ppm"));
    int worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        worst = std::max(worst, std::abs(int(avatar->rgba[i]) - int(expected[i])));
    }
    // One level more than the other fixtures are allowed, to make room for the rounding described
    // above.
    EXPECT_LE(worst, 2);
}

TEST(ProcessAvatar, TheMaskRoundsTheCornersOfAnOpaquePicture) {
    // One pixel enlarged to a square of its colour.
    const auto avatar = process_avatar(read_fixture("one-pixel.png"));
    ASSERT_TRUE(avatar) << avatar.error().message();
    // Rows follow each other from the top, 160 pixels each. For (13, 14) the pixel is 14 * 160 +
    // 13 = 2253 and its alpha is byte 9015.
    const auto alpha = [&](std::uint32_t x, std::uint32_t y) {
        return int(avatar->rgba[(std::size_t{y} * 160 + x) * 4 + 3]);
    };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(159, 159), 0);
    EXPECT_EQ(alpha(80, 0), 255);
    EXPECT_EQ(alpha(0, 80), 255);
    // A pixel on the curve is partly covered, so the edge is smooth; its right neighbour is
    // already fully opaque.
    EXPECT_EQ(alpha(13, 14), 105);
    EXPECT_EQ(alpha(14, 14), 255);
    EXPECT_EQ(alpha(80, 80), 255);
    for (std::size_t i = 0; i < avatar->rgba.size(); i += 4) {
        // The colour must be the same in every pixel, including the corners with alpha 0: the mask
        // changes alpha only and does not darken or clear the colour.
        ASSERT_EQ(avatar->rgba[i], 10) << i / 4;
        ASSERT_EQ(avatar->rgba[i + 1], 200) << i / 4;
        ASSERT_EQ(avatar->rgba[i + 2], 30) << i / 4;
    }
}

TEST(ProcessAvatar, AcceptsTheLargestPictureAndRefusesLargerOnes) {
    // 4,096 by 4,096 (a small file of one colour) is still taken.
    const auto largest = process_avatar(read_fixture("white-4096x4096.png"));
    ASSERT_TRUE(largest) << largest.error().message();
    // Reads the red byte at the centre, far from the corners.
    EXPECT_EQ(largest->rgba[(80 * 160 + 80) * 4], 255);

    const struct {
        std::string bytes;
        // The full texts also fix which limit is reported. The 65,500 square JPEG breaks the limit
        // on width and height too but is refused for memory: even at one byte a pixel it needs
        // 4,290,250,000 bytes. The JPEG of 5000 by 100 is small in memory and fails on its width.
        std::string message;
    } cases[] = {
        {read_fixture("wide-4097x1.png"), "decode: Image size exceeds limit"},
        // Headers that ask for enormous pictures are refused before anything is allocated.
        {read_fixture("bomb-100000x100000.png"), "decode: Image size exceeds limit"},
        {read_fixture("bomb-65500x65500.jpg"), "decode: Memory limit exceeded"},
        {read_fixture("wide-5000x100.jpg"), "decode: Image size exceeds limit"},
        {read_fixture("tiny.gif"), "decode: Gif is neither PNG nor JPEG"},
        {"", "decode: The image format could not be determined"},
        {"<html>Service unavailable</html>", "decode: The image format could not be determined"},
    };
    for (const auto& row : cases) {
        const auto avatar = process_avatar(row.bytes);
        ASSERT_FALSE(avatar) << row.message;
        EXPECT_EQ(avatar.error().kind, PictureError::Kind::Decode);
        EXPECT_EQ(avatar.error().message(), row.message);
    }
}

TEST(ProcessAvatar, DamagedFilesFailWithTheDecodersText) {
    const std::string png = read_fixture("rgba8-300x200.png");
    const std::string jpeg = read_fixture("baseline-176x168.jpg");
    std::string bad_crc = png;
    // Byte 20 counted from the "I" of IDAT lies 16 bytes into the chunk's data, after the four
    // letters of the type. XOR with a nonzero value is certain to change it.
    bad_crc[bad_crc.find("IDAT") + 20] ^= 0x55;  // its checksum no longer matches
    const struct {
        const char* name;
        // The short pieces still begin with a full signature, eight bytes for PNG and three for
        // JPEG, so the format is recognised and the failure has to come from the decoder.
        std::string bytes;
    } cases[] = {
        {"truncated PNG", read_fixture("truncated.png")},
        {"truncated JPEG", read_fixture("truncated.jpg")},
        {"PNG signature only", png.substr(0, 8)},
        {"JPEG start only", jpeg.substr(0, 3)},
        {"PNG with a damaged chunk", bad_crc},
        {"JPEG cut inside its headers", jpeg.substr(0, 200)},
    };
    for (const auto& row : cases) {
        const auto avatar = process_avatar(row.bytes);
        ASSERT_FALSE(avatar) << row.name;
        EXPECT_EQ(avatar.error().kind, PictureError::Kind::Decode) << row.name;
        // Only asks for some real text, because the wording differs from one kind of damage to
        // another.
        EXPECT_GT(avatar.error().detail.size(), 5u) << row.name << ": " << avatar.error().detail;
    }
    // A cut JPEG has to fail and name the cause, not return a picture whose lower part is missing.
    EXPECT_NE(process_avatar(read_fixture("truncated.jpg")).error().detail.find("Premature end"),
              std::string::npos);
}

TEST(GuessImageFormat, ReadsTheSignatureTable) {
    using namespace std::string_literals;
    const struct {
        // The s suffix keeps zero bytes: "MM\x00*"s has four bytes, while a plain C string would
        // end after "MM". The ftyp literals are split because a hex escape takes in all hex digits
        // that follow, and the f would otherwise become part of \x1c.
        std::string bytes;
        std::string outcome;  // "png", "jpeg" or the error's detail
    } cases[] = {
        {"\x89PNG\r\n\x1a\n"s, "png"},
        {"\xff\xd8\xff\xe0"s, "jpeg"},
        {"GIF89a..."s, "Gif is neither PNG nor JPEG"},
        {"GIF87a"s, "Gif is neither PNG nor JPEG"},
        {"RIFF\x01\x02\x03\x04WEBPVP8 "s, "WebP is neither PNG nor JPEG"},
        {"MM\x00*"s, "Tiff is neither PNG nor JPEG"},
        {"II*\x00"s, "Tiff is neither PNG nor JPEG"},
        {"DDS \x7c"s, "Dds is neither PNG nor JPEG"},
        {"BM"s, "Bmp is neither PNG nor JPEG"},
        {"\x00\x00\x01\x00\x01"s, "Ico is neither PNG nor JPEG"},
        {"#?RADIANCE\n"s, "Hdr is neither PNG nor JPEG"},
        {"\x00\x00\x00\x1c"
         "ftypavif"s,
         "Avif is neither PNG nor JPEG"},
        {"\x76\x2f\x31\x01"s, "OpenExr is neither PNG nor JPEG"},
        {"qoif"s, "Qoi is neither PNG nor JPEG"},
        {"P1"s, "Pnm is neither PNG nor JPEG"},
        {"P4\n"s, "Pnm is neither PNG nor JPEG"},
        {"P7"s, "Pnm is neither PNG nor JPEG"},
        {"farbfeld"s, "Farbfeld is neither PNG nor JPEG"},
        // Too short for its signature, or a near miss.
        {"\x89PNG\r\n\x1a"s, "The image format could not be determined"},
        {"\xff\xd8"s, "The image format could not be determined"},
        {"GIF89"s, "The image format could not be determined"},
        {"RIFF\x01\x02\x03\x04WEBX"s, "The image format could not be determined"},
        {"\x00\x00\x00\x1c"
         "ftypheic"s,
         "The image format could not be determined"},
        {"P8"s, "The image format could not be determined"},
        {"II*"s, "The image format could not be determined"},
        {""s, "The image format could not be determined"},
    };
    for (const auto& row : cases) {
        const auto format = guess_image_format(row.bytes);
        // The detail is the bare text; message() puts "decode: " in front of it, as the refusals
        // above expect.
        const std::string outcome =
            format ? (*format == ImageFormat::Png ? "png" : "jpeg") : format.error().detail;
        // The inputs hold control and zero bytes, so a readable form of them is printed on
        // failure.
        EXPECT_EQ(outcome, row.outcome) << testing::describe_bytes(row.bytes);
        if (!format) {
            EXPECT_EQ(format.error().kind, PictureError::Kind::Decode);
        }
    }
}

TEST(IsTwitchImageUrl, AdmitsOnlyTheCdnOverHttpsWithoutPortOrUser) {
    // The parsed parts are compared, not the text. An upper-case scheme and host pass, and so does
    // port 443, the default for https. The host must match as a whole: the CDN's name as a prefix
    // of a longer host, or inside the path, is not enough. A user name or a password alone is
    // enough to refuse the URL.
    const struct {
        const char* url;
        bool admitted;
    } cases[] = {
        {"https://static-cdn.jtvnw.net/jtv_user_pictures/abc-profile_image-300x300.png", true},
        {"HTTPS://STATIC-CDN.JTVNW.NET/a.png", true},
        {"https://static-cdn.jtvnw.net:443/a.png?x=1#y", true},
        {"https://static-cdn.jtvnw.net", true},
        {"http://static-cdn.jtvnw.net/a.png", false},
        {"https://static-cdn.jtvnw.net:8443/a.png", false},
        {"https://user@static-cdn.jtvnw.net/a.png", false},
        {"https://:secret@static-cdn.jtvnw.net/a.png", false},
        {"https://static-cdn.jtvnw.net.example.com/a.png", false},
        {"https://example.com/static-cdn.jtvnw.net/a.png", false},
        {"https://cdn.jtvnw.net/a.png", false},
        {"wss://static-cdn.jtvnw.net/a.png", false},
    };
    for (const auto& row : cases) {
        const auto url = net::Url::parse(row.url);
        // Makes sure a refused row is a valid URL, so that false is the answer of the check and
        // not the result of a failed parse.
        ASSERT_TRUE(url) << row.url;
        EXPECT_EQ(is_twitch_image_url(*url), row.admitted) << row.url;
    }
}

TEST(PictureError, DisplayTexts) {
    EXPECT_EQ(PictureError::not_twitch_image_url().message(), "not a Twitch image URL");
    // The limit is 2 MiB, 2 * 1024 * 1024 bytes, and is written out in the text, so changing it
    // changes this line too.
    EXPECT_EQ(PictureError::too_large().message(), "the picture is larger than 2097152 bytes");
    EXPECT_EQ(PictureError::http_status(404).message(), "HTTP 404");
    EXPECT_EQ(PictureError::network("connection refused").message(), "network: connection refused");
    EXPECT_EQ(PictureError::decode("an empty picture").message(), "decode: an empty picture");
}

}  // namespace
}  // namespace qm::twitch
