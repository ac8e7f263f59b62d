#pragma once

#include <expected>
#include <string_view>

#include <quillmarsh/json/json_error.hpp>
#include <quillmarsh/json/record_binding.hpp>

// Reading and writing the web API's records, the cache records and the Twitch records, each by
// its field table (the JSON layer's record binding, quillmarsh/json/record_binding.hpp).
//
// The templates are provided for the records of this folder (and the lists and optional values
// that the web API answers carry); any other type fails to link.
//
//     JsonReader reader(text);
//     auto cache = qm::api::decode<QueryCache>(reader);      // the value at the reader
//     auto user = qm::api::decode_document<UserDto>(text);   // one whole document
//     auto body = qm::api::encode(cache_record);             // compact text
namespace qm::api {

using binding::decode;
using binding::decode_document;
using binding::encode;

// Reads the web API's answer envelope (an object whose `data` holds the record, or the one-value
// array of it) as a whole document and gives the carried record. For an optional T a missing or
// null `data` gives none.
template <class T>
std::expected<T, JsonError> decode_enveloped(std::string_view body);

}  // namespace qm::api
