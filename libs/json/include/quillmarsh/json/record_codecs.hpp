/*
 * Maps a C++ type, at compile time, to the static functions that read it from a JSON reader and
 * write it to a JsonWriter. A reading first peeks at the next token where the kind matters, then
 * consumes the value, and passes a failure up as the error side of std::expected. Codecs for
 * optionals and lists wrap the codec of what they hold, and the record codec hands over to
 * read_record and write_record, which come back here for each field. Writing returns no status: a
 * failure is left in the RecordWriter shared by the whole encoding, and encode looks at it once
 * the writing is done.
 */
#pragma once

// How each kind of value reads and writes: texts, secrets, booleans, integers of a width,
// timestamps, any value, values that may be null, lists and records. Every reading runs over
// JSON text (JsonReader) and over values already read (JsonTreeReader) alike.

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/base/timestamp.hpp>
#include <quillmarsh/json/json_error.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_tree_reader.hpp>
#include <quillmarsh/json/json_value.hpp>
#include <quillmarsh/json/json_writer.hpp>

namespace qm::binding {

// A record's field table (record_binder.hpp).
template <class Record>
struct Table;

// Writing: a timestamp that cannot be written is remembered and ends the encoding as a failure.
struct RecordWriter {
    // Held by reference, so the JsonWriter must outlive this object; nested codecs all append to
    // the same text.
    JsonWriter& json;
    // Stays empty while the encoding is good. Once set, the text written so far must not be used
    // as a result.
    std::optional<TimestampError> failure;
};

using Status = std::expected<void, JsonError>;

// Tests only whether the table declares read_only, not its value: declaring it as false would
// switch writing off as well.
template <class Record>
constexpr bool writable_record = !requires {
    Table<Record>::read_only;
};

// The found value of a mismatch, read (a scalar) or named (a container) for the error text.

template <class Reader>
JsonError wrong_type(Reader& reader, JsonToken token, std::string_view expected) {
    // Each case below either sets this or returns, which the dereference at the end relies on. The
    // token must be the one just peeked, because it decides which read call is made.
    std::optional<JsonFound> found;
    switch (token) {
        case JsonToken::Null:
            if (auto r = reader.read_null(); !r) {
                // A scalar that cannot be read reports its own error, which takes the place of the
                // type mismatch.
                return std::move(r.error());
            }
            found = JsonFound::null();
            break;
        case JsonToken::Bool: {
            auto r = reader.read_bool();
            if (!r) {
                return std::move(r.error());
            }
            found = JsonFound::boolean(*r);
            break;
        }
        case JsonToken::Number: {
            auto r = reader.read_number();
            if (!r) {
                return std::move(r.error());
            }
            // The number's alternative picks the wording: a double is reported as floating, the
            // integer alternatives as integer.
            found = std::visit(
                [](auto n) {
                    if constexpr (std::is_same_v<decltype(n), double>) {
                        return JsonFound::floating(n);
                    } else {
                        return JsonFound::integer(n);
                    }
                },
                *r);
            break;
        }
        case JsonToken::String: {
            auto r = reader.read_string();
            if (!r) {
                return std::move(r.error());
            }
            found = JsonFound::string(*r);
            break;
        }
        case JsonToken::Array:
            // Containers are named without being entered, so a large array in the wrong place is
            // not read just to word the error.
            found = JsonFound::sequence();
            break;
        case JsonToken::Object:
            found = JsonFound::map();
            break;
    }
    // A scalar has been consumed by now, so the error is located with the reader past it; for a
    // container the reader has not been moved on by a read call.
    return reader.locate(JsonError::invalid_type(*found, expected));
}

// The next value's kind when it is `wanted`; otherwise the invalid-type error against `expected`.
template <class Reader>
Status expect(Reader& reader, JsonToken wanted, std::string_view expected) {
    // Peeking leaves the value unread: after success the caller must still consume it with the
    // matching read call.
    auto token = reader.peek();
    if (!token) {
        return std::unexpected(std::move(token.error()));
    }
    if (*token != wanted) {
        return std::unexpected(wrong_type(reader, *token, expected));
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Codecs: how one kind of value reads and writes.

struct TextCodec {
    static constexpr std::string_view expected = "a string";
    template <class Reader>
    static std::expected<std::string, JsonError> read(Reader& reader) {
        if (auto s = expect(reader, JsonToken::String, expected); !s) {
            return std::unexpected(std::move(s.error()));
        }
        auto text = reader.read_string();
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        // Copies the characters, so the result does not depend on the reader's storage.
        return std::string(*text);
    }
    static void write(RecordWriter& w, const std::string& text) { w.json.value(text); }
};

// Tokens: read straight from the text into a secret, never written.
struct SecretCodec {
    // With no write function here, WritableCodec is false for this codec, and FieldOf::make stores
    // a null writer for such a field.
    template <class Reader>
    static std::expected<SecretString, JsonError> read(Reader& reader) {
        if (auto s = expect(reader, JsonToken::String, TextCodec::expected); !s) {
            return std::unexpected(std::move(s.error()));
        }
        auto text = reader.read_string();
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        return SecretString(*text);
    }
};

struct BoolCodec {
    static constexpr std::string_view expected = "a boolean";
    template <class Reader>
    static std::expected<bool, JsonError> read(Reader& reader) {
        if (auto s = expect(reader, JsonToken::Bool, expected); !s) {
            return std::unexpected(std::move(s.error()));
        }
        return reader.read_bool();
    }
    static void write(RecordWriter& w, bool flag) { w.json.value(flag); }
};

// Integers of one width: a number without fraction or exponent within the type's range.
template <class Int>
struct IntCodec {
    // Chosen at compile time by a lambda called on the spot; a width not listed here stops the
    // build instead of giving a misleading name in errors.
    static constexpr std::string_view expected = [] {
        if constexpr (std::is_same_v<Int, std::int32_t>) {
            return "i32";
        } else if constexpr (std::is_same_v<Int, std::int64_t>) {
            return "i64";
        } else if constexpr (std::is_same_v<Int, std::uint8_t>) {
            return "u8";
        } else {
            static_assert(std::is_same_v<Int, std::uint32_t>, "an integer width without a name");
            return "u32";
        }
    }();

    template <class Reader>
    static std::expected<Int, JsonError> read(Reader& reader) {
        if (auto s = expect(reader, JsonToken::Number, expected); !s) {
            return std::unexpected(std::move(s.error()));
        }
        auto number = reader.read_number();
        if (!number) {
            return std::unexpected(std::move(number.error()));
        }
        using Limits = std::numeric_limits<Int>;
        // The maximum is never negative, so comparing as std::uint64_t loses nothing. For
        // std::uint8_t, 255 passes and 256 fails as an invalid value against "u8".
        if (const auto* u = std::get_if<std::uint64_t>(&*number)) {
            if (*u <= static_cast<std::uint64_t>(Limits::max())) {
                return static_cast<Int>(*u);
            }
            return std::unexpected(
                reader.locate(JsonError::invalid_value(JsonFound::integer(*u), expected)));
        }
        if (const auto* n = std::get_if<std::int64_t>(&*number)) {
            // Checks only the lower bound, so it depends on the reader using this alternative for
            // negative numbers alone. For std::int32_t, -2147483648 passes and -2147483649 fails;
            // an unsigned type refuses whatever arrives here.
            if (std::is_signed_v<Int> && *n >= static_cast<std::int64_t>(Limits::min())) {
                return static_cast<Int>(*n);
            }
            return std::unexpected(
                reader.locate(JsonError::invalid_value(JsonFound::integer(*n), expected)));
        }
        // A double is refused even when its value is whole, and as a wrong type, whereas an
        // integer out of range is a wrong value.
        return std::unexpected(reader.locate(
            JsonError::invalid_type(JsonFound::floating(std::get<double>(*number)), expected)));
    }
    // A std::uint8_t goes through JsonWriter's integral template, which widens it to
    // std::uint64_t, so 200 comes out as digits and not as a character.
    static void write(RecordWriter& w, Int number) { w.json.value(number); }
};

// RFC 3339 text in, "%Y-%m-%dT%H:%M:%S%.3fZ" out.
struct TimestampCodec {
    template <class Reader>
    static std::expected<Timestamp, JsonError> read(Reader& reader) {
        // Going through TextCodec means a value that is not text fails with the "a string"
        // mismatch; only text that does not parse gives the timestamp error below.
        auto text = TextCodec::read(reader);
        if (!text) {
            return std::unexpected(std::move(text.error()));
        }
        auto time = Timestamp::parse_rfc3339(*text);
        if (!time) {
            return std::unexpected(reader.locate(JsonError::invalid_timestamp(time.error())));
        }
        return *time;
    }
    static void write(RecordWriter& w, const Timestamp& time) {
        auto text = time.to_rfc3339_millis();
        if (!text) {
            // Keeps the first failure: value_or yields the one already stored, and the new error
            // only when there is none.
            w.failure = w.failure.value_or(text.error());
            // The key or the list's bracket may already be written, so a null fills the value's
            // place and the writing can run on to its end.
            w.json.null();
            return;
        }
        w.json.value(*text);
    }
};

// Any value, kept as it came (null included).
struct JsonCodec {
    template <class Reader>
    static std::expected<JsonValue, JsonError> read(Reader& reader) {
        // No kind is checked, so null becomes a JsonValue here. Inside NullableCodec it does not
        // get this far, as that codec takes the null itself.
        return reader.read_value();
    }
    static void write(RecordWriter& w, const JsonValue& value) { w.json.value(value); }
};

// Takes the constraints on write into account, so an optional or a list of something unwritable is
// unwritable too, at whatever depth.
template <class Codec, class Value>
concept WritableCodec = requires(RecordWriter& w, const Value& v) {
    Codec::write(w, v);
};

// The type inside the std::expected that Codec::read returns. The call is never evaluated; it only
// names the type.
template <class Codec, class Reader>
using read_value_t = std::remove_cvref_t<decltype(*Codec::read(std::declval<Reader&>()))>;

// A value that may be null: null gives none.
template <class Inner>
struct NullableCodec {
    // FieldOf strips a member's own optional before it looks up the codec, so this one serves
    // optionals further in, such as list items: [1,null] gives two items, the second empty.
    template <class Reader>
    static std::expected<std::optional<read_value_t<Inner, Reader>>, JsonError> read(
        Reader& reader) {
        using Value = std::optional<read_value_t<Inner, Reader>>;
        auto token = reader.peek();
        if (!token) {
            return std::unexpected(std::move(token.error()));
        }
        if (*token == JsonToken::Null) {
            if (auto s = reader.read_null(); !s) {
                return std::unexpected(std::move(s.error()));
            }
            // An empty optional inside a successful result, which callers must keep apart from a
            // failed read.
            return Value();
        }
        auto value = Inner::read(reader);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        return Value(std::move(*value));
    }
    template <class Value>
    requires WritableCodec<Inner, Value>
    static void write(RecordWriter& w, const std::optional<Value>& value) {
        if (value) {
            Inner::write(w, *value);
        } else {
            // Null is written instead of nothing, so that a list item keeps its position.
            w.json.null();
        }
    }
};

template <class Inner>
struct ListCodec {
    static constexpr std::string_view expected = "a sequence";
    template <class Reader>
    static std::expected<std::vector<read_value_t<Inner, Reader>>, JsonError> read(Reader& reader) {
        std::vector<read_value_t<Inner, Reader>> list;
        if (auto s = expect(reader, JsonToken::Array, expected); !s) {
            return std::unexpected(std::move(s.error()));
        }
        if (auto s = reader.begin_array(); !s) {
            return std::unexpected(std::move(s.error()));
        }
        for (;;) {
            auto more = reader.next_element();
            if (!more) {
                return std::unexpected(std::move(more.error()));
            }
            // The array has ended; an empty one arrives here on the first pass and gives an empty
            // list.
            if (!*more) {
                return list;
            }
            auto item = Inner::read(reader);
            if (!item) {
                // One bad item fails the whole list, and the items read before it are dropped.
                return std::unexpected(std::move(item.error()));
            }
            list.push_back(std::move(*item));
        }
    }
    template <class Value>
    requires WritableCodec<Inner, Value>
    static void write(RecordWriter& w, const std::vector<Value>& list) {
        w.json.begin_array();
        for (const Value& item : list) {
            // An item that sets w.failure does not stop the loop; the remaining items are still
            // written.
            Inner::write(w, item);
        }
        w.json.end_array();
    }
};

// Declared ahead because record_binder.hpp, which defines both functions, includes this header and
// needs the codecs first. Code that instantiates RecordCodec must therefore include the binder.
template <class Record, class Reader>
std::expected<Record, JsonError> read_record(Reader& reader);
template <class Record>
void write_record(RecordWriter& w, const Record& record);

// Makes nesting work: a record inside a record or a list is read through its own Table, whose
// fields look up their codecs in turn.
template <class Record>
struct RecordCodec {
    template <class Reader>
    static std::expected<Record, JsonError> read(Reader& reader) {
        return read_record<Record>(reader);
    }
    static void write(RecordWriter& w, const Record& record) requires writable_record<Record> {
        write_record(w, record);
    }
};

// The codec of a member type.
template <class T>
struct CodecOf {
    using type = RecordCodec<T>;
};
template <>
struct CodecOf<std::string> {
    using type = TextCodec;
};
template <>
struct CodecOf<SecretString> {
    using type = SecretCodec;
};
template <>
struct CodecOf<bool> {
    using type = BoolCodec;
};
// Integer types are matched exactly. A type without a specialisation, such as double, falls to
// RecordCodec and does not build unless it has a Table.
template <>
struct CodecOf<std::int32_t> {
    using type = IntCodec<std::int32_t>;
};
template <>
struct CodecOf<std::int64_t> {
    using type = IntCodec<std::int64_t>;
};
template <>
struct CodecOf<std::uint8_t> {
    using type = IntCodec<std::uint8_t>;
};
template <>
struct CodecOf<std::uint32_t> {
    using type = IntCodec<std::uint32_t>;
};
template <>
struct CodecOf<Timestamp> {
    using type = TimestampCodec;
};
template <>
struct CodecOf<JsonValue> {
    using type = JsonCodec;
};
// Applied recursively: std::optional<std::vector<std::string>> becomes
// NullableCodec<ListCodec<TextCodec>>.
template <class T>
struct CodecOf<std::optional<T>> {
    using type = NullableCodec<typename CodecOf<T>::type>;
};
// Holds for bytes as well: a std::vector<std::uint8_t> is an array of numbers such as [1,255], not
// a text.
template <class T>
struct CodecOf<std::vector<T>> {
    using type = ListCodec<typename CodecOf<T>::type>;
};
// Give the type without const or reference, since the specialisations would not match it
// otherwise.
template <class T>
using codec_of = typename CodecOf<T>::type;

}  // namespace qm::binding
