/*
 * Checks expand_placeholders, which replaces {{name}} in a text with the value of the pair of that
 * name and leaves whatever does not match untouched, byte for byte. A table covers spacing, broken
 * braces, unknown names and malformed UTF-8; a second test covers duplicate, empty and nested
 * values. The last one feeds generated byte strings through the function to check properties that
 * hold for any input.
 */
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/domain/placeholders.hpp>

namespace {

using qm::domain::expand_placeholders;
using qm::domain::PlaceholderValue;

const std::vector<PlaceholderValue> kSample = {
    {"fxName", "Super Low"}, {"voterName", "Lazy Llama"}, {"bits", "50"}};

TEST(ExpandPlaceholders, Cases) {
    struct Case {
        std::string text;
        std::string expanded;
    };
    // With surplus braces the innermost pair matches: "{{{fxName}}}" keeps one brace on either
    // side of the value. In the stray-byte row the literal is split after \xFF because a hex
    // escape would otherwise swallow the digits of "50".
    const Case cases[] = {
        {"{{voterName}} picked {{fxName}} for {{bits}} Bits",
         "Lazy Llama picked Super Low for 50 Bits"},
        {"{{ fxName }}", "Super Low"},
        {"{{\tfxName\t}}", "Super Low"},
        {"{{\u00A0fxName\u3000}}", "Super Low"},  // Unicode blanks
        {"{{\uFEFFfxName}}", "Super Low"},
        {"{{fxName}", "{{fxName}"},
        {"{{fxName", "{{fxName"},
        {"{{}}", "{{}}"},
        {"{{ }}", "{{ }}"},
        {"{{fx-Name}}", "{{fx-Name}}"},
        {"{{fx Name}}", "{{fx Name}}"},
        {"{{{fxName}}}", "{Super Low}"},
        {"{{{{bits}}}}", "{{50}}"},
        {"{{FXNAME}} {{other}}", "{{FXNAME}} {{other}}"},
        {"{{ other }}", "{{ other }}"},  // kept exactly as written, blanks included
        {"", ""},
        {"{", "{"},
        {"{{", "{{"},
        {"}}{{bits}}{{", "}}50{{"},
        {"{{bits}}{{bits}}", "5050"},
        {"{{fxName\u00A0}} {{bits\u2003}}", "Super Low 50"},
        {"{{\xC2}}", "{{\xC2}}"},  // a cut-off character
        {"{{\xE2\x80}}", "{{\xE2\x80}}"},
        {"\xFF{{bits}}\xFE",
         "\xFF"
         "50\xFE"},                              // stray bytes pass through
        {"{{b\xC3\xA9ts}}", "{{b\xC3\xA9ts}}"},  // names are ASCII only
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expand_placeholders(c.text, kSample), c.expanded) << c.text;
    }
}

TEST(ExpandPlaceholders, TheLastPairWinsAndEmptyValuesKeepThePlaceholder) {
    const std::vector<PlaceholderValue> twice = {{"a", "1"}, {"a", "2"}};
    EXPECT_EQ(expand_placeholders("{{a}}", twice), "2");
    const std::vector<PlaceholderValue> empty = {{"a", ""}};
    EXPECT_EQ(expand_placeholders("{{a}}", empty), "{{a}}");
    // The last pair is chosen first and its value looked at afterwards, so an empty one hides the
    // earlier "1" instead of falling back to it.
    const std::vector<PlaceholderValue> shadowed = {{"a", "1"}, {"a", ""}};
    EXPECT_EQ(expand_placeholders("{{a}}", shadowed), "{{a}}");
    // Values are inserted as they are, never expanded themselves.
    const std::vector<PlaceholderValue> nested = {{"a", "{{b}}"}, {"b", "x"}};
    EXPECT_EQ(expand_placeholders("{{a}}/{{b}}", nested), "{{b}}/x");
}

// Without any pairs nothing is replaced, so any text at all comes back unchanged.
TEST(ExpandPlaceholders, AnyTextWithoutPairsComesBackUnchanged) {
    // Besides braces and name characters, these bytes can combine into whole or cut-off UTF-8
    // blanks, such as C2 A0 or EF BB BF. The array has no terminator beyond the listed '\0', so
    // `sizeof alphabet - 1` is the index of that last element and NUL bytes are drawn too.
    const char alphabet[] = {'{',    '}',    ' ',    'a',    '_',    '-',    '\t', '\xC2',
                             '\xA0', '\xEF', '\xBB', '\xBF', '\xE3', '\x80', '\0'};
    // A fixed seed repeats the same texts on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
    std::uniform_int_distribution<std::size_t> length(0, 24);
    const std::vector<PlaceholderValue> only_a = {{"a", "A"}};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (std::size_t n = length(random); n > 0; --n) {
            text += alphabet[pick(random)];
        }
        ASSERT_EQ(expand_placeholders(text, {}), text);
        // With a pair, the only change is the name's placeholders turning into its value.
        const std::string expanded = expand_placeholders(text, only_a);
        // The shortest placeholder, "{{a}}", has five bytes and its value has one, so expansion
        // can shrink a text but not lengthen it.
        ASSERT_LE(expanded.size(), text.size());
        if (text.find("{{") == std::string::npos) {
            ASSERT_EQ(expanded, text);
        }
    }
}

}  // namespace
