#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <quillmarsh/json/json_error.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm {

// JsonReader's pull calls over a value that was already read, so that one binding code serves
// JSON text and values alike. The value must outlive the reader. Errors carry the position given
// at construction (the end of the object whose kept members are read), or none.
//
//     JsonTreeReader reader(value);
//     reader.begin_object();
//     while (auto key = reader.next_key(); key && *key) { ...read or skip the value... }
class JsonTreeReader {
  public:
    explicit JsonTreeReader(const JsonValue& value,
                            std::optional<JsonPosition> position = std::nullopt)
        : next_(&value), position_(position) {}

    std::expected<JsonToken, JsonError> peek();
    std::expected<void, JsonError> read_null();
    std::expected<bool, JsonError> read_bool();
    std::expected<JsonNumber, JsonError> read_number();
    std::expected<std::string_view, JsonError> read_string();
    std::expected<void, JsonError> begin_array();
    std::expected<bool, JsonError> next_element();
    std::expected<void, JsonError> begin_object();
    std::expected<std::optional<std::string_view>, JsonError> next_key();
    std::expected<void, JsonError> skip_value();
    // A tree has no text to check: the same as skip_value.
    std::expected<void, JsonError> pass_value() { return skip_value(); }
    std::expected<JsonValue, JsonError> read_value();

    JsonError locate(JsonError error) const;

    // The length of the innermost array, for the error of one with too many values.
    std::size_t array_length() const noexcept;

  private:
    struct Frame {
        const JsonArray* array = nullptr;
        std::size_t index = 0;
        JsonObject::const_iterator member;
        JsonObject::const_iterator end;
    };

    // The next value, consumed; a misuse (no value, or another kind) fails as "expected value".
    std::expected<const JsonValue*, JsonError> take(JsonValue::Kind kind);
    std::unexpected<JsonError> misuse() const;

    const JsonValue* next_ = nullptr;
    std::vector<Frame> frames_;
    std::optional<JsonPosition> position_;
};

}  // namespace qm
