/*
 * Checks the reading of JSON text both as whole documents through read_json and step by step
 * through the pull calls of JsonReader. Accepted documents are compared through write_canonical,
 * so a change in the writer can fail these tests too; refused ones are compared by their full
 * message, place included. Inside a container, next_key or next_element has to come before each
 * value is read or skipped, and their end result closes the container. A final finish confirms
 * that nothing is left over.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>

namespace {

using qm::JsonArray;
using qm::JsonErrorKind;
using qm::JsonObject;
using qm::JsonReader;
using qm::JsonValue;
using qm::read_json;

// Valid documents in the shapes of the well-known JSON parsing test corpus, each with the
// canonical text it reads as.
TEST(ReadJson, AcceptsEveryValidForm) {
    struct Case {
        std::string text;
        std::string canonical;
    };
    // Canonical text has no spaces, sorts members by key and keeps floats apart from integers. The
    // exponent in 20e1 makes it a float, written 200.0, and -0 becomes -0.0 because an integer
    // cannot hold the sign of zero. An integer too large for 64 bits turns into a float, so
    // 100000000000000000000 comes back as 1e20, while 1e-400 is too small for a double and reads
    // as 0.0.
    const Case cases[] = {
        {"[[]   ]", "[[]]"},
        {"[\"\"]", "[\"\"]"},
        {"[]", "[]"},
        {"[\"a\"]", "[\"a\"]"},
        {"[false]", "[false]"},
        {"[null, 1, \"1\", {}]", "[null,1,\"1\",{}]"},
        {"[1\n]", "[1]"},
        {" [1]", "[1]"},
        {"[1,null,null,null,2]", "[1,null,null,null,2]"},
        {"[2] ", "[2]"},
        {"[123e65]", "[1.23e67]"},
        {"[0e+1]", "[0.0]"},
        {"[0e1]", "[0.0]"},
        {"[ 4]", "[4]"},
        {"[-0.000000000000000000000000000000000000000000000000000000000000000000000000000001]",
         "[-1e-78]"},
        {"[20e1]", "[200.0]"},
        {"[-0]", "[-0.0]"},
        {"[-123]", "[-123]"},
        {"[-1]", "[-1]"},
        {"[1E22]", "[1e22]"},
        {"[1E-2]", "[0.01]"},
        {"[1E+2]", "[100.0]"},
        {"[123.456e78]", "[1.23456e80]"},
        {"[1e-400]", "[0.0]"},
        {"[100000000000000000000]", "[1e20]"},
        {"{\"asd\":\"sdf\", \"dfg\":\"fgh\"}", "{\"asd\":\"sdf\",\"dfg\":\"fgh\"}"},
        {"{\"a\":\"b\",\"a\":\"c\"}", "{\"a\":\"c\"}"},
        {"{\"\":0}", "{\"\":0}"},
        {"{\"foo\\u0000bar\": 42}", "{\"foo\\u0000bar\":42}"},
        {"{ \"min\": -1.0e+28, \"max\": 1.0e+28 }", "{\"max\":1e28,\"min\":-1e28}"},
        {"{\"x\":[{\"id\": \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}], \"id\": \"x\"}",
         "{\"id\":\"x\",\"x\":[{\"id\":\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}]}"},
        {"{\"a\":[]}", "{\"a\":[]}"},
        {"[\"\\u0060\\u012a\\u12AB\"]", "[\"`\u012a\u12ab\"]"},
        {"[\"\\uD801\\udc37\"]", "[\"\U00010437\"]"},
        {"[\"\\ud83d\\ude39\\ud83d\\udc8d\"]", "[\"\U0001F639\U0001F48D\"]"},
        {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", "[\"\\\"\\\\/\\b\\f\\n\\r\\t\"]"},
        {"[\"\\u0012\"]", "[\"\\u0012\"]"},
        {"[\"\\uFFFF\"]", "[\"\uFFFF\"]"},
        {"[\"\xF4\x8F\xBF\xBF\"]", "[\"\xF4\x8F\xBF\xBF\"]"},
        {"[\"new\\u00A0line\"]", "[\"new\u00A0line\"]"},
        {"[\"\u2028\u2029\"]", "[\"\u2028\u2029\"]"},
        {"[\"\x7F\"]", "[\"\x7F\"]"},
        {"[\"a/*b*/c/*d//e\"]", "[\"a/*b*/c/*d//e\"]"},
        {"\"asd\"", "\"asd\""},
        {"true", "true"},
        {"null", "null"},
        {"-0.1", "-0.1"},
        {" \t\r\n[ \t\r\n1 \t\r\n, \t\r\n2 \t\r\n] \t\r\n", "[1,2]"},
    };
    for (const auto& c : cases) {
        const auto value = read_json(c.text);
        // Ends the test on a failed row, since the next line dereferences the value. The error is
        // only asked for when the assertion fails, when there is one.
        ASSERT_TRUE(value.has_value()) << c.text << ": " << value.error().message();
        EXPECT_EQ(qm::write_canonical(*value), c.canonical) << c.text;
    }
}

// Invalid documents, each with the kind of failure and where it is reported.
TEST(ReadJson, RefusesEveryInvalidFormWithItsKindAndPosition) {
    struct Case {
        // A std::string with an explicit length can hold a zero byte, which one row needs; a C
        // string would end there.
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\n\n", "EOF while parsing a value at line 3 column 0"},
        {"[1 true]", "expected `,` or `]` at line 1 column 4"},
        {"[\"\": 1]", "expected `,` or `]` at line 1 column 4"},
        {"[1,,2]", "expected value at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[\"a\",\n4\n,1,", "EOF while parsing a value at line 3 column 3"},
        {"[1]x", "trailing characters at line 1 column 4"},
        {"[1]]", "trailing characters at line 1 column 4"},
        {"{}}", "trailing characters at line 1 column 3"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"[1]\n#", "trailing characters at line 2 column 1"},
        {"[\"\\x00\"]", "invalid escape at line 1 column 4"},
        {"[\"\\a\"]", "invalid escape at line 1 column 4"},
        {"[\"\\uqqqq\"]", "invalid escape at line 1 column 5"},
        {"[\"\\u00A\"]", "invalid escape at line 1 column 8"},
        {"[\"\\uD800\"]", "lone surrogate in hex escape at line 1 column 8"},
        {"[\"\\uDd1e\\uD834\"]", "lone surrogate in hex escape at line 1 column 8"},
        {"[\"\\uD834\\u0041\"]", "lone surrogate in hex escape at line 1 column 14"},
        {"[\"\\uD800\\", "EOF while parsing a string at line 1 column 9"},
        {"[\"a\tb\"]",
         "control character (\\u0000-\\u001F) found while parsing a string at "
         "line 1 column 4"},
        {std::string("[\"a\0b\"]", 7),
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        {"[\"\xE9\"]", "invalid UTF-8 in string at line 1 column 3"},
        {"[\"\xC0\xAF\"]", "invalid UTF-8 in string at line 1 column 3"},
        {"[\"\xED\xA0\x80\"]", "invalid UTF-8 in string at line 1 column 3"},
        {"[\"\xF4\x90\x80\x80\"]", "invalid UTF-8 in string at line 1 column 3"},
        {"[\"\xE2\x82\"]", "invalid UTF-8 in string at line 1 column 3"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"[\xE9]", "expected value at line 1 column 2"},
        {"['single quote']", "expected value at line 1 column 2"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"[-01]", "invalid number at line 1 column 4"},
        {"[0.e1]", "invalid number at line 1 column 4"},
        {"[2.e3]", "invalid number at line 1 column 4"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"[.2e-3]", "expected value at line 1 column 2"},
        {"[+1]", "expected value at line 1 column 2"},
        {"[-]", "invalid number at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"[1e]", "invalid number at line 1 column 4"},
        {"[1e+]", "invalid number at line 1 column 5"},
        {"[0x1]", "expected `,` or `]` at line 1 column 3"},
        {"[Infinity]", "expected value at line 1 column 2"},
        {"[NaN]", "expected value at line 1 column 2"},
        {"[1e400]", "number out of range at line 1 column 6"},
        {"[tru]", "expected ident at line 1 column 5"},
        {"[nul", "EOF while parsing a value at line 1 column 4"},
        {"[True]", "expected value at line 1 column 2"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{a:1}", "key must be a string at line 1 column 2"},
        {"{1:1}", "key must be a string at line 1 column 2"},
        {"{'a':0}", "key must be a string at line 1 column 2"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":1,", "EOF while parsing an object at line 1 column 7"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"[}", "expected value at line 1 column 2"},
        {"{]", "key must be a string at line 1 column 2"},
        {"[{]", "key must be a string at line 1 column 3"},
    };
    for (const auto& c : cases) {
        const auto value = read_json(c.text);
        ASSERT_FALSE(value.has_value()) << c.text;
        // The message contains both the wording and the place, so one comparison covers the two.
        EXPECT_EQ(value.error().message(), c.message) << c.text;

        // Skipping checks the same well-formedness, and finds the same fault.
        JsonReader reader(c.text);
        const auto skipped = reader.skip_value();
        // Skipping stops after one value, so leftovers are found by finish: in [1]x the skip
        // succeeds and finish fails at column 4. If the skip itself failed, that first error is
        // kept.
        const auto finished = skipped ? reader.finish() : skipped;
        // Only the row [1e400] takes this branch: it is well formed, but its value does not fit a
        // double.
        const bool number_range = value.error().kind() == JsonErrorKind::NumberOutOfRange;
        if (number_range) {
            EXPECT_TRUE(finished.has_value()) << c.text;  // a skipped number is not converted
        } else {
            ASSERT_FALSE(finished.has_value()) << c.text;
            EXPECT_EQ(finished.error().message(), c.message) << c.text;
        }
    }
}

TEST(ReadJson, NestsAtMost127Levels) {
    const auto nested = [](std::size_t levels) {
        // For 3 levels this gives [[[]]], so the opening bracket at column n starts level n.
        return std::string(levels, '[') + std::string(levels, ']');
    };
    EXPECT_TRUE(read_json(nested(127)).has_value());
    const auto too_deep = read_json(nested(128));
    ASSERT_FALSE(too_deep.has_value());
    // Column 128 is the first bracket beyond the limit, so the depth is checked on entering a
    // level, before any closing bracket is seen.
    EXPECT_EQ(too_deep.error().message(), "recursion limit exceeded at line 1 column 128");

    // Objects count the same way.
    std::string objects;
    for (int i = 0; i < 128; ++i) {
        objects += "{\"a\":";
    }
    // The number 1 is the value of the innermost object, followed by one closing brace for each of
    // the 128 levels.
    objects += "1" + std::string(128, '}');
    EXPECT_EQ(read_json(objects).error().kind(), JsonErrorKind::RecursionLimitExceeded);
}

TEST(ReadJson, AMillionOpenBracketsFailWithoutExhaustingTheStack) {
    const std::string brackets(1'000'000, '[');
    // Reading into a tree gives up at the nesting limit, long before the end of the input.
    EXPECT_EQ(read_json(brackets).error().kind(), JsonErrorKind::RecursionLimitExceeded);

    JsonReader reader(brackets);
    const auto skipped = reader.skip_value();
    ASSERT_FALSE(skipped.has_value());
    // Skipping has no nesting limit, so it runs through all the brackets and fails only because
    // the input ends. One nested call per bracket could exhaust the stack here, so a change to
    // skip_value must keep its depth tracking off the call stack.
    EXPECT_EQ(skipped.error().message(), "EOF while parsing a list at line 1 column 1000000");
}

TEST(JsonReader, SkipsValuesOfAnyDepth) {
    std::string deep;
    for (int i = 0; i < 200'000; ++i) {
        // Even levels open an array and odd levels an object, so the skip has to remember which
        // kind each level is and not just how many are open.
        deep += i % 2 == 0 ? "[" : "{\"k\":";
    }
    deep += "null";
    // Closes from the inside out: level 199999 is odd and was opened last, so its brace comes
    // first. The index must be signed, or the test for i >= 0 would never end the loop.
    for (int i = 200'000 - 1; i >= 0; --i) {
        deep += i % 2 == 0 ? "]" : "}";
    }
    // The id member after the deep value shows that the skip stops exactly at its end.
    const std::string document = "{\"unknown\":" + deep + ",\"id\":\"u1\"}";

    JsonReader reader(document);
    ASSERT_TRUE(reader.begin_object().has_value());
    std::vector<std::string> read_ids;
    for (;;) {
        const auto key = reader.next_key();
        ASSERT_TRUE(key.has_value()) << key.error().message();
        // The outer result tells failure from success; the optional inside it is empty once the
        // object has closed.
        if (!*key) {
            break;
        }
        if (**key == "id") {
            read_ids.emplace_back(*reader.read_string());
        } else {
            // An unknown member still has to be consumed before next_key can move on to the one
            // after it.
            ASSERT_TRUE(reader.skip_value().has_value());
        }
    }
    EXPECT_TRUE(reader.finish().has_value());
    EXPECT_EQ(read_ids, std::vector<std::string>{"u1"});

    // Mismatched brackets deep down are still caught.
    const std::string unbalanced = std::string(1000, '[') + "}";
    JsonReader mismatched(unbalanced);
    // After an opening bracket the reader wants a value or a closing bracket, so a brace gives the
    // same kind of error as the short text [} does.
    EXPECT_EQ(mismatched.skip_value().error().kind(), JsonErrorKind::ExpectedValue);
}

TEST(JsonReader, NumbersKeepTheirKind) {
    struct Case {
        const char* text;
        JsonValue value;
    };
    // Several rows sit on the edges of the 64-bit ranges. 18446744073709551615 is 2^64 - 1 and
    // stays an integer, while one more becomes a double. In the same way -9223372036854775808 is
    // -2^63 and stays an integer, while one less becomes a double.
    const Case cases[] = {
        {"0", JsonValue(0u)},
        {"18446744073709551615", JsonValue(std::uint64_t{18446744073709551615u})},
        {"18446744073709551616", JsonValue(18446744073709551616.0)},
        {"-1", JsonValue(-1)},
        {"-9223372036854775808", JsonValue(std::numeric_limits<std::int64_t>::min())},
        {"-9223372036854775809", JsonValue(-9223372036854775809.0)},
        {"-0", JsonValue(-0.0)},
        {"1.0", JsonValue(1.0)},
        {"1e2", JsonValue(100.0)},
        {"2.5", JsonValue(2.5)},
        {"123456789012345678901234567890", JsonValue(1.2345678901234568e29)},
    };
    for (const auto& c : cases) {
        const auto value = read_json(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        // The kind matters beyond the magnitude: as a double, -9223372036854775809 rounds to
        // exactly -2^63, the same number as the integer row before it.
        EXPECT_EQ(value->kind(), c.value.kind()) << c.text;
        EXPECT_EQ(*value, c.value) << c.text;
    }
    // Doubles compare -0.0 and 0.0 as equal, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(*read_json("-0")->as_float()));
    // Equality of values takes the kind into account, so the integer 1 and the float 1.0 differ.
    EXPECT_NE(*read_json("1"), *read_json("1.0"));
}

TEST(ReadJson, RepeatedKeysKeepTheLastValueAndKeysAreByteOrdered) {
    const auto value = read_json(R"({"b":1,"a":[true,-2,1.5,"x"],"b":2,"\u00e9":0,"Z":{}})");
    ASSERT_TRUE(value.has_value());
    const JsonObject& object = *value->as_object();
    std::vector<std::string> keys;
    for (const auto& [key, member] : object) {
        keys.push_back(key);
    }
    // Z is 0x5A, a is 0x61, b is 0x62, and the accented letter starts with 0xC3 in UTF-8, so it
    // sorts last. The repeated b appears once.
    EXPECT_EQ(keys, (std::vector<std::string>{"Z", "a", "b", "\u00e9"}));
    EXPECT_EQ(*value->find("b"), JsonValue(2));
    EXPECT_EQ(*value->find("a"), JsonValue(JsonArray{true, -2, 1.5, "x"}));
}

// The pull calls a record binder uses: fields read in place, kept values read into trees that
// count toward the nesting limit, binding errors placed at the reader's position.
TEST(JsonReader, PullsFieldsWithoutBuildingATree) {
    const std::string text = "{\"v\": 1,\n \"type\": \"ping\", \"extra\": [1, {\"a\": null}]}";
    JsonReader reader(text);
    ASSERT_TRUE(reader.begin_object().has_value());
    EXPECT_EQ(reader.depth(), 1u);
    // The first dereference takes the key out of the result and the second out of the optional.
    ASSERT_EQ(**reader.next_key(), "v");
    // Peeking leaves the number in place, so the next call can still read it.
    EXPECT_EQ(reader.peek(), qm::JsonToken::Number);
    EXPECT_EQ(reader.read_number(), qm::JsonNumber(std::uint64_t{1}));
    ASSERT_EQ(**reader.next_key(), "type");
    EXPECT_EQ(reader.read_string(), "ping");
    ASSERT_EQ(**reader.next_key(), "extra");
    const auto kept = reader.read_value();
    ASSERT_TRUE(kept.has_value());
    // The 1 is written as unsigned to match the kind that the reader gives a non-negative integer.
    EXPECT_EQ(*kept, JsonValue(JsonArray{1u, JsonObject{{"a", nullptr}}}));
    const auto end = reader.next_key();
    ASSERT_TRUE(end.has_value());
    EXPECT_FALSE(end->has_value());
    // The call that reported the end also closed the object, bringing the depth from 1 back to 0.
    EXPECT_EQ(reader.depth(), 0u);
    // The reader now stands on the final brace, the 43rd character of the second line, so that is
    // where an error about a missing field is placed.
    EXPECT_EQ(reader.locate(qm::JsonError::missing_field("id")).message(),
              "missing field `id` at line 2 column 43");
    EXPECT_TRUE(reader.finish().has_value());

    // A kept value counts the levels it is read at.
    std::string nested = std::string(127, '[') + std::string(127, ']');
    const std::string kept_deep = "{\"k\":" + nested + "}";
    JsonReader deep(kept_deep);
    ASSERT_TRUE(deep.begin_object().has_value());
    ASSERT_TRUE(deep.next_key().has_value());
    EXPECT_EQ(deep.read_value().error().kind(), JsonErrorKind::RecursionLimitExceeded);
}

TEST(JsonReader, ReadsArraysElementByElement) {
    JsonReader reader(R"([true, null, "a\nb", [], -7])");
    ASSERT_TRUE(reader.begin_array().has_value());
    ASSERT_TRUE(*reader.next_element());
    EXPECT_EQ(reader.read_bool(), true);
    ASSERT_TRUE(*reader.next_element());
    EXPECT_TRUE(reader.read_null().has_value());
    ASSERT_TRUE(*reader.next_element());
    // In the raw literal \n is a JSON escape, which the reader turns into a real newline.
    EXPECT_EQ(reader.read_string(), "a\nb");
    ASSERT_TRUE(*reader.next_element());
    ASSERT_TRUE(reader.begin_array().has_value());
    // Refers to the inner, empty array and closes it, so the next call continues with the outer
    // array.
    EXPECT_FALSE(*reader.next_element());
    ASSERT_TRUE(*reader.next_element());
    EXPECT_EQ(reader.read_number(), qm::JsonNumber(std::int64_t{-7}));
    // This end result closes the outer array, without which finish would not succeed.
    EXPECT_FALSE(*reader.next_element());
    EXPECT_TRUE(reader.finish().has_value());

    // After a failure the reader stays failed with the first error.
    JsonReader broken("[1 2]");
    ASSERT_TRUE(broken.begin_array().has_value());
    ASSERT_TRUE(*broken.next_element());
    ASSERT_TRUE(broken.read_number().has_value());
    // After the 1 a comma or a closing bracket is due, and the reader finds the 2 instead.
    const auto failed = broken.next_element();
    ASSERT_FALSE(failed.has_value());
    // Although finish is a different call, it must return the stored error and not one of its own.
    EXPECT_EQ(broken.finish(), std::unexpected(failed.error()));
}

}  // namespace
