#pragma once

// The record binder: one field table per record drives reading (object and positional forms,
// unknown, repeated, missing and null keys, embedded parts) and compact writing in table order.
// The same reading code runs over JSON text (JsonReader) and over values already read
// (JsonTreeReader): the kept members of an embedded part and values built by the application.
//
// A record's table, specialised in namespace qm::binding by the library that owns the record:
//
//     template <> struct Table<api::UserDto> {
//         static constexpr std::string_view name = "struct UserDto";
//         static constexpr std::array fields = {
//             required<&api::UserDto::id>("id"),
//             ...
//         };
//     };
//
// and optionally `using Embedded = EmbeddedPart<&Record::part>;` for a record whose part's keys
// stand at its own level, `static constexpr bool read_only = true;` for a record that is never
// written.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <quillmarsh/json/json_error.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_tree_reader.hpp>
#include <quillmarsh/json/json_value.hpp>
#include <quillmarsh/json/json_writer.hpp>
#include <quillmarsh/json/record_binding.hpp>
#include <quillmarsh/json/record_codecs.hpp>

namespace qm::binding {

// How a field reads when its key is absent or null, and whether the positional form may end
// before it.
enum class Presence : std::uint8_t {
    Required,   // absent: "missing field"; null: the field's kind decides (it fails)
    Optional,   // absent or null: none
    Trailing,   // as Optional, and the positional form may end before it
    Defaulted,  // absent: the default; null: the field's kind decides; may end the positional form
    NonNull,    // absent: unset; null: "null is not allowed for this field"; may end the form
};

// Whether an absent optional member is written as null or left out.
enum class Written : std::uint8_t { NullWhenAbsent, WhenPresent };

template <class Record>
struct Field {
    std::string_view key;
    Presence presence;
    Written written;
    Status (*read_text)(JsonReader&, Record&);
    Status (*read_tree)(JsonTreeReader&, Record&);
    void (*write)(RecordWriter&, const Record&);  // null for a field that is never written
    bool (*present)(const Record&);
};

// A record with an embedded part names the member that holds it (the part, or an optional part
// that is all or nothing).
template <auto Member>
struct EmbeddedPart {
    static constexpr auto member = Member;
};

template <class Record>
concept Embeds = requires {
    Table<Record>::Embedded::member;
};

// ---------------------------------------------------------------------------------------------
// Fields.

template <class T>
struct MemberTraits;
template <class Record, class Member>
struct MemberTraits<Member Record::*> {
    using record = Record;
    using member = Member;
};

template <class T>
struct Unwrapped {
    using type = T;
    static constexpr bool optional = false;
};
template <class T>
struct Unwrapped<std::optional<T>> {
    using type = T;
    static constexpr bool optional = true;
};

template <auto Member>
struct FieldOf {
    using Record = typename MemberTraits<decltype(Member)>::record;
    using Type = typename MemberTraits<decltype(Member)>::member;
    // An optional member holds its codec's value; the others are the value themselves.
    using Value = typename Unwrapped<Type>::type;
    using Codec = codec_of<Value>;

    template <Presence P, class Reader>
    static Status read(Reader& reader, Record& record) {
        if constexpr (P == Presence::Optional || P == Presence::Trailing ||
                      P == Presence::NonNull) {
            static_assert(Unwrapped<Type>::optional, "a field that can be absent is optional");
            auto token = reader.peek();
            if (!token) {
                return std::unexpected(std::move(token.error()));
            }
            if (*token == JsonToken::Null) {
                if constexpr (P == Presence::NonNull) {
                    return std::unexpected(reader.locate(JsonError(JsonErrorKind::NullNotAllowed)));
                } else {
                    (record.*Member).reset();
                    return reader.read_null();
                }
            }
        }
        auto value = Codec::read(reader);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        if constexpr (Unwrapped<Type>::optional) {
            (record.*Member).emplace(std::move(*value));
        } else {
            record.*Member = std::move(*value);
        }
        return {};
    }

