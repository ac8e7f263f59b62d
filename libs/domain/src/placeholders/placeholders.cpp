#include <algorithm>
#include <cstdint>

#include <quillmarsh/domain/placeholders.hpp>

namespace qm::domain {
namespace {

// Unicode White_Space, plus U+FEFF (a byte-order mark pasted into a template is no name).
bool is_blank(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The length in bytes of the blank character at the start of `text`, 0 when it starts with
// anything else (malformed UTF-8 included).
std::size_t blank_length(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        return is_blank(lead) ? 1 : 0;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
    } else {
        return 0;  // four-byte characters hold no blanks; stray bytes are no blanks either
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (byte(i) & 0x3F);
    }
    return is_blank(c) ? length : 0;
}

std::string_view skip_blanks(std::string_view text) {
    while (const std::size_t n = blank_length(text)) {
        text.remove_prefix(n);
    }
    return text;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The value of the last pair named `name`.
const std::string_view* value_of(std::string_view name, std::span<const PlaceholderValue> values) {
    const auto it =
        std::ranges::find(values.rbegin(), values.rend(), name, &PlaceholderValue::first);
    return it == values.rend() ? nullptr : &it->second;
}

}  // namespace

std::string expand_placeholders(std::string_view text, std::span<const PlaceholderValue> values) {
    std::string out;
    out.reserve(text.size());
    std::string_view rest = text;
    while (true) {
        const std::size_t open = rest.find("{{");
        if (open == std::string_view::npos) {
            out += rest;
            return out;
        }
        out += rest.substr(0, open);
        const std::string_view placeholder = rest.substr(open);

        std::string_view inner = skip_blanks(placeholder.substr(2));
        const std::size_t name_length =
            std::ranges::find_if_not(inner, is_name_char) - inner.begin();
        const std::string_view name = inner.substr(0, name_length);
        inner = skip_blanks(inner.substr(name_length));

        if (name.empty() || !inner.starts_with("}}")) {
            // Not a placeholder: keep one brace and look again from the second.
            out += '{';
            rest = placeholder.substr(1);
            continue;
        }
        const std::size_t span = placeholder.size() - inner.size() + 2;
        const std::string_view* value = value_of(name, values);
        out += (value && !value->empty()) ? *value : placeholder.substr(0, span);
        rest = placeholder.substr(span);
    }
}

}  // namespace qm::domain
