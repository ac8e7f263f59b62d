#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <quillmarsh/base/timestamp.hpp>

namespace qm {

class JsonValue;

enum class JsonErrorKind : std::uint8_t {
    // The text is no well-formed JSON.
    EofWhileParsingValue,
    EofWhileParsingList,
    EofWhileParsingObject,
    EofWhileParsingString,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    ExpectedIdent,
    ExpectedValue,
    KeyMustBeAString,
    TrailingComma,
    TrailingCharacters,
    RecursionLimitExceeded,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    LoneSurrogate,
    ControlCharacterInString,
    InvalidUtf8,
    // Well-formed JSON that does not fit the record it is bound to.
    MissingField,
    DuplicateField,
    InvalidType,
    InvalidValue,
    InvalidLength,
    UnknownVariant,
    InvalidTimestamp,
    // A field that may be left out but must not be null when it is there.
    NullNotAllowed,
};

// A value as error texts name it: "null", "boolean `true`", "integer `-5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
class JsonFound {
  public:
    static JsonFound null();
    static JsonFound boolean(bool value);
    static JsonFound integer(std::uint64_t value);
    static JsonFound integer(std::int64_t value);
    static JsonFound floating(double value);
    static JsonFound string(std::string_view value);
    static JsonFound sequence();
    static JsonFound map();
    static JsonFound of(const JsonValue& value);

    const std::string& text() const noexcept { return text_; }

  private:
    explicit JsonFound(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// Where a failure was detected: lines count from 1, columns are bytes into the line (the
// offending byte's column, or the line's length at the end of the text).
struct JsonPosition {
    std::size_t line = 1;
    std::size_t column = 0;
    friend bool operator==(const JsonPosition&, const JsonPosition&) = default;
};

// A failure to read JSON or to bind it to a record. Its message is the kind's text, followed by
// " at line L column C" when it was found in JSON text (not when it was found in a value that
// had already been read).
class JsonError {
  public:
    // A kind whose text is fixed (the syntax kinds).
    explicit JsonError(JsonErrorKind kind) noexcept : kind_(kind) {}

    static JsonError missing_field(std::string_view key);
    static JsonError duplicate_field(std::string_view key);
    static JsonError invalid_type(const JsonFound& found, std::string_view expected);
    static JsonError invalid_value(const JsonFound& found, std::string_view expected);
    static JsonError invalid_length(std::size_t count, std::string_view expected);
    static JsonError unknown_variant(std::string_view name,
                                     std::span<const std::string_view> allowed);
    static JsonError invalid_timestamp(TimestampError error);

    JsonErrorKind kind() const noexcept { return kind_; }
    const std::optional<JsonPosition>& position() const noexcept { return position_; }
    JsonError& at(JsonPosition position) noexcept {
        position_ = position;
        return *this;
    }

    // The text without the position.
    std::string text() const;
    // The text with the position, when there is one.
    std::string message() const;

    friend bool operator==(const JsonError&, const JsonError&) = default;

  private:
    JsonError(JsonErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    JsonErrorKind kind_;
    std::string detail_;  // the composed text of the binding kinds
    std::optional<JsonPosition> position_;
};

}  // namespace qm