    static void write(RecordWriter& w, const Record& record) {
        if constexpr (Unwrapped<Type>::optional) {
            Codec::write(w, *(record.*Member));
        } else {
            Codec::write(w, record.*Member);
        }
    }

    static bool present(const Record& record) {
        if constexpr (Unwrapped<Type>::optional) {
            return (record.*Member).has_value();
        } else {
            return true;
        }
    }

    template <Presence P>
    static constexpr Field<Record> make(std::string_view key, Written written) {
        void (*writer)(RecordWriter&, const Record&) = nullptr;
        if constexpr (WritableCodec<Codec, Value>) {
            writer = &write;
        }
        return Field<Record>{
            key, P, written, &read<P, JsonReader>, &read<P, JsonTreeReader>, writer, &present};
    }
};

template <auto Member>
constexpr auto required(std::string_view key) {
    return FieldOf<Member>::template make<Presence::Required>(key, Written::NullWhenAbsent);
}
template <auto Member>
constexpr auto optional(std::string_view key, Written written) {
    return FieldOf<Member>::template make<Presence::Optional>(key, written);
}
template <auto Member>
constexpr auto trailing(std::string_view key, Written written) {
    return FieldOf<Member>::template make<Presence::Trailing>(key, written);
}
template <auto Member>
constexpr auto defaulted(std::string_view key, Written written = Written::NullWhenAbsent) {
    return FieldOf<Member>::template make<Presence::Defaulted>(key, written);
}
template <auto Member>
constexpr auto non_null(std::string_view key) {
    return FieldOf<Member>::template make<Presence::NonNull>(key, Written::WhenPresent);
}

// ---------------------------------------------------------------------------------------------
// Reading and writing a record by its table.

// The record an embedding record holds its part as (the part itself, not its optional).
template <class Record>
struct EmbeddedOf {
    static constexpr auto member = Table<Record>::Embedded::member;
    using Held = typename MemberTraits<std::remove_const_t<decltype(member)>>::member;
    using Part = typename Unwrapped<Held>::type;
};

// The texts of the positional form: "struct UserDto with 5 elements".
std::string positional_expected(std::string_view name, std::size_t count);

// Values already read carry no trailing text: a positional form with too many values fails with
// the length of the array instead.
JsonError extra_values(JsonReader& reader);
JsonError extra_values(JsonTreeReader& reader);

// Where the reader is, for the kept members of an embedded part: their failures are placed at
// the end of the object.
std::optional<JsonPosition> position_of(const JsonReader& reader);
std::optional<JsonPosition> position_of(const JsonTreeReader& reader);

// The index of `key` in the table, or the table's size. Keys mostly come in table order (every
// writer of ours writes them so), so the search starts at `first`, after the last key found.
template <class Record>
constexpr std::size_t field_index(std::string_view key, std::size_t first = 0) noexcept {
    const auto& fields = Table<Record>::fields;
    static_assert(fields.size() <= 32, "the record's key set is one 32-bit mask");
    for (std::size_t n = 0, i = first; n < fields.size(); ++n, ++i) {
        if (i == fields.size()) {
            i = 0;
        }
        if (fields[i].key == key) {
            return i;
        }
    }
    return fields.size();
}

template <class Reader, class Record>
Status read_field(Reader& reader, Record& record, const Field<Record>& field) {
    if constexpr (std::is_same_v<Reader, JsonReader>) {
        return field.read_text(reader, record);
    } else {
        return field.read_tree(reader, record);
    }
}

// One member whose key the record knows: a second occurrence fails the record.
template <class Record, class Reader>
Status read_member(Reader& reader, Record& record, std::size_t index, std::uint32_t& seen) {
    const Field<Record>& field = Table<Record>::fields[index];
    const std::uint32_t bit = std::uint32_t{1} << index;
    if ((seen & bit) != 0) {
        return std::unexpected(reader.locate(JsonError::duplicate_field(field.key)));
    }
    seen |= bit;
    return read_field(reader, record, field);
}

// After the object: the first absent required key in table order.
template <class Record>
std::optional<JsonError> find_missing(std::uint32_t seen) {
    const auto& fields = Table<Record>::fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].presence == Presence::Required && (seen & (std::uint32_t{1} << i)) == 0) {
            return JsonError::missing_field(fields[i].key);
        }
    }
    return std::nullopt;
}

