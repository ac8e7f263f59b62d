#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qm::twitch::pictures {

// Limits handed to the decoders: a picture wider or taller than this is refused before its
// pixels are allocated, and so is a JPEG whose decoded samples would take more memory.
inline constexpr std::uint32_t max_picture_side = 4096;
inline constexpr std::uint64_t max_decoder_bytes = 512ull * 1024 * 1024;
inline constexpr std::string_view size_limit_text = "Image size exceeds limit";
inline constexpr std::string_view memory_limit_text = "Memory limit exceeded";

// Where a decoder puts the picture: its size first, then every row from top to bottom as 8-bit
// red, green, blue and straight alpha. Rows are handed over as they are decoded, so the whole
// picture need not be held at once. Either may throw std::bad_alloc.
class RowSink {
  public:
    virtual ~RowSink() = default;
    virtual void begin(std::uint32_t width, std::uint32_t height) = 0;
    virtual void row(std::uint32_t y, const std::uint8_t* rgba) = 0;
};

// The whole file decoded into `sink`, or the decoder's text (one of the limit texts above for a
// refused size).
std::expected<void, std::string> decode_png(std::string_view bytes, RowSink& sink);
std::expected<void, std::string> decode_jpeg(std::string_view bytes, RowSink& sink);

}  // namespace qm::twitch::pictures
