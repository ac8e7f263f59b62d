#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <quillmarsh/json/json_error.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>

// Reading and writing records by their field tables (record_binder.hpp).
//
// Every record is bound by its field table: keys matched byte for byte, unknown keys skipped,
// a known key repeated or a required key missing fails the record, null means absent for an
// optional field, and the records without an embedded part also read from an array of their
// values in table order. Writers produce compact JSON in table order.
//
// The templates below are declared here and instantiated by the library that owns a record,
// next to its table (QM_BINDING_DECODABLE, QM_BINDING_ENCODABLE): a type whose library does not
// provide them fails to link. A records library names them in its own namespace (for example
// qm::api::decode).
//
//     JsonReader reader(text);
//     auto cache = qm::binding::decode<QueryCache>(reader);      // the value at the reader
//     auto user = qm::binding::decode_document<UserDto>(text);   // one whole document
//     auto body = qm::binding::encode(cache_record);             // compact text
namespace qm::binding {

// Reads a T from the value next in the reader; the caller ends the document.
template <class T>
std::expected<T, JsonError> decode(JsonReader& reader);

// Reads a T from a whole document: only white space may follow it.
template <class T>
std::expected<T, JsonError> decode_document(std::string_view text);

// Appends the compact JSON of `record` to the writer. Fails only for a timestamp outside the
// years 0 to 9999 (which could not be read back); the writer's text is then incomplete.
template <class T>
std::expected<void, JsonError> encode(JsonWriter& writer, const T& record);

template <class T>
std::expected<std::string, JsonError> encode(const T& record);

}  // namespace qm::binding
