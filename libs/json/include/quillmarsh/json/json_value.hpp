#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qm {

class JsonValue;

using JsonArray = std::vector<JsonValue>;
// Members in ascending byte order of their keys (std::string compares bytes as unsigned).
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

// A JSON value. Numbers keep their kind: a non-negative integer is unsigned, a negative integer
// is signed, everything else (fractions, exponents, -0, integers beyond 64 bits) is a double.
// Two values are equal only when kind and content match: 1 never equals 1.0.
class JsonValue {
  public:
    enum class Kind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

    JsonValue() noexcept = default;
    JsonValue(std::nullptr_t) noexcept {}
    JsonValue(bool value) noexcept : data_(value) {}
    JsonValue(double value) noexcept : data_(value) {}
    JsonValue(float value) noexcept : data_(static_cast<double>(value)) {}
    // Any integer: non-negative values become Unsigned, negative ones Negative.
    template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>) JsonValue(I value)
    noexcept : data_(integer_data(value)) {}
    JsonValue(std::string value) noexcept : data_(std::move(value)) {}
    JsonValue(std::string_view value) : data_(std::string(value)) {}
    JsonValue(const char* value) : data_(std::string(value)) {}
    JsonValue(JsonArray value) noexcept : data_(std::move(value)) {}
    JsonValue(JsonObject value) noexcept : data_(std::move(value)) {}

    Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
    bool is_null() const noexcept { return kind() == Kind::Null; }
    bool is_bool() const noexcept { return kind() == Kind::Bool; }
    bool is_number() const noexcept {
        return kind() == Kind::Unsigned || kind() == Kind::Negative || kind() == Kind::Float;
    }
    bool is_string() const noexcept { return kind() == Kind::String; }
    bool is_array() const noexcept { return kind() == Kind::Array; }
    bool is_object() const noexcept { return kind() == Kind::Object; }

    // Typed views: null when the value is of another kind.
    const bool* as_bool() const noexcept { return std::get_if<bool>(&data_); }
    const std::uint64_t* as_unsigned() const noexcept { return std::get_if<std::uint64_t>(&data_); }
    const std::int64_t* as_negative() const noexcept { return std::get_if<std::int64_t>(&data_); }
    const double* as_float() const noexcept { return std::get_if<double>(&data_); }
    const std::string* as_string() const noexcept { return std::get_if<std::string>(&data_); }
    const JsonArray* as_array() const noexcept { return std::get_if<JsonArray>(&data_); }
    JsonArray* as_array() noexcept { return std::get_if<JsonArray>(&data_); }
    const JsonObject* as_object() const noexcept { return std::get_if<JsonObject>(&data_); }
    JsonObject* as_object() noexcept { return std::get_if<JsonObject>(&data_); }

    // Any number as a double (integers rounded to the nearest double); empty for other kinds.
    std::optional<double> number() const noexcept;

    // The member `key` of an object; null when this is no object or has no such member.
    const JsonValue* find(std::string_view key) const noexcept;

    friend bool operator==(const JsonValue&, const JsonValue&) = default;

  private:
    using Data = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double,
                              std::string, JsonArray, JsonObject>;

    // Built in the initialiser list: assigning in the constructor body made g++ 12 warn of
    // maybe-uninitialised members in long brace lists of values.
    template <std::integral I>
    static Data integer_data(I value) noexcept {
        if constexpr (std::is_signed_v<I>) {
            if (value < 0) {
                return Data(std::in_place_type<std::int64_t>, value);
            }
        }
        return Data(std::in_place_type<std::uint64_t>, static_cast<std::uint64_t>(value));
    }

    Data data_;
};

}  // namespace qm