using KeptMembers = std::vector<std::pair<std::string, JsonValue>>;

// An embedded part from the kept members of its outer object, in their order, as if they formed
// an object of their own.
template <class Part>
std::expected<Part, JsonError> read_kept(const KeptMembers& kept, std::optional<JsonPosition> end) {
    Part part{};
    std::uint32_t seen = 0;
    for (const auto& [key, value] : kept) {
        const std::size_t index = field_index<Part>(key);
        if (index == Table<Part>::fields.size()) {
            continue;
        }
        JsonTreeReader reader(value, end);
        if (auto s = read_member(reader, part, index, seen); !s) {
            return std::unexpected(std::move(s.error()));
        }
    }
    if (auto missing = find_missing<Part>(seen)) {
        if (end) {
            missing->at(*end);
        }
        return std::unexpected(std::move(*missing));
    }
    return part;
}

template <class Record, class Reader>
std::expected<Record, JsonError> read_object(Reader& reader) {
    Record record{};
    if (auto s = reader.begin_object(); !s) {
        return std::unexpected(std::move(s.error()));
    }
    std::uint32_t seen = 0;
    std::size_t next_index = 0;
    [[maybe_unused]] KeptMembers kept;
    for (;;) {
        auto key = reader.next_key();
        if (!key) {
            return std::unexpected(std::move(key.error()));
        }
        if (!*key) {
            break;
        }
        const std::size_t index = field_index<Record>(**key, next_index);
        if (index < Table<Record>::fields.size()) {
            if (auto s = read_member(reader, record, index, seen); !s) {
                return std::unexpected(std::move(s.error()));
            }
            next_index = index + 1;
            continue;
        }
        if constexpr (Embeds<Record>) {
            // A key of the embedded part is kept whole (within the nesting limit) for the part,
            // read at the end. Any other is passed over within the same limit, so a document
            // reads or fails as if it had been kept, but is never built: hostile bulk under an
            // unknown key costs no memory.
            using Part = typename EmbeddedOf<Record>::Part;
            if (field_index<Part>(**key) == Table<Part>::fields.size()) {
                if (auto s = reader.pass_value(); !s) {
                    return std::unexpected(std::move(s.error()));
                }
                continue;
            }
            std::string name(**key);
            auto value = reader.read_value();
            if (!value) {
                return std::unexpected(std::move(value.error()));
            }
            kept.emplace_back(std::move(name), std::move(*value));
        } else if (auto s = reader.skip_value(); !s) {
            return std::unexpected(std::move(s.error()));
        }
    }
    if (auto missing = find_missing<Record>(seen)) {
        return std::unexpected(reader.locate(std::move(*missing)));
    }
    if constexpr (Embeds<Record>) {
        constexpr auto member = EmbeddedOf<Record>::member;
        using Held = typename EmbeddedOf<Record>::Held;
        using Part = typename EmbeddedOf<Record>::Part;
        auto part = read_kept<Part>(kept, position_of(reader));
        if (part) {
            record.*member = std::move(*part);
        } else if constexpr (!Unwrapped<Held>::optional) {
            return std::unexpected(std::move(part.error()));
        }
        // An optional part that fails is absent, its failure dropped.
    }
    return record;
}

// The values of all fields in table order. The array may end early only where every field
// left is one that may be left out.
template <class Record, class Reader>
std::expected<Record, JsonError> read_positional(Reader& reader) {
    const auto& fields = Table<Record>::fields;
    Record record{};
    if (auto s = reader.begin_array(); !s) {
        return std::unexpected(std::move(s.error()));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto more = reader.next_element();
        if (!more) {
            return std::unexpected(std::move(more.error()));
        }
        if (!*more) {
            for (std::size_t j = i; j < fields.size(); ++j) {
                const Presence presence = fields[j].presence;
                if (presence != Presence::Trailing && presence != Presence::Defaulted &&
                    presence != Presence::NonNull) {
                    return std::unexpected(reader.locate(JsonError::invalid_length(
                        j, positional_expected(Table<Record>::name, fields.size()))));
                }
            }
            return record;
        }
        if (auto s = read_field(reader, record, fields[i]); !s) {
            return std::unexpected(std::move(s.error()));
        }
    }
    auto more = reader.next_element();
    if (!more) {
        return std::unexpected(std::move(more.error()));
    }
    if (*more) {
        return std::unexpected(extra_values(reader));
    }
    return record;
}

