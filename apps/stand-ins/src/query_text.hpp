#pragma once

#include <optional>
#include <string>
#include <string_view>

// Reading a request target's query (application/x-www-form-urlencoded).
//
//     split_target("/vote?effect=robot");            // {"/vote", "effect=robot"}
//     query_value("effect=robot&voter=Ann", "voter");  // "Ann"
namespace qm::stand_ins {

struct Target {
    std::string path;
    std::string query;
};

Target split_target(std::string_view target);

// The decoded value of the first pair named `name` ("+" is a space, "%41" is "A"); none when
// there is no such pair or its value is badly encoded.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

}  // namespace qm::stand_ins
