/*
 * Turns bytes into "%XX" escapes and back, one byte at a time, with no view of characters or URL
 * structure. The encoder puts each byte to a set test, and the decoder checks both digits before
 * it accepts an escape. Neither direction reports an error, since text that forms no escape passes
 * through.
 */
#include "percent_encoding.hpp"

namespace qm::net {
namespace {

bool in_set(unsigned char c, EncodeSet set) {
    const auto any_of = [c](std::string_view chars) {
        return chars.find(static_cast<char>(c)) != std::string_view::npos;
    };
    // Form lists the bytes it keeps, while the sets below list the bytes they encode.
    if (set == EncodeSet::Form) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || any_of("*-._");
        return !kept;
    }
    if (c < 0x20 || c > 0x7E) {
        return true;
    }
    switch (set) {
        case EncodeSet::Fragment:
            return any_of(" \"<>`");
        case EncodeSet::SpecialQuery:
            return any_of(" \"#<>'");
        case EncodeSet::Path:
            return any_of(" \"#<>?`{}");
        case EncodeSet::Userinfo:
            return any_of(" \"#<>?^`{}/:;=@[\\]|");
        case EncodeSet::Segment:
            // "%" is in this set, so "%41" becomes "%2541"; the sets above leave it alone and
            // existing escapes survive.
            return any_of(" \"#<>?`{}%/\\");
        case EncodeSet::Form:
            break;
    }
    return false;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        return (c | 0x20) - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::string percent_encode(std::string_view text, EncodeSet set) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Tested before in_set, which would turn the space into "%20".
        if (set == EncodeSet::Form && c == ' ') {
            out += '+';
        } else if (in_set(c, set)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
            hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            // Skipping both digits keeps decoding to one pass: "%2541" gives "%41", not "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace qm::net
