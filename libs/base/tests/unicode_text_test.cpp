/*
 * Exercises the UTF-8 helpers for trimming, counting, cutting, validating and lower-casing with
 * tables of input and expected output. Malformed bytes run through several of the tables: trimming
 * and lower-casing must hand them back unchanged, while validation must refuse them.
 */
#include <gtest/gtest.h>

#include <quillmarsh/base/unicode_text.hpp>

namespace {

TEST(UnicodeText, TrimsWhiteSpaceOfEveryKindAtBothEnds) {
    struct Case {
        const char* text;
        const char* trimmed;
    };
    // The non-ASCII spaces cover two-byte and three-byte sequences, so both trimmers have to step
    // by whole sequences. A malformed sequence stops the trimming on its side, while the real
    // space at the other end still goes.
    const Case cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"  abc  ", "abc"},
        {"a b", "a b"},
        {"\u00A0\u3000id\u2028\u205F", "id"},
        {"\u0085\u1680\u2000\u200A\u202F x \u2029", "x"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is no White_Space
        {"\u00E9 ", "\u00E9"},
        {" \xC0\xA0", "\xC0\xA0"},  // an overlong space is malformed, kept
        {"\xA0 ", "\xA0"},          // a stray continuation byte is kept
        {" \xE2\x80", "\xE2\x80"},  // a cut sequence is kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qm::trim_white_space(c.text), c.trimmed) << c.text;
    }
}

TEST(UnicodeText, CountsScalarValuesNotBytes) {
    EXPECT_EQ(qm::count_scalars(""), 0u);
    EXPECT_EQ(qm::count_scalars("abc"), 3u);
    EXPECT_EQ(qm::count_scalars("\u00E9t\u00E9"), 3u);
    // Seven bytes, three for the first scalar and four for the second, count as two.
    EXPECT_EQ(qm::count_scalars("\u20AC\U0001F600"), 2u);
}

TEST(UnicodeText, FirstScalarsNeverSplitsASequence) {
    EXPECT_EQ(qm::first_scalars("", 3), "");
    EXPECT_EQ(qm::first_scalars("abc", 0), "");
    EXPECT_EQ(qm::first_scalars("abc", 2), "ab");
    EXPECT_EQ(qm::first_scalars("abc", 3), "abc");
    // A count beyond the end gives the whole text.
    EXPECT_EQ(qm::first_scalars("abc", 9), "abc");
    EXPECT_EQ(qm::first_scalars("\u00E9t\u00E9", 1), "\u00E9");
    EXPECT_EQ(qm::first_scalars("\u20AC\U0001F600x", 2), "\u20AC\U0001F600");
}

TEST(UnicodeText, TellsWellFormedUtf8FromMalformedBytes) {
    using namespace std::string_view_literals;
    // The sv literals keep the text after the NUL byte. U+FFFD is listed because the decoder also
    // uses it to mark a failure, yet as real text it is valid.
    const std::string_view valid[] = {
        ""sv,
        "plain ascii\t\n"sv,
        "\0nul inside"sv,
        "Gro\u00DFe \u00e9\u3000"sv,
        "\uFFFD replacement"sv,
        "\U0001F399 mic"sv,
        "\xF4\x8F\xBF\xBF"sv /* U+10FFFF */,
    };
    for (const std::string_view text : valid) {
        EXPECT_TRUE(qm::is_valid_utf8(text)) << text;
    }
    // The stray byte case is split into two literals because a hex escape would otherwise take the
    // b as another digit. E0 80 A0 is a space spelled in three bytes, and in C3 28 the second byte
    // is no continuation.
    const std::string_view invalid[] = {
        "\xFF"sv,
        "a\x80"
        "b"sv,
        "\xC3"sv /* truncated */,
        "\xE2\x82"sv,
        "\xC0\xA0"sv /* overlong space */,
        "\xE0\x80\xA0"sv,
        "\xED\xA0\x80"sv /* surrogate */,
        "\xF4\x90\x80\x80"sv /* above U+10FFFF */,
        "\xF8\x88\x80\x80\x80"sv,
        "\xC3\x28"sv,
    };
    for (const std::string_view text : invalid) {
        // PrintToString escapes the malformed bytes, which would otherwise reach the test output
        // raw.
        EXPECT_FALSE(qm::is_valid_utf8(text)) << ::testing::PrintToString(std::string(text));
    }
}

}  // namespace

namespace {

TEST(UnicodeText, TrimsOnlyTheEndWhenAskedTo) {
    // Newline, ideographic space and plain space go one after the other, while the leading space
    // stays.
    EXPECT_EQ(qm::trim_trailing_white_space(" a b \u3000\n"), " a b");
    EXPECT_EQ(qm::trim_trailing_white_space("\u00A0"), "");
    EXPECT_EQ(qm::trim_trailing_white_space("x\xE2\x80"), "x\xE2\x80");
}

TEST(UnicodeText, LowerCasesEveryScriptAndKeepsMalformedBytes) {
    struct Case {
        const char* text;
        const char* lowered;
    };
    // In the alternating pairs U+0100 moves up by one but U+0101 must stay, so a range with a
    // single offset is not enough. U+0130 grows from one scalar to two. The Z between malformed
    // bytes is still lowered, which shows that decoding resumes after each bad byte.
    const Case cases[] = {
        {"", ""},
        {"Boss VOICE 42!", "boss voice 42!"},
        {"\u00C9T\u00C9 \u00D8", "\u00E9t\u00E9 \u00F8"},            // Latin-1
        {"\u0100\u0101\u0102", "\u0101\u0101\u0103"},                // alternating pairs
        {"\u0391\u03A3\u03A9 \u0416", "\u03B1\u03C3\u03C9 \u0436"},  // Greek, Cyrillic
        {"\u0130", "i\u0307"},                                       // keeps its dot
        {"\u00DF \u017F", "\u00DF \u017F"},                          // already lower
        {"\U00010400", "\U00010428"},                                // Deseret, four bytes
        {"\uFF21\uFF22", "\uFF41\uFF42"},                            // full-width
        {"A\xC0\xC1Z\xFF", "a\xC0\xC1z\xFF"},                        // malformed kept
        {"\xE2\x80", "\xE2\x80"},                                    // cut sequence kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qm::to_lower(c.text), c.lowered) << c.text;
    }
}

}  // namespace
