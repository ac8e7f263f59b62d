#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qm::updater {

// A Semantic Versioning 2.0.0 version: three numbers without leading zeros, then an optional
// pre-release ("-rc.1") and build metadata ("+build.5").
//
//     auto v = SemVer::parse("3.0.1");  // v->minor == 0
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;

    // Fails with a text such as "unexpected end of input while parsing minor version number".
    static std::expected<SemVer, std::string> parse(std::string_view text);
    std::string to_string() const;

    friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Semantic Versioning precedence: the three numbers, then a pre-release below its release,
// pre-release identifiers compared one by one (numbers by value and below words); build
// metadata does not count.
//
//     precedence(*SemVer::parse("3.1.0-rc.2"), *SemVer::parse("3.1.0")) < 0
std::strong_ordering precedence(const SemVer& a, const SemVer& b);

}  // namespace qm::updater