template <class Record, class Reader>
std::expected<Record, JsonError> read_record(Reader& reader) {
    auto token = reader.peek();
    if (!token) {
        return std::unexpected(std::move(token.error()));
    }
    if (*token == JsonToken::Object) {
        return read_object<Record>(reader);
    }
    if (*token == JsonToken::Array && !Embeds<Record>) {
        return read_positional<Record>(reader);
    }
    return std::unexpected(wrong_type(reader, *token, Table<Record>::name));
}

template <class Record>
void write_fields(RecordWriter& w, const Record& record) {
    for (const Field<Record>& field : Table<Record>::fields) {
        if (field.present(record)) {
            w.json.key(field.key);
            field.write(w, record);
        } else if (field.written == Written::NullWhenAbsent) {
            w.json.key(field.key);
            w.json.null();
        }
    }
}

// Compact, in table order; an embedded part's members come first.
template <class Record>
void write_record(RecordWriter& w, const Record& record) {
    w.json.begin_object();
    if constexpr (Embeds<Record>) {
        const auto& part = record.*(Table<Record>::Embedded::member);
        if constexpr (Unwrapped<std::remove_cvref_t<decltype(part)>>::optional) {
            if (part) {
                write_fields(w, *part);
            }
        } else {
            write_fields(w, part);
        }
    }
    write_fields(w, record);
    w.json.end_object();
}

// ---------------------------------------------------------------------------------------------
// The public entry points (record_binding.hpp), instantiated for each record by
// QM_BINDING_DECODABLE / QM_BINDING_ENCODABLE in the source file of its library.

template <class T>
std::expected<T, JsonError> decode(JsonReader& reader) {
    return codec_of<T>::read(reader);
}

template <class T>
std::expected<T, JsonError> decode_document(std::string_view text) {
    JsonReader reader(text);
    auto value = decode<T>(reader);
    if (!value) {
        return value;
    }
    if (auto end = reader.finish(); !end) {
        return std::unexpected(std::move(end.error()));
    }
    return value;
}

template <class T>
std::expected<void, JsonError> encode(JsonWriter& writer, const T& record) {
    RecordWriter w{writer, std::nullopt};
    codec_of<T>::write(w, record);
    if (w.failure) {
        return std::unexpected(JsonError::invalid_timestamp(*w.failure));
    }
    return {};
}

// The compact text of a record without timestamps, whose writing cannot fail.
template <class Record>
std::string write_compact(const Record& record) {
    JsonWriter writer;
    RecordWriter w{writer, std::nullopt};
    write_record(w, record);
    return std::move(writer).take();
}

template <class T>
std::expected<std::string, JsonError> encode(const T& record) {
    JsonWriter writer;
    if (auto s = encode(writer, record); !s) {
        return std::unexpected(std::move(s.error()));
    }
    return std::move(writer).take();
}

}  // namespace qm::binding

#define QM_BINDING_DECODABLE(T)                                                           \
    template std::expected<T, ::qm::JsonError> qm::binding::decode<T>(::qm::JsonReader&); \
    template std::expected<T, ::qm::JsonError> qm::binding::decode_document<T>(std::string_view)

#define QM_BINDING_ENCODABLE(T)                                                             \
    template std::expected<void, ::qm::JsonError> qm::binding::encode<T>(::qm::JsonWriter&, \
                                                                         const T&);         \
    template std::expected<std::string, ::qm::JsonError> qm::binding::encode<T>(const T&)
