/*
 * Pins the exact wording of JSON errors and of the phrases that describe a found value. One test
 * runs a table of errors through text and message, with and without a position; the other builds
 * the phrases from JsonValue objects.
 */
#include <array>
#include <string_view>

#include <gtest/gtest.h>

#include <quillmarsh/json/json_error.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace {

using qm::JsonError;
using qm::JsonFound;

TEST(JsonError, BindingTextsAreComposedFromFixedPieces) {
    // The unknown variant text lists these names in this order, so reordering them changes the
    // expected message.
    const std::array<std::string_view, 4> topics = {"Vote", "BroadcastConfiguration",
                                                    "AddUpdateVoice", "DeleteVoice"};
    struct Case {
        JsonError error;
        const char* text;
    };
    // Numbers and booleans are shown in backquotes, strings in double quotes, and null, sequence
    // and map as bare words. Whole floats keep a fraction, so 1.0 does not look like an integer,
    // and 1.8446744073709552e19 is spelled out as 18446744073709552000.0 with no exponent.
    const Case cases[] = {
        {JsonError::missing_field("id"), "missing field `id`"},
        {JsonError::duplicate_field("serverTime"), "duplicate field `serverTime`"},
        {JsonError::invalid_type(JsonFound::null(), "a string"),
         "invalid type: null, expected a string"},
        {JsonError::invalid_type(JsonFound::integer(std::uint64_t{5}), "a string"),
         "invalid type: integer `5`, expected a string"},
        {JsonError::invalid_type(JsonFound::floating(2.5), "i32"),
         "invalid type: floating point `2.5`, expected i32"},
        {JsonError::invalid_type(JsonFound::floating(1.0), "u8"),
         "invalid type: floating point `1.0`, expected u8"},
        {JsonError::invalid_type(JsonFound::floating(1.8446744073709552e19), "u32"),
         "invalid type: floating point `18446744073709552000.0`, expected u32"},
        {JsonError::invalid_type(JsonFound::boolean(true), "a string"),
         "invalid type: boolean `true`, expected a string"},
        {JsonError::invalid_type(JsonFound::string("1"), "a boolean"),
         "invalid type: string \"1\", expected a boolean"},
        {JsonError::invalid_type(JsonFound::sequence(), "struct VoteWithVoterDto"),
         "invalid type: sequence, expected struct VoteWithVoterDto"},
        {JsonError::invalid_type(JsonFound::map(), "a string"),
         "invalid type: map, expected a string"},
        {JsonError::invalid_value(JsonFound::integer(std::int64_t{-1}), "u8"),
         "invalid value: integer `-1`, expected u8"},
        {JsonError::invalid_length(4, "struct UserDto with 5 elements"),
         "invalid length 4, expected struct UserDto with 5 elements"},
        {JsonError::unknown_variant("vote", topics),
         "unknown variant `vote`, expected one of `Vote`, `BroadcastConfiguration`, "
         "`AddUpdateVoice`, `DeleteVoice`"},
        {JsonError::invalid_timestamp(qm::TimestampError::TooShort), "premature end of input"},
        {JsonError(qm::JsonErrorKind::TrailingCharacters), "trailing characters"},
        {JsonError(qm::JsonErrorKind::NullNotAllowed), "null is not allowed for this field"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(c.error.message(), c.text);  // no position: found outside JSON text
        // Works on a copy, because at() changes the error it is called on and the table is const.
        JsonError placed = c.error;
        // Line comes first, then column; the position is added after the unchanged text.
        placed.at({3, 14});
        EXPECT_EQ(placed.message(), std::string(c.text) + " at line 3 column 14");
    }
}

TEST(JsonFound, DescribesEveryKindOfValue) {
    EXPECT_EQ(JsonFound::of(qm::JsonValue()).text(), "null");
    EXPECT_EQ(JsonFound::of(qm::JsonValue(false)).text(), "boolean `false`");
    EXPECT_EQ(JsonFound::of(qm::JsonValue(7)).text(), "integer `7`");
    EXPECT_EQ(JsonFound::of(qm::JsonValue(-7)).text(), "integer `-7`");
    // The sign of a negative zero must survive into the text.
    EXPECT_EQ(JsonFound::of(qm::JsonValue(-0.0)).text(), "floating point `-0.0`");
    // Error texts spell small floats out in full, whereas JsonWriter turns to an exponent below
    // 1e-5 and would write this value as 1e-7.
    EXPECT_EQ(JsonFound::of(qm::JsonValue(1e-7)).text(), "floating point `0.0000001`");
    EXPECT_EQ(JsonFound::of(qm::JsonValue("x")).text(), "string \"x\"");
    // Containers are described by kind alone, without their size or contents.
    EXPECT_EQ(JsonFound::of(qm::JsonValue(qm::JsonArray{})).text(), "sequence");
    EXPECT_EQ(JsonFound::of(qm::JsonValue(qm::JsonObject{})).text(), "map");
}

}  // namespace
