#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <quillmarsh/api-records/binding.hpp>

namespace qm::api::testing {

// The error text (without its position) of reading `json` as a whole document of T, or
// "ok" when it reads.
template <class T>
std::string outcome(std::string_view json) {
    auto record = decode_document<T>(json);
    return record ? std::string("ok") : record.error().text();
}

template <class T>
T read_ok(std::string_view json) {
    auto record = decode_document<T>(json);
    EXPECT_TRUE(record) << json << ": " << record.error().message();
    return record ? std::move(*record) : T{};
}

// `text` with the first `from` replaced by `to`.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// One row of a table of documents and what reading them gives.
struct Expect {
    std::string json;
    std::string outcome;  // "ok" or the error text without its position
};

template <class T>
void check_outcomes(std::initializer_list<Expect> rows) {
    for (const Expect& row : rows) {
        EXPECT_EQ(outcome<T>(row.json), row.outcome) << row.json;
    }
}

// 12:00:00.123456789 UTC on 1 May 2024.
inline constexpr Timestamp may_first_noon_ns{1714564800, 123456789};

}  // namespace qm::api::testing
