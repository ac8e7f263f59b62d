#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <quillmarsh/json/json_error.hpp>
#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>

// Reading and writing the web API's records, the cache records and the Twitch records.
//
// Every record is bound by its field table: keys matched byte for byte, unknown keys skipped,
// a known key repeated or a required key missing fails the record, null means absent for an
// optional field, and the records without an embedded part also read from an array of their
// values in table order. Writers produce compact JSON in table order.
//
// The templates below are provided for the records of this folder (and the lists and optional
// values that the web API answers carry); any other type fails to link.
//
//     JsonReader reader(text);
//     auto cache = qm::api::decode<QueryCache>(reader);      // the value at the reader
//     auto user = qm::api::decode_document<UserDto>(text);   // one whole document
//     auto body = qm::api::encode(cache_record);             // compact text
namespace qm::api {

// Reads a T from the value next in the reader; the caller ends the document.
template <class T>
std::expected<T, JsonError> decode(JsonReader& reader);

// Reads a T from a whole document: only white space may follow it.
template <class T>
std::expected<T, JsonError> decode_document(std::string_view text);

// Reads the web API's answer envelope (an object whose `data` holds the record, or the one-value
// array of it) as a whole document and gives the carried record. For an optional T a missing or
// null `data` gives none.
template <class T>
std::expected<T, JsonError> decode_enveloped(std::string_view body);

// Appends the compact JSON of `record` to the writer. Fails only for a timestamp outside the
// years 0 to 9999 (which could not be read back); the writer's text is then incomplete.
template <class T>
std::expected<void, JsonError> encode(JsonWriter& writer, const T& record);

template <class T>
std::expected<std::string, JsonError> encode(const T& record);

}  // namespace qm::api
