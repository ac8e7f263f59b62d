#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include <quillmarsh/base/float_text.hpp>
#include <quillmarsh/json/json_writer.hpp>

namespace qm {
namespace {

// 0: written as it is; otherwise the letter of a short escape, or 'u' for \u00xx.
constexpr std::array<char, 256> escapes = [] {
    std::array<char, 256> table{};
    for (int b = 0; b < 0x20; ++b) {
        table[b] = 'u';
    }
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

// Shortest digits laid out as decimals for magnitudes from 1e-5 up to 1e16 and with an exponent
// beyond that, always with a fraction or an exponent so that the value reads back as a float.
// Writes at most max_float_length bytes.
constexpr std::size_t max_float_length = 32;
char* write_float(char* at, double value) noexcept {
    if (!std::isfinite(value)) {
        return std::copy_n("null", 4, at);
    }
    const ShortestDigits d = shortest_digits(value);
    const char* digits = d.digits;
    if (d.negative) {
        *at++ = '-';
    }
    if (d.point >= d.count && d.point <= 16) {
        at = std::copy_n(digits, d.count, at);
        at = std::fill_n(at, d.point - d.count, '0');
        return std::copy_n(".0", 2, at);
    }
    if (d.point > 0 && d.point <= 16) {
        at = std::copy_n(digits, d.point, at);
        *at++ = '.';
        return std::copy_n(digits + d.point, d.count - d.point, at);
    }
    if (d.point > -5 && d.point <= 0) {
        at = std::copy_n("0.", 2, at);
        at = std::fill_n(at, -d.point, '0');
        return std::copy_n(digits, d.count, at);
    }
    *at++ = digits[0];
    if (d.count > 1) {
        *at++ = '.';
        at = std::copy_n(digits + 1, d.count - 1, at);
    }
    *at++ = 'e';
    return std::to_chars(at, at + 8, d.point - 1).ptr;
}

// Whether any of the eight bytes of `word` is a control character, a quotation mark or a
// backslash (the classic "has a byte below n" and "has a zero byte" bit tricks).
bool needs_escape(std::uint64_t word) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    const std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
    return (below_space | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\'))) != 0;
}

char* write_escaped_byte(char* at, char c) noexcept {
    constexpr char hex[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    const char escape = escapes[byte];
    if (escape == 0) {
        *at++ = c;
        return at;
    }
    *at++ = '\\';
    *at++ = escape;
    if (escape == 'u') {
        *at++ = '0';
        *at++ = '0';
        *at++ = hex[byte >> 4];
        *at++ = hex[byte & 0xF];
    }
    return at;
}

// Escapes `text` into at most 6 bytes per input byte; runs of eight plain bytes are copied whole.
char* write_escaped(char* at, std::string_view text) noexcept {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (!needs_escape(word)) {
            std::memcpy(at, p, 8);
            at += 8;
            p += 8;
            continue;
        }
        for (const char* stop = p + 8; p != stop; ++p) {
            at = write_escaped_byte(at, *p);
        }
    }
    for (; p != end; ++p) {
        at = write_escaped_byte(at, *p);
    }
    return at;
}

}  // namespace

// Long text goes in slices, so the room asked for at once stays small.
void JsonWriter::append_string(std::string_view text, bool as_key) {
    constexpr std::size_t slice = 4096;
    std::size_t done = 0;
    do {
        const std::string_view part = text.substr(done, slice);
        const bool first = done == 0;
        done += part.size();
        const bool last = done == text.size();
        emit(6 * part.size() + 4, [&](char* at) {
            if (first) {
                at = separate(at);
                *at++ = '"';
            }
            at = write_escaped(at, part);
            if (last) {
                *at++ = '"';
                if (as_key) {
                    *at++ = ':';
                }
            }
            return at;
        });
    } while (done < text.size());
    need_comma_ = !as_key;
}

void JsonWriter::key(std::string_view name) {
    append_string(name, true);
}

void JsonWriter::null() {
    emit(5, [&](char* at) { return std::copy_n("null", 4, separate(at)); });
    need_comma_ = true;
}

void JsonWriter::value(bool flag) {
    emit(6, [&](char* at) {
        at = separate(at);
        return flag ? std::copy_n("true", 4, at) : std::copy_n("false", 5, at);
    });
    need_comma_ = true;
}

void JsonWriter::value(std::uint64_t number) {
    emit(21, [&](char* at) { return std::to_chars(separate(at), at + 21, number).ptr; });
    need_comma_ = true;
}

void JsonWriter::value(std::int64_t number) {
    emit(21, [&](char* at) { return std::to_chars(separate(at), at + 21, number).ptr; });
    need_comma_ = true;
}

void JsonWriter::value(double number) {
    emit(max_float_length + 1, [&](char* at) { return write_float(separate(at), number); });
    need_comma_ = true;
}

void JsonWriter::value(std::string_view text) {
    append_string(text, false);
}

void JsonWriter::value(const JsonValue& json) {
    switch (json.kind()) {
        case JsonValue::Kind::Null:
            null();
            return;
        case JsonValue::Kind::Bool:
            value(*json.as_bool());
            return;
        case JsonValue::Kind::Unsigned:
            value(*json.as_unsigned());
            return;
        case JsonValue::Kind::Negative:
            value(*json.as_negative());
            return;
        case JsonValue::Kind::Float:
            value(*json.as_float());
            return;
        case JsonValue::Kind::String:
            value(std::string_view(*json.as_string()));
            return;
        case JsonValue::Kind::Array:
            begin_array();
            for (const JsonValue& element : *json.as_array()) {
                value(element);
            }
            end_array();
            return;
        case JsonValue::Kind::Object:
            begin_object();
            for (const auto& [name, member] : *json.as_object()) {
                key(name);
                value(member);
            }
            end_object();
            return;
    }
}

std::string write_canonical(const JsonValue& value) {
    JsonWriter writer;
    writer.value(value);
    return std::move(writer).take();
}

}  // namespace qm
