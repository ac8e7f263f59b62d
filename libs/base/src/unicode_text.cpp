/*
 * Finds white space, scalar boundaries and malformed bytes in UTF-8 text without allocating. The
 * trimming and cutting functions return views into the caller's text, which must outlive them.
 * Both trimmers and the validator take a sequence's length from its lead byte and then decode it,
 * with U+FFFD standing for malformed input. The counting and cutting functions do not decode; they
 * just tell continuation bytes from the others.
 */
#include <quillmarsh/base/unicode_text.hpp>

namespace qm {
namespace {

bool is_continuation(unsigned char byte) noexcept {
    return (byte & 0xC0) == 0x80;
}

// Decodes the well-formed sequence starting at text[i]; anything else decodes as U+FFFD, which is
// no white space, so malformed bytes are never trimmed.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t length) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    if (length == 1) {
        return byte(0) < 0x80 ? byte(0) : U'\uFFFD';
    }
    if (i + length > text.size()) {
        return U'\uFFFD';
    }
    // The shift leaves the payload bits of the lead: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. E2 80 83 starts with 2, becomes 0x80, then 0x2003.
    char32_t c = byte(0) & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if (!is_continuation(byte(k))) {
            return U'\uFFFD';
        }
        c = (c << 6) | (byte(k) & 0x3F);
    }
    // Overlong forms (a space spelled in two bytes) are malformed too.
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Leads from F8 up also get length 4 from sequence_length, so they are refused here.
    // Surrogates and values above U+10FFFF do pass; is_valid_utf8 checks for them itself.
    return c < smallest[length] || byte(0) >= 0xF8 ? U'\uFFFD' : c;
}

// A continuation byte gets length 1, so the result does not prove that the lead is valid.
std::size_t sequence_length(unsigned char lead) noexcept {
    if (lead < 0xC0) {
        return 1;
    }
    if (lead < 0xE0) {
        return 2;
    }
    return lead < 0xF0 ? 3 : 4;
}

}  // namespace

bool is_white_space(char32_t c) noexcept {
    if (c <= 0x20) {
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    }
    switch (c) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_white_space(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(text[begin]));
        if (!is_white_space(decode_at(text, begin, length))) {
            break;
        }
        begin += length;
    }
    return trim_trailing_white_space(text.substr(begin));
}

std::string_view trim_trailing_white_space(std::string_view text) noexcept {
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the start of the last sequence (at most three continuation bytes).
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 &&
               is_continuation(static_cast<unsigned char>(text[start]))) {
            --start;
        }
        const std::size_t length = sequence_length(static_cast<unsigned char>(text[start]));
        // The sequence must end exactly at end: in x E2 80 the lead asks for three bytes but two
        // remain, so trimming stops.
        if (start + length != end || !is_white_space(decode_at(text, start, length))) {
            break;
        }
        end = start;
    }
    return text.substr(0, end);
}

std::size_t count_scalars(std::string_view text) noexcept {
    std::size_t count = 0;
    for (const char c : text) {
        count += is_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
    }
    return count;
}

std::string_view first_scalars(std::string_view text, std::size_t count) noexcept {
    std::size_t started = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The counter moves on lead bytes alone. With count 1, C3 A9 74 is cut at index 2, where
        // the second scalar starts.
        if (!is_continuation(static_cast<unsigned char>(text[i])) && started++ == count) {
            return text.substr(0, i);
        }
    }
    return text;
}

bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // C0, C1 (always overlong) and F5 to FF never start a sequence.
        if (lead < 0xC2 || lead > 0xF4) {
            return false;
        }
        const std::size_t length = sequence_length(lead);
        if (text.size() - i < length) {
            return false;
        }
        const char32_t c = decode_at(text, i, length);
        // A real U+FFFD in the text decodes to the same value as a failure, so the raw bytes
        // decide.
        if (c == U'\uFFFD' && text.substr(i, length) != "\xEF\xBF\xBD") {
            return false;
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace qm
