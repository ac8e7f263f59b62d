#include <array>
#include <charconv>
#include <cmath>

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
void append_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    const ShortestDigits d = shortest_digits(value);
    const std::string_view digits(d.digits, static_cast<std::size_t>(d.count));
    const auto count = static_cast<std::size_t>(d.count);
    if (d.negative) {
        out += '-';
    }
    if (d.point >= d.count && d.point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(d.point - d.count), '0');
        out += ".0";
    } else if (d.point > 0 && d.point <= 16) {
        const auto point = static_cast<std::size_t>(d.point);
        out += digits.substr(0, point);
        out += '.';
        out += digits.substr(point);
    } else if (d.point > -5 && d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += digits;
    } else {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        char exponent[8];
        const auto end = std::to_chars(exponent, exponent + sizeof exponent, d.point - 1).ptr;
        out.append(exponent, end);
    }
}

template <class I>
void append_integer(std::string& out, I number) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    out.append(buffer, end);
}

}  // namespace

void JsonWriter::append_string(std::string_view text) {
    out_ += '"';
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char escape = escapes[static_cast<unsigned char>(text[i])];
        if (escape == 0) {
            continue;
        }
        out_.append(text, plain_from, i - plain_from);
        plain_from = i + 1;
        out_ += '\\';
        out_ += escape;
        if (escape == 'u') {
            constexpr char hex[] = "0123456789abcdef";
            const auto c = static_cast<unsigned char>(text[i]);
            out_ += "00";
            out_ += hex[c >> 4];
            out_ += hex[c & 0xF];
        }
    }
    out_.append(text, plain_from);
    out_ += '"';
}

void JsonWriter::key(std::string_view name) {
    separate();
    append_string(name);
    out_ += ':';
    need_comma_ = false;
}

void JsonWriter::null() {
    separate();
    out_ += "null";
    need_comma_ = true;
}

void JsonWriter::value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    need_comma_ = true;
}

void JsonWriter::value(std::uint64_t number) {
    separate();
    append_integer(out_, number);
    need_comma_ = true;
}

void JsonWriter::value(std::int64_t number) {
    separate();
    append_integer(out_, number);
    need_comma_ = true;
}

void JsonWriter::value(double number) {
    separate();
    append_float(out_, number);
    need_comma_ = true;
}

void JsonWriter::value(std::string_view text) {
    separate();
    append_string(text);
    need_comma_ = true;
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
