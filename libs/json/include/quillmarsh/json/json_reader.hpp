#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <quillmarsh/json/json_error.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm {

// The kind of the next value, told by its first byte.
enum class JsonToken : std::uint8_t { Null, Bool, Number, String, Array, Object };

// A number as read: a non-negative integer that fits 64 bits is unsigned, a negative one that
// fits is signed, every other number (fraction, exponent, -0, integers beyond 64 bits) a double.
using JsonNumber = std::variant<std::uint64_t, std::int64_t, double>;

// A pull reader over one JSON document (UTF-8 bytes, RFC 8259), for callers that bind values
// to their own records as they go, and the tree reader's base. It validates everything it
// passes over, strings (UTF-8, escapes, surrogate pairs) included.
//
// Arrays and objects entered with begin_array/begin_object or read by read_value or pass_value
// nest at most max_depth levels; skip_value has no limit. Neither skipping call recurses. After a
// failure the reader is spent: every error comes with the line and column where it was detected.
//
//     reader.begin_object();
//     while (auto key = reader.next_key(); key && *key) { ...read or skip the value... }
//     reader.finish();
class JsonReader {
  public:
    static constexpr std::size_t max_depth = 127;

    // The reader views the text, which must outlive it.
    explicit JsonReader(std::string_view text) noexcept : text_(text) {}
    explicit JsonReader(const char* text) noexcept : text_(text) {}
    explicit JsonReader(std::string&&) = delete;

    // The kind of the next value, after white space; nothing is consumed.
    std::expected<JsonToken, JsonError> peek();

    // Scalars. Each expects its kind next (see peek); another kind fails with "expected value".
    std::expected<void, JsonError> read_null();
    std::expected<bool, JsonError> read_bool();
    std::expected<JsonNumber, JsonError> read_number();
    // The decoded text, valid until the reader's next call.
    std::expected<std::string_view, JsonError> read_string();

    // Enters the array next in the text; then next_element() before each element tells whether
    // one follows (true) or the array has ended (false, the "]" consumed).
    std::expected<void, JsonError> begin_array();
    std::expected<bool, JsonError> next_element();

    // Enters the object next in the text; then next_key() gives each member's decoded key (valid
    // until the reader's next call), the ":" consumed, or nothing once the "}" was consumed.
    std::expected<void, JsonError> begin_object();
    std::expected<std::optional<std::string_view>, JsonError> next_key();

    // Passes over the next value, checking only that it is well-formed, at any depth.
    std::expected<void, JsonError> skip_value();
    // Passes over the next value as read_value would read it, the nesting limit included, but
    // without building it: the memory it takes does not grow with the value.
    std::expected<void, JsonError> pass_value();
    // Reads the next value into a tree; a repeated key keeps its last value.
    std::expected<JsonValue, JsonError> read_value();

    // Ends the document: only white space may follow.
    std::expected<void, JsonError> finish();

    // Places an error found by the caller (a binding error) at the last byte read.
    JsonError locate(JsonError error) const;

    // How many arrays and objects enclose the reader's position.
    std::size_t depth() const noexcept { return depth_; }

  private:
    // The internal steps return false after recording the failure and where it was seen:
    // `consumed` counts the bytes up to and including the offending one (or all of them at the
    // end of the text).
    bool fail(JsonErrorKind kind, std::size_t consumed) noexcept;
    bool fail_here(JsonErrorKind kind) noexcept { return fail(kind, pos_ + 1); }
    bool fail_at_end(JsonErrorKind kind) noexcept { return fail(kind, text_.size()); }
    std::unexpected<JsonError> error() const;

    bool at_end() const noexcept { return pos_ == text_.size(); }
    unsigned char byte() const noexcept { return static_cast<unsigned char>(text_[pos_]); }
    void skip_white_space() noexcept;

    bool scan_literal(std::string_view rest) noexcept;
    template <bool Decode>
    bool scan_string(std::string_view& out);
    bool scan_escape(const char*& p, bool decode);
    bool scan_number(JsonNumber* out);
    bool scan_scalar(JsonToken token);
    bool peek_token(JsonToken& token) noexcept;
    bool expect_token(JsonToken wanted) noexcept;

    bool enter() noexcept;
    std::expected<void, JsonError> begin(JsonToken container);
    bool stepped(bool more) noexcept;
    bool container_step(char close, bool first, bool& more) noexcept;
    bool array_step(bool first, bool& more) noexcept { return container_step(']', first, more); }
    template <bool Decode>
    bool object_step(bool first, std::string_view& key, bool& more);

    bool parse_into(JsonValue& out);
    bool skip(bool within_limit);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    // Whether the innermost container entered through the pull calls has no element yet.
    bool first_ = false;
    std::optional<JsonErrorKind> failure_;
    std::size_t failure_consumed_ = 0;
    std::string scratch_;  // decoded text of strings with escapes
    std::string open_;     // the containers that skip() is inside, one byte each
};

// Reads one whole document into a tree (nothing but white space may follow the value).
std::expected<JsonValue, JsonError> read_json(std::string_view text);

}  // namespace qm
