#pragma once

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

}  // namespace qm::updater
