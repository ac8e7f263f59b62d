/*
 * Writes text between double quotes, escaping what the chosen style cannot show directly. Each
 * byte takes the first form that fits: a short escape, a numeric escape for other control bytes,
 * or itself. Bytes from 0x80 up are copied unchanged, so UTF-8 sequences stay whole.
 */
#include <quillmarsh/base/quoted_text.hpp>

namespace qm {
namespace {

constexpr char lower_hex[] = "0123456789abcdef";
constexpr char upper_hex[] = "0123456789ABCDEF";

// The short escape of a byte in `style`, or nothing when it has none.
std::string_view short_escape(char c, QuoteStyle style) noexcept {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        case '\0':
            return style == QuoteStyle::Debug ? "\\0" : "";
        case '\b':
            return style == QuoteStyle::TomlBasic ? "\\b" : "";
        case '\f':
            return style == QuoteStyle::TomlBasic ? "\\f" : "";
        default:
            return "";
    }
}

void append_code_point_escape(std::string& out, unsigned char byte, QuoteStyle style) {
    if (style == QuoteStyle::Debug) {
        out += "\\u{";
        if (byte >= 0x10) {
            out += lower_hex[byte >> 4];
        }
        out += lower_hex[byte & 0xf];
        out += '}';
    } else {
        out += "\\u00";
        out += upper_hex[byte >> 4];
        out += upper_hex[byte & 0xf];
    }
}

}  // namespace

void append_quoted(std::string& out, std::string_view text, QuoteStyle style) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (const std::string_view escape = short_escape(c, style); !escape.empty()) {
            out += escape;
        } else if (byte < 0x20 || byte == 0x7f) {
            append_code_point_escape(out, byte, style);
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string debug_text(std::string_view text) {
    std::string out;
    // Room for the text and its two quotes; escapes may still make the string grow.
    out.reserve(text.size() + 2);
    append_quoted(out, text, QuoteStyle::Debug);
    return out;
}

}  // namespace qm
