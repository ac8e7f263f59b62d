/*
 * Runs the same inputs through both quoting styles and compares the complete output. The styles
 * agree on quotes, backslashes, newline, carriage return and tab, differ on the other control
 * bytes, and pass bytes from 0x80 up unchanged.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <quillmarsh/base/quoted_text.hpp>

namespace qm {
namespace {

// The x= in front shows that append_quoted adds to the string instead of replacing it.
std::string quoted(std::string_view text, QuoteStyle style) {
    std::string out = "x=";
    append_quoted(out, text, style);
    return out;
}

TEST(QuotedText, EachStyleEscapesEveryControlByteItsOwnWay) {
    struct Case {
        std::string_view text;
        std::string_view debug;
        std::string_view toml;
    };
    using namespace std::string_view_literals;
    // The sv literals carry their length, so the NUL case is one byte long and not empty.
    const Case cases[] = {
        {"plain é ✓"sv, R"(x="plain é ✓")"sv, R"(x="plain é ✓")"sv},
        {"a\"b\\c"sv, R"(x="a\"b\\c")"sv, R"(x="a\"b\\c")"sv},
        {"\n\r\t"sv, R"(x="\n\r\t")"sv, R"(x="\n\r\t")"sv},
        {"\0"sv, R"(x="\0")"sv, R"(x="\u0000")"sv},
        {"\b\f"sv, R"(x="\u{8}\u{c}")"sv, R"(x="\b\f")"sv},
        {"\x01\x1f\x7f"sv, R"(x="\u{1}\u{1f}\u{7f}")"sv, R"(x="\u0001\u001F\u007F")"sv},
        {"\x80\xff"sv, "x=\"\x80\xff\""sv, "x=\"\x80\xff\""sv},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoted(c.text, QuoteStyle::Debug), c.debug) << c.debug;
        EXPECT_EQ(quoted(c.text, QuoteStyle::TomlBasic), c.toml) << c.toml;
    }
    EXPECT_EQ(debug_text("a\tb"), R"("a\tb")");
}

}  // namespace
}  // namespace qm
