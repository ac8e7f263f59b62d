/*
 * Reads JSON text as a stream of pulled tokens, with one cursor, pos_, moving forward over the
 * input. The internal steps check the grammar, advance the cursor and return false once a failure
 * is recorded; the public calls turn that failure into an error with a line and column. A
 * container is opened with a begin call and then stepped until the step reports its end, and each
 * element or member value must be consumed between two steps. The first failure is kept, so later
 * reads report it again instead of going on from a broken place.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <quillmarsh/base/float_text.hpp>
#include <quillmarsh/json/json_reader.hpp>

namespace qm {
namespace {

// What a byte inside a string asks of the scanner.
enum ByteClass : std::uint8_t { Plain, Quote, Backslash, Control, NonAscii };

// The table is built at compile time, so the string scanner classifies a byte with one lookup. The
// quotation mark and the backslash are set after the loop because the loop has marked them Plain.
constexpr std::array<std::uint8_t, 256> string_classes = [] {
    std::array<std::uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = b < 0x20 ? Control : b >= 0x80 ? NonAscii : Plain;
    }
    table['"'] = Quote;
    table['\\'] = Backslash;
    return table;
}();

bool is_digit(unsigned char c) noexcept {
    // The unsigned cast folds two comparisons into one: a byte below '0' gives a negative
    // difference, which becomes a huge number and fails the test.
    return static_cast<unsigned>(c - '0') < 10u;
}

int hex_value(unsigned char c) noexcept {
    if (is_digit(c)) {
        return c - '0';
    }
    // Setting this bit maps upper case letters to lower case, so 'C' (0x43) becomes 'c' (0x63) and
    // yields 12. Digits have already returned by now.
    c |= 0x20;
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The length of the well-formed UTF-8 sequence at p (whose first byte is not ASCII), or 0.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char lead = p[0];
    const std::size_t available = static_cast<std::size_t>(end - p);
    // The length test comes before the read of p[i], so a sequence cut off by the end of the input
    // is rejected without reading past it.
    const auto continuation = [&](std::size_t i, unsigned char low = 0x80,
                                  unsigned char high = 0xBF) {
        return i < available && p[i] >= low && p[i] <= high;
    };
    // Leads C0 and C1 are left out because they could only start overlong forms of ASCII. They
    // fall through to 0, as does a continuation byte with no lead before it.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms (E0 below A0) and no surrogates (ED above 9F).
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    // After F0 the second byte starts at 90 to exclude overlong forms, and after F4 it stops at 8F
    // because U+10FFFF is the last code point.
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

// The caller must pass a code point that is not a surrogate, since no check is made here. U+20AC
// takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The power of ten just above the magnitude of a well-formed JSON number whose value is not
// zero: positive for 1.0 and larger, zero or negative below it ("12.5" → 2, "0.003" → -2,
// "1e400" → 401). Only its sign matters, so the exponent saturates.
std::int64_t decimal_magnitude(std::string_view number) noexcept {
    std::size_t i = number.starts_with('-') ? 1 : 0;
    std::int64_t magnitude = 0;
    bool seen_nonzero = false;
    bool after_point = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        const char c = number[i];
        if (c == '.') {
            after_point = true;
        } else if (!seen_nonzero) {
            if (c != '0') {
                seen_nonzero = true;
                // The first nonzero digit counts only when it stands before the point. In "0.003"
                // the two zeros after the point have already brought the magnitude to -2, and the
                // 3 leaves it there.
                magnitude += after_point ? 0 : 1;
            } else if (after_point) {
                --magnitude;
            }
        } else if (!after_point) {
            ++magnitude;
        }
    }
    if (i < number.size()) {
        // Steps over the "e" and then an optional sign; the loop below relies on digits alone
        // being left.
        ++i;
        const bool negative_exponent = i < number.size() && number[i] == '-';
        i += (i < number.size() && (number[i] == '-' || number[i] == '+')) ? 1 : 0;
        constexpr std::int64_t limit = std::int64_t{1} << 40;
        std::int64_t exponent = 0;
        for (; i < number.size(); ++i) {
            // Clamping after every digit keeps the product far below the 64-bit limit, however
            // many exponent digits the text has.
            exponent = std::min(limit, exponent * 10 + (number[i] - '0'));
        }
        magnitude += negative_exponent ? -exponent : exponent;
    }
    return magnitude;
}

// `consumed` counts bytes up to and including the offending one, which makes columns start at 1.
// For "[1," then a newline and "x", the failure at x has 5 bytes consumed and the line starts at
// offset 4, so the column is 1. Columns count bytes, not characters.
JsonPosition position_of(std::string_view text, std::size_t consumed) noexcept {
    const std::string_view before = text.substr(0, consumed);
    JsonPosition position;
    std::size_t line_start = 0;
    for (std::size_t i = before.find('\n'); i != std::string_view::npos;
         i = before.find('\n', i + 1)) {
        ++position.line;
        line_start = i + 1;
    }
    position.column = consumed - line_start;
    return position;
}

}  // namespace

// The earliest failure wins, because later ones may only follow from it. The constant false result
// lets a caller record the failure and return in one statement.
bool JsonReader::fail(JsonErrorKind kind, std::size_t consumed) noexcept {
    if (!failure_) {
        failure_ = kind;
        failure_consumed_ = consumed;
    }
    return false;
}

// The line and column are worked out only here, so successful reading never pays for counting
// newlines.
std::unexpected<JsonError> JsonReader::error() const {
    JsonError error(failure_.value_or(JsonErrorKind::ExpectedValue));
    return std::unexpected(std::move(error.at(position_of(text_, failure_consumed_))));
}

// Stamps an error made outside the scanner with the current cursor, that is, the end of what has
// been consumed so far.
JsonError JsonReader::locate(JsonError error) const {
    error.at(position_of(text_, pos_));
    return error;
}

void JsonReader::skip_white_space() noexcept {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            return;
        }
        ++pos_;
    }
}

// Consumes white space but not the token itself: the first byte decides the kind, and the scan
// functions expect the cursor to be still on it. `token` is left untouched on failure.
bool JsonReader::peek_token(JsonToken& token) noexcept {
    if (failure_) {
        return false;
    }
    skip_white_space();
    if (at_end()) {
        return fail_at_end(JsonErrorKind::EofWhileParsingValue);
    }
    switch (byte()) {
        case 'n':
            token = JsonToken::Null;
            return true;
        case 't':
        case 'f':
            token = JsonToken::Bool;
            return true;
        case '"':
            token = JsonToken::String;
            return true;
        case '[':
            token = JsonToken::Array;
            return true;
        case '{':
            token = JsonToken::Object;
            return true;
        default:
            if (byte() == '-' || is_digit(byte())) {
                token = JsonToken::Number;
                return true;
            }
            return fail_here(JsonErrorKind::ExpectedValue);
    }
}

// At the first letter of a literal whose remaining letters are `rest`.
bool JsonReader::scan_literal(std::string_view rest) noexcept {
    // The first letter was already matched by peek_token, so only the rest is compared. "nul" at
    // the end of the input is an end-of-file error and "nulx" an ident error. "nullx" passes here,
    // and the stray x is left for whatever step comes next.
    ++pos_;
    for (const char expected : rest) {
        if (at_end()) {
            return fail_at_end(JsonErrorKind::EofWhileParsingValue);
        }
        if (text_[pos_] != expected) {
            return fail_here(JsonErrorKind::ExpectedIdent);
        }
        ++pos_;
    }
    return true;
}

// At the opening quotation mark. Without Decode the text is only checked; with it, `out` views
// the input when the string has no escapes and the scratch buffer otherwise.
template <bool Decode>
bool JsonReader::scan_string(std::string_view& out) {
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* p = begin + pos_ + 1;
    // `segment` marks the start of text not yet copied to the scratch buffer. The cursor pos_
    // stays on the opening quotation mark until the closing one is found.
    const char* segment = p;
    bool escaped = false;
    for (;;) {
        while (p != end && string_classes[static_cast<unsigned char>(*p)] == Plain) {
            ++p;
        }
        if (p == end) {
            return fail_at_end(JsonErrorKind::EofWhileParsingString);
        }
        switch (string_classes[static_cast<unsigned char>(*p)]) {
            case Quote:
                if constexpr (Decode) {
                    if (escaped) {
                        // Adds the piece after the last escape. The resulting view is overwritten
                        // when the next string with escapes is decoded.
                        scratch_.append(segment, p);
                        out = scratch_;
                    } else {
                        out = std::string_view(segment, static_cast<std::size_t>(p - segment));
                    }
                }
                pos_ = static_cast<std::size_t>(p - begin) + 1;
                return true;
            case Backslash:
                if constexpr (Decode) {
                    // The buffer is cleared at the first escape only, so later escapes in the same
                    // string append to it. For a\nb, "a" is copied here, scan_escape adds the
                    // newline, and "b" is added at the closing quotation mark.
                    if (!escaped) {
                        scratch_.clear();
                        escaped = true;
                    }
                    scratch_.append(segment, p);
                }
                if (!scan_escape(p, Decode)) {
                    return false;
                }
                // Copying resumes after the escape, so its raw characters never reach the output.
                segment = p;
                break;
            case Control:
                return fail(JsonErrorKind::ControlCharacterInString,
                            static_cast<std::size_t>(p - begin) + 1);
            default: {
                const auto* u = reinterpret_cast<const unsigned char*>(p);
                const std::size_t length =
                    utf8_length(u, reinterpret_cast<const unsigned char*>(end));
                if (length == 0) {
                    return fail(JsonErrorKind::InvalidUtf8,
                                static_cast<std::size_t>(p - begin) + 1);
                }
                // The whole sequence is stepped over at once and stays part of the current
                // segment, so its bytes are passed on unchanged.
                p += length;
            }
        }
    }
}

// At a backslash inside a string; leaves p after the escape, its character appended to the
// scratch buffer when decoding.
bool JsonReader::scan_escape(const char*& p, bool decode) {
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    // Turns a pointer into the byte count that position_of expects, with the byte pointed at
    // included.
    const auto consumed = [&](const char* q) { return static_cast<std::size_t>(q - begin) + 1; };
    ++p;
    if (p == end) {
        return fail_at_end(JsonErrorKind::EofWhileParsingString);
    }
    char simple = 0;
    switch (*p) {
        case '"':
        case '\\':
        case '/':
            simple = *p;
            break;
        case 'b':
            simple = '\b';
            break;
        case 'f':
            simple = '\f';
            break;
        case 'n':
            simple = '\n';
            break;
        case 'r':
            simple = '\r';
            break;
        case 't':
            simple = '\t';
            break;
        case 'u':
            break;
        default:
            return fail(JsonErrorKind::InvalidEscape, consumed(p));
    }
    if (simple != 0) {
        if (decode) {
            scratch_ += simple;
        }
        ++p;
        return true;
    }

    // \uXXXX, with a surrogate pair as two escapes in a row.
    const auto hex4 = [&](std::uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            // Advancing before each read works because p starts on the "u". After the fourth digit
            // one more step leaves p just past the escape.
            ++p;
            if (p == end) {
                return fail_at_end(JsonErrorKind::EofWhileParsingString);
            }
            const int digit = hex_value(static_cast<unsigned char>(*p));
            if (digit < 0) {
                return fail(JsonErrorKind::InvalidEscape, consumed(p));
            }
            value = value << 4 | static_cast<std::uint32_t>(digit);
        }
        ++p;
        return true;
    };
    std::uint32_t code = 0;
    if (!hex4(code)) {
        return false;
    }
    // A low surrogate can only be the second half of a pair, and a valid pair consumes it further
    // down, so meeting one here is an error. p - 1 is the last hex digit.
    if (code >= 0xDC00 && code <= 0xDFFF) {
        return fail(JsonErrorKind::LoneSurrogate, consumed(p - 1));
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
        if (end - p < 2 || p[0] != '\\' || p[1] != 'u') {
            // When the input stops right after the high surrogate, or after the backslash that
            // follows it, the pair may merely be cut short, so this is an end-of-file error rather
            // than a lone surrogate.
            if (end - p < 2 && (p == end || p[0] == '\\')) {
                return fail_at_end(JsonErrorKind::EofWhileParsingString);
            }
            return fail(JsonErrorKind::LoneSurrogate, consumed(p - 1));
        }
        ++p;  // at the "u" of the second escape
        std::uint32_t low = 0;
        if (!hex4(low)) {
            return false;
        }
        if (low < 0xDC00 || low > 0xDFFF) {
            return fail(JsonErrorKind::LoneSurrogate, consumed(p - 1));
        }
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (decode) {
        append_utf8(scratch_, code);
    }
    return true;
}

// At the first byte of a number ("-" or a digit). Without `out` the number is only checked.
bool JsonReader::scan_number(JsonNumber* out) {
    const std::size_t start = pos_;
    const bool negative = byte() == '-';
    if (negative) {
        ++pos_;
    }
    // Only looks at the next byte and leaves it in place, so the loops that follow still see that
    // digit.
    const auto expect_digit = [&] {
        if (at_end()) {
            return fail_at_end(JsonErrorKind::EofWhileParsingValue);
        }
        return is_digit(byte()) || fail_here(JsonErrorKind::InvalidNumber);
    };
    if (!expect_digit()) {
        return false;
    }

    std::uint64_t magnitude = 0;
    bool overflow = false;
    // A leading zero must stand alone: "01" fails, while "0", "0.5" and "0e1" go on.
    if (byte() == '0') {
        ++pos_;
        if (!at_end() && is_digit(byte())) {
            return fail_here(JsonErrorKind::InvalidNumber);
        }
    } else {
        constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
        for (; !at_end() && is_digit(byte()); ++pos_) {
            const unsigned digit = byte() - '0';
            // Tests before multiplying whether the next digit still fits. With magnitude
            // 1844674407370955161, digit 5 gives exactly the largest 64-bit value, while digit 6
            // sets the flag. Once set it stays set, and the wrapped magnitude is not used.
            overflow = overflow || magnitude > (limit - digit) / 10;
            magnitude = magnitude * 10 + digit;
        }
    }
    bool integer = true;
    // A fraction or an exponent needs at least one digit.
    const auto expect_digits = [&] {
        if (!expect_digit()) {
            return false;
        }
        while (!at_end() && is_digit(byte())) {
            ++pos_;
        }
        return true;
    };
    if (!at_end() && byte() == '.') {
        ++pos_;
        if (!expect_digits()) {
            return false;
        }
        integer = false;
    }
    if (!at_end() && (byte() == 'e' || byte() == 'E')) {
        ++pos_;
        if (!at_end() && (byte() == '+' || byte() == '-')) {
            ++pos_;
        }
        if (!expect_digits()) {
            return false;
        }
        integer = false;
    }
    // A number that is only checked is judged by its syntax, not its range: 1e400 passes here and
    // fails only when its value is wanted.
    if (out == nullptr) {
        return true;
    }

    // Integers keep full precision: those without a minus sign are stored as unsigned 64-bit
    // values, and those below zero as signed ones.
    if (integer && !overflow) {
        constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
        if (!negative) {
            *out = magnitude;
            return true;
        }
        // Zero is left out so that "-0" goes on to the double path and keeps its sign. The upper
        // bound admits -9223372036854775808, whose magnitude does not fit in a signed integer.
        if (magnitude != 0 && magnitude <= most_negative) {
            *out = static_cast<std::int64_t>(0 - magnitude);  // two's complement, no overflow
            return true;
        }
    }
    // -0, fractions, exponents and integers beyond 64 bits.
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    double value = 0;
    // The same error code covers values that are too large and too small, so the magnitude tells
    // them apart: "1e400" gives 401 and fails, while "1e-400" gives -399 and becomes zero.
    if (read_double(first, last, value).ec == std::errc::result_out_of_range) {
        // Too small rounds to zero like any other inexact value; too large has no double.
        // Decided from the text itself: the C library's parsers follow the process locale.
        if (decimal_magnitude(std::string_view(first, last)) > 0) {
            return fail(JsonErrorKind::NumberOutOfRange, pos_);
        }
        value = negative ? -0.0 : 0.0;
    }
    *out = value;
    return true;
}

// At the first byte of a scalar of the given kind; checks it and passes over it.
bool JsonReader::scan_scalar(JsonToken token) {
    std::string_view ignored;
    switch (token) {
        case JsonToken::Null:
            return scan_literal("ull");
        case JsonToken::Bool:
            return scan_literal(byte() == 't' ? "rue" : "alse");
        case JsonToken::Number:
            return scan_number(nullptr);
        case JsonToken::String:
            return scan_string<false>(ignored);
        default:
            return false;
    }
}

// At the "[" or "{" of a container that counts toward the nesting limit.
bool JsonReader::enter() noexcept {
    // The limit is tested before anything is consumed, so a refused bracket changes neither the
    // depth nor the cursor. Each successful entry must be matched by one decrement of depth_ when
    // the container closes.
    if (depth_ == max_depth) {
        return fail_here(JsonErrorKind::RecursionLimitExceeded);
    }
    ++depth_;
    ++pos_;
    return true;
}

// After the opening bracket (first) or after an element: consumes the closing bracket (more is
// false) or the comma before the next element (more is true).
bool JsonReader::container_step(char close, bool first, bool& more) noexcept {
    const bool list = close == ']';
    const JsonErrorKind eof =
        list ? JsonErrorKind::EofWhileParsingList : JsonErrorKind::EofWhileParsingObject;
    const auto close_byte = static_cast<unsigned char>(close);
    skip_white_space();
    if (at_end()) {
        return fail_at_end(eof);
    }
    // The closing bracket is looked for before the comma, so both "[]" and the end of "[1]" are
    // handled here.
    if (byte() == close_byte) {
        ++pos_;
        more = false;
        return true;
    }
    more = true;
    // No comma may come before the first element. The cursor already stands on its first byte, and
    // the caller checks what it is.
    if (first) {
        return true;
    }
    if (byte() != ',') {
        return fail_here(list ? JsonErrorKind::ExpectedListCommaOrEnd
                              : JsonErrorKind::ExpectedObjectCommaOrEnd);
    }
    ++pos_;
    skip_white_space();
    if (at_end()) {
        return list || fail_at_end(eof);  // in a list, the missing value tells
    }
    // The comma is already consumed, so a closing bracket now means input such as "[1,]".
    return byte() != close_byte || fail_here(JsonErrorKind::TrailingComma);
}

// After "{" (first) or after a member's value: the next key with its ":" consumed, or the end.
template <bool Decode>
bool JsonReader::object_step(bool first, std::string_view& key, bool& more) {
    // This exit is taken both on a failure and on a normal closing brace; the recorded failure
    // tells the two apart.
    if (!container_step('}', first, more) || !more) {
        return !failure_;
    }
    if (byte() != '"') {
        return fail_here(JsonErrorKind::KeyMustBeAString);
    }
    if (!scan_string<Decode>(key)) {
        return false;
    }
    // Nothing is decoded between the key and its colon, so a key held in the scratch buffer is
    // still intact on return.
    skip_white_space();
    if (at_end()) {
        return fail_at_end(JsonErrorKind::EofWhileParsingObject);
    }
    if (byte() != ':') {
        return fail_here(JsonErrorKind::ExpectedColon);
    }
    ++pos_;
    more = true;
    return true;
}

// The templates are defined in this source file but called from others as well; without these
// explicit instantiations such calls could fail to link.
template bool JsonReader::object_step<true>(bool, std::string_view&, bool&);
template bool JsonReader::object_step<false>(bool, std::string_view&, bool&);
template bool JsonReader::scan_string<true>(std::string_view&);
template bool JsonReader::scan_string<false>(std::string_view&);

// Peeks and fails unless the next value is of the kind the caller asked for.
bool JsonReader::expect_token(JsonToken wanted) noexcept {
    JsonToken token{};
    return peek_token(token) && (token == wanted || fail_here(JsonErrorKind::ExpectedValue));
}

std::expected<JsonToken, JsonError> JsonReader::peek() {
    JsonToken token{};
    if (!peek_token(token)) {
        return error();
    }
    return token;
}

std::expected<void, JsonError> JsonReader::read_null() {
    if (!expect_token(JsonToken::Null) || !scan_literal("ull")) {
        return error();
    }
    return {};
}

std::expected<bool, JsonError> JsonReader::read_bool() {
    if (!expect_token(JsonToken::Bool)) {
        return error();
    }
    // The value is taken from the first letter before scan_literal moves the cursor past it.
    const bool value = byte() == 't';
    if (!scan_literal(value ? "rue" : "alse")) {
        return error();
    }
    return value;
}

std::expected<JsonNumber, JsonError> JsonReader::read_number() {
    JsonNumber number;
    if (!expect_token(JsonToken::Number) || !scan_number(&number)) {
        return error();
    }
    return number;
}

// The view points into the input or into the scratch buffer. Copy it if it must outlive the next
// string or key that is read.
std::expected<std::string_view, JsonError> JsonReader::read_string() {
    std::string_view text;
    if (!expect_token(JsonToken::String) || !scan_string<true>(text)) {
        return error();
    }
    return text;
}

std::expected<void, JsonError> JsonReader::begin(JsonToken container) {
    if (!expect_token(container) || !enter()) {
        return error();
    }
    // One flag serves all levels. Opening a nested container sets it, and the steps through that
    // container clear it again, which is right for the parent because the nested container was one
    // of its elements. The nested container must therefore be stepped to its end before the
    // parent's next step.
    first_ = true;
    return {};
}

// After a pull step: the container's first element is behind it, and a closed container leaves
// its level.
bool JsonReader::stepped(bool more) noexcept {
    first_ = false;
    if (!more) {
        --depth_;
    }
    return more;
}

std::expected<void, JsonError> JsonReader::begin_array() {
    return begin(JsonToken::Array);
}

// True means that an element is waiting and must be consumed before the next call; false means
// that the closing bracket has been passed. The failure check comes first because a step would
// otherwise carry on from the failed position.
std::expected<bool, JsonError> JsonReader::next_element() {
    bool more = false;
    if (failure_ || !array_step(first_, more)) {
        return error();
    }
    return stepped(more);
}

std::expected<void, JsonError> JsonReader::begin_object() {
    return begin(JsonToken::Object);
}

// An empty optional marks the end of the object. The key may view the scratch buffer, so compare
// or copy it before reading the member's value, then consume that value before calling again.
std::expected<std::optional<std::string_view>, JsonError> JsonReader::next_key() {
    bool more = false;
    std::string_view key;
    if (failure_ || !object_step<true>(first_, key, more)) {
        return error();
    }
    if (!stepped(more)) {
        return std::nullopt;
    }
    return key;
}

// Meant for the end of the input: only white space may remain after the last value, so "1 2" fails
// at the 2.
std::expected<void, JsonError> JsonReader::finish() {
    if (failure_) {
        return error();
    }
    skip_white_space();
    if (!at_end()) {
        fail_here(JsonErrorKind::TrailingCharacters);
        return error();
    }
    return {};
}

}  // namespace qm
