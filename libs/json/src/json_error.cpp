/*
 * Turns JSON failures into the messages a user reads. Syntax errors carry only a kind, whose
 * wording comes from one fixed table, while the factories for binding errors (missing fields,
 * wrong types, bad lengths and the like) build their wording on the spot and store it as detail. A
 * JsonFound supplies the phrase for the value that was met, and the type and value errors put it
 * in front of what was expected. The position is separate from the wording and is added only when
 * the final message is put together.
 */
#include <cmath>

#include <fmt/format.h>

#include <quillmarsh/base/float_text.hpp>
#include <quillmarsh/json/json_error.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm {
namespace {

// The views returned point at string literals, so they stay valid for the whole run of the
// program.
std::string_view fixed_text(JsonErrorKind kind) noexcept {
    switch (kind) {
        case JsonErrorKind::EofWhileParsingValue:
            return "EOF while parsing a value";
        case JsonErrorKind::EofWhileParsingList:
            return "EOF while parsing a list";
        case JsonErrorKind::EofWhileParsingObject:
            return "EOF while parsing an object";
        case JsonErrorKind::EofWhileParsingString:
            return "EOF while parsing a string";
        case JsonErrorKind::ExpectedColon:
            return "expected `:`";
        case JsonErrorKind::ExpectedListCommaOrEnd:
            return "expected `,` or `]`";
        case JsonErrorKind::ExpectedObjectCommaOrEnd:
            return "expected `,` or `}`";
        case JsonErrorKind::ExpectedIdent:
            return "expected ident";
        case JsonErrorKind::ExpectedValue:
            return "expected value";
        case JsonErrorKind::KeyMustBeAString:
            return "key must be a string";
        case JsonErrorKind::TrailingComma:
            return "trailing comma";
        case JsonErrorKind::TrailingCharacters:
            return "trailing characters";
        case JsonErrorKind::RecursionLimitExceeded:
            return "recursion limit exceeded";
        case JsonErrorKind::InvalidEscape:
            return "invalid escape";
        case JsonErrorKind::InvalidNumber:
            return "invalid number";
        case JsonErrorKind::NumberOutOfRange:
            return "number out of range";
        case JsonErrorKind::LoneSurrogate:
            return "lone surrogate in hex escape";
        case JsonErrorKind::ControlCharacterInString:
            return "control character (\\u0000-\\u001F) found while parsing a string";
        case JsonErrorKind::InvalidUtf8:
            return "invalid UTF-8 in string";
        case JsonErrorKind::NullNotAllowed:
            return "null is not allowed for this field";
        default:
            return "invalid JSON";  // binding kinds carry their own text
    }
}

std::string backquoted(std::string_view text) {
    return fmt::format("`{}`", text);
}

}  // namespace

JsonFound JsonFound::null() {
    return JsonFound("null");
}
JsonFound JsonFound::boolean(bool value) {
    return JsonFound(value ? "boolean `true`" : "boolean `false`");
}
// Signed and unsigned values have separate overloads so that each 64-bit range prints exactly,
// without a conversion that could change the sign.
JsonFound JsonFound::integer(std::uint64_t value) {
    return JsonFound(fmt::format("integer `{}`", value));
}
JsonFound JsonFound::integer(std::int64_t value) {
    return JsonFound(fmt::format("integer `{}`", value));
}
JsonFound JsonFound::floating(double value) {
    // The plain decimal form, with ".0" added to whole numbers so they read as floating point.
    std::string text = shortest_text(value);
    // For example, 3 is shown as "3.0" and 2.5 stays as it is. Infinities and NaN are excluded
    // because a decimal suffix would make no sense on them.
    if (std::isfinite(value) && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return JsonFound(fmt::format("floating point `{}`", text));
}
// The value goes between the quotation marks as it is; nothing in it is escaped.
JsonFound JsonFound::string(std::string_view value) {
    return JsonFound(fmt::format("string \"{}\"", value));
}
JsonFound JsonFound::sequence() {
    return JsonFound("sequence");
}
JsonFound JsonFound::map() {
    return JsonFound("map");
}

// Each accessor is dereferenced without a check, which relies on the kind tested by its case
// label. A new kind needs a case here, or it would be described as null.
JsonFound JsonFound::of(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::Null:
            return null();
        case JsonValue::Kind::Bool:
            return boolean(*value.as_bool());
        case JsonValue::Kind::Unsigned:
            return integer(*value.as_unsigned());
        case JsonValue::Kind::Negative:
            return integer(*value.as_negative());
        case JsonValue::Kind::Float:
            return floating(*value.as_float());
        case JsonValue::Kind::String:
            return string(*value.as_string());
        case JsonValue::Kind::Array:
            return sequence();
        case JsonValue::Kind::Object:
            return map();
    }
    return null();
}

JsonError JsonError::missing_field(std::string_view key) {
    return {JsonErrorKind::MissingField, "missing field " + backquoted(key)};
}
JsonError JsonError::duplicate_field(std::string_view key) {
    return {JsonErrorKind::DuplicateField, "duplicate field " + backquoted(key)};
}
JsonError JsonError::invalid_type(const JsonFound& found, std::string_view expected) {
    return {JsonErrorKind::InvalidType,
            fmt::format("invalid type: {}, expected {}", found.text(), expected)};
}
JsonError JsonError::invalid_value(const JsonFound& found, std::string_view expected) {
    return {JsonErrorKind::InvalidValue,
            fmt::format("invalid value: {}, expected {}", found.text(), expected)};
}
JsonError JsonError::invalid_length(std::size_t count, std::string_view expected) {
    return {JsonErrorKind::InvalidLength,
            fmt::format("invalid length {}, expected {}", count, expected)};
}
// The allowed names keep the order of the span. With `a` and `b` allowed, the name x gives:
// unknown variant `x`, expected one of `a`, `b`.
JsonError JsonError::unknown_variant(std::string_view name,
                                     std::span<const std::string_view> allowed) {
    std::string text = fmt::format("unknown variant {}, expected one of ", backquoted(name));
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        text += (i == 0 ? "" : ", ") + backquoted(allowed[i]);
    }
    return {JsonErrorKind::UnknownVariant, std::move(text)};
}
JsonError JsonError::invalid_timestamp(TimestampError error) {
    return {JsonErrorKind::InvalidTimestamp, std::string(qm::message(error))};
}

// Stored detail takes precedence, and an empty detail selects the fixed text for the kind. A kind
// absent from that table therefore needs detail to say anything more specific than "invalid JSON".
std::string JsonError::text() const {
    return detail_.empty() ? std::string(fixed_text(kind_)) : detail_;
}

std::string JsonError::message() const {
    if (!position_) {
        return text();
    }
    return fmt::format("{} at line {} column {}", text(), position_->line, position_->column);
}

}  // namespace qm
