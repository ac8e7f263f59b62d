/*
 * Parses, compares and prints version numbers. SemVer::parse hands one string_view by reference
 * from reader to reader; each removes what it consumed, so the rest of the view is always the next
 * thing to read, and the first failure ends the parse. precedence() works on the stored text and
 * relies on the rules parsing enforced, such as no empty identifiers. It ignores build metadata
 * while operator== does not, so "3.1.0+a" and "3.1.0+b" rank the same without being equal.
 */
#include <tuple>

#include <quillmarsh/updater/semver.hpp>

namespace qm::updater {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Quotes a character for an error text; a single quote itself is shown escaped with a backslash.
std::string char_text(char c) {
    return c == '\'' ? "'\\''" : std::string("'") + c + "'";
}

// Reads a run of digits from the front of `text`. The view moves forward only on success, and
// `position` serves just to word the errors.
std::expected<std::uint64_t, std::string> read_number(std::string_view& text,
                                                      std::string_view position) {
    if (text.empty()) {
        return std::unexpected("unexpected end of input while parsing " + std::string(position));
    }
    if (!is_digit(text[0])) {
        return std::unexpected("unexpected character " + char_text(text[0]) + " while parsing " +
                               std::string(position));
    }
    std::size_t length = 0;
    std::uint64_t value = 0;
    while (length < text.size() && is_digit(text[length])) {
        const auto digit = static_cast<std::uint64_t>(text[length] - '0');
        // Tests before multiplying, because unsigned overflow would wrap silently. With value
        // 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and passes, while 6
        // lowers the limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) {
            return std::unexpected("value of " + std::string(position) + " exceeds u64::MAX");
        }
        value = value * 10 + digit;
        ++length;
    }
    // A lone "0" is a valid number, but "01" is not, so the test needs more than one digit.
    if (length > 1 && text[0] == '0') {
        return std::unexpected("invalid leading zero in " + std::string(position));
    }
    text.remove_prefix(length);
    return value;
}

std::expected<void, std::string> expect_dot(std::string_view& text, std::string_view position) {
    if (text.empty()) {
        return std::unexpected("unexpected end of input while parsing " + std::string(position));
    }
    if (text[0] != '.') {
        return std::unexpected("unexpected character " + char_text(text[0]) + " after " +
                               std::string(position));
    }
    text.remove_prefix(1);
    return {};
}

// Dot-separated identifiers up to `end`; numeric pre-release identifiers have no leading zero.
std::expected<std::string, std::string> read_identifiers(std::string_view& text, char end,
                                                         std::string_view position,
                                                         bool numeric_rule) {
    // '\0' stands for no terminator and takes all the remaining text. With '+', "rc.1+build.5" is
    // cut to "rc.1" and the plus sign stays in `text` for the caller to see.
    const std::size_t stop = end == '\0' ? text.size() : std::min(text.find(end), text.size());
    const std::string_view part = text.substr(0, stop);
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = std::min(part.find('.', start), part.size());
        const std::string_view identifier = part.substr(start, dot - start);
        // Catches an empty part, doubled dots and a trailing dot: for "rc." the last round starts
        // at the end of the part and finds nothing there.
        if (identifier.empty()) {
            return std::unexpected("empty identifier segment in " + std::string(position));
        }
        for (const char c : identifier) {
            if (!is_identifier_char(c)) {
                return std::unexpected("unexpected character " + char_text(c) + " while parsing " +
                                       std::string(position));
            }
        }
        // "rc.01" is refused, but "rc.01a" is allowed because that identifier is not purely
        // digits. Build metadata turns the rule off, so "+001" is accepted.
        if (numeric_rule && identifier.size() > 1 && identifier[0] == '0' &&
            identifier.find_first_not_of("0123456789") == std::string_view::npos) {
            return std::unexpected("invalid leading zero in " + std::string(position));
        }
        if (dot == part.size()) {
            break;
        }
        start = dot + 1;
    }
    text.remove_prefix(stop);
    return std::string(part);
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
    if (text.empty()) {
        return std::unexpected("empty string, expected a semver version");
    }
    SemVer version;
    auto major = read_number(text, "major version number");
    if (!major) {
        return std::unexpected(major.error());
    }
    if (auto dot = expect_dot(text, "major version number"); !dot) {
        return std::unexpected(dot.error());
    }
    auto minor = read_number(text, "minor version number");
    if (!minor) {
        return std::unexpected(minor.error());
    }
    if (auto dot = expect_dot(text, "minor version number"); !dot) {
        return std::unexpected(dot.error());
    }
    auto patch = read_number(text, "patch version number");
    if (!patch) {
        return std::unexpected(patch.error());
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    // Only the character right after the patch number decides, so in "1.0.0+a-b" the hyphen
    // belongs to the build metadata and no pre-release is read.
    if (!text.empty() && text[0] == '-') {
        text.remove_prefix(1);
        auto pre = read_identifiers(text, '+', "pre-release identifier", true);
        if (!pre) {
            return std::unexpected(pre.error());
        }
        version.pre_release = std::move(*pre);
    }
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        auto build = read_identifiers(text, '\0', "build metadata", false);
        if (!build) {
            return std::unexpected(build.error());
        }
        version.build = std::move(*build);
    }
    if (!text.empty()) {
        return std::unexpected("unexpected character " + char_text(text[0]) +
                               " after patch version number");
    }
    return version;
}

namespace {

bool is_numeric(std::string_view identifier) {
    return identifier.find_first_not_of("0123456789") == std::string_view::npos;
}

// Compares digits as text and never converts them, so identifiers too long for 64 bits still order
// correctly. That depends on parse having refused leading zeros: a hand-filled "01" would rank
// above "9" because it is longer.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = is_numeric(a);
    const bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) {
        // No leading zeros: the longer number is the larger one.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric) {
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // Words compare by character code, so "RC" comes before "rc" and "alpha" before "beta".
    return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering precedence(const SemVer& a, const SemVer& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
        c != 0) {
        return c;
    }
    if (a.pre_release.empty() || b.pre_release.empty()) {
        // false orders before true, so the side that has a pre-release is the lower one; two plain
        // releases compare equal.
        return a.pre_release.empty() <=> b.pre_release.empty();
    }
    std::string_view left = a.pre_release;
    std::string_view right = b.pre_release;
    while (!left.empty() && !right.empty()) {
        const std::size_t left_dot = std::min(left.find('.'), left.size());
        const std::size_t right_dot = std::min(right.find('.'), right.size());
        if (auto c = compare_identifier(left.substr(0, left_dot), right.substr(0, right_dot));
            c != 0) {
            return c;
        }
        // Drops the identifier and its dot: "rc.2" becomes "2", and then the clamp leaves an empty
        // view instead of stepping past the end.
        left.remove_prefix(std::min(left_dot + 1, left.size()));
        right.remove_prefix(std::min(right_dot + 1, right.size()));
    }
    // All shared identifiers were equal, so the side with more of them is higher: "rc" ranks below
    // "rc.1".
    return !left.empty() <=> !right.empty();
}

// For a parsed version this gives back the parsed text exactly, since leading zeros were refused
// and the suffixes are stored as written.
std::string SemVer::to_string() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) {
        out += "-" + pre_release;
    }
    if (!build.empty()) {
        out += "+" + build;
    }
    return out;
}

}  // namespace qm::updater
