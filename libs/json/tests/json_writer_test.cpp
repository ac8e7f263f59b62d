/*
 * Checks the exact text that JsonWriter builds from a stream of calls and that write_canonical
 * builds from a finished value. The writer keeps members in the order of the calls, while the
 * canonical text has them sorted by key. Several tests also read the text back with read_json,
 * which shows that escaping and number formatting lose nothing.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <quillmarsh/json/json_reader.hpp>
#include <quillmarsh/json/json_writer.hpp>

namespace {

using qm::JsonArray;
using qm::JsonObject;
using qm::JsonValue;
using qm::JsonWriter;

TEST(JsonWriter, WritesCompactMembersInTheGivenOrder) {
    JsonWriter w;
    w.begin_object();
    w.key("votingIsEnabled");
    w.value(true);
    w.key("cooldown");
    w.value(30000);
    w.key("chatMessage");
    w.value("say \"hi\"\nnow");
    w.key("list");
    w.begin_array();
    w.value(-1);
    w.null();
    // The empty containers check that commas go between siblings but not after an opening bracket.
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.end_array();
    w.end_object();
    EXPECT_EQ(w.text(),
              R"({"votingIsEnabled":true,"cooldown":30000,"chatMessage":"say \"hi\"\nnow",)"
              R"("list":[-1,null,{},[]]})");

    JsonWriter empty;
    empty.begin_object();
    empty.end_object();
    EXPECT_EQ(std::move(empty).take(), "{}");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
    // The length 11 counts the bytes up to 0x7f. The NUL is appended as a string of its own,
    // because a plain literal would end at it.
    const std::string text = std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f", 11) + std::string(1, '\0') +
                             "\u00e9\U0001F600\u2028";
    JsonWriter w;
    w.value(text);
    EXPECT_EQ(w.text(),
              "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000\u00e9\U0001F600\u2028\"");
    EXPECT_EQ(*qm::read_json(w.text()), JsonValue(text));

    // A character to escape at every place of the eight-byte runs copied whole.
    for (std::size_t place = 0; place < 16; ++place) {
        for (const char special : {'\x01', '"', '\\', '\x1f', '\x7f'}) {
            std::string plain(16, 'a');
            plain[place] = special;
            JsonWriter one;
            one.value(plain);
            EXPECT_EQ(*qm::read_json(one.text()), JsonValue(plain)) << place;
            // Sixteen characters and two quotes make 18 bytes. A control character grows from one
            // byte to six, giving 23; a quote or backslash grows to two, giving 19. 0x7f is
            // written as it is.
            EXPECT_EQ(one.text().size(), special == '\x7f' ? 18u : special < 0x20 ? 23u : 19u);
        }
    }

    // Long text, as value and as key, written in several pieces.
    std::string long_text;
    // Seven rounds add 2 + 6 * 4 = 26 bytes, so escapes and two-byte characters fall at shifting
    // offsets within the pieces.
    for (int i = 0; i < 3000; ++i) {
        long_text += i % 7 == 0 ? "\n\"" : "ab\u00e9";
    }
    JsonWriter long_writer;
    long_writer.begin_object();
    long_writer.key(long_text);
    long_writer.value(long_text);
    long_writer.end_object();
    EXPECT_EQ(*qm::read_json(long_writer.text()), JsonValue(JsonObject{{long_text, long_text}}));
}

TEST(JsonWriter, FloatsAlwaysShowAFractionOrAnExponent) {
    struct Case {
        double value;
        const char* text;
    };
    // The neighbouring cases mark where the notation changes: 1e15 is still written out while 1e16
    // has an exponent, and 0.00001 is written out while 0.000001 becomes 1e-6.
    const Case cases[] = {
        {1.0, "1.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {1e21, "1e21"},
        {1e16, "1e16"},
        {1e15, "1000000000000000.0"},
        {123456.789, "123456.789"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {-1.25e300, "-1.25e300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        JsonWriter w;
        w.value(c.value);
        EXPECT_EQ(w.text(), c.text) << c.value;
        // NaN and infinity are written as null, which reads back as a null and not as a float.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(*qm::read_json(w.text()), JsonValue(c.value)) << c.text;
        }
    }
    // The float is widened to double first, so the digits are those of the double nearest to 0.1f,
    // not 0.1.
    EXPECT_EQ(qm::write_canonical(JsonValue(0.1f)), "0.10000000149011612");
}

TEST(WriteCanonical, SortsKeysAndRoundTripsEveryKind) {
    // Both 64-bit integer limits are included. The lowest is spelt as a subtraction because
    // 9223372036854775808 does not fit a signed 64-bit literal.
    const JsonValue value(JsonObject{
        {"b", JsonArray{1u, -2, 1.5, "x", nullptr, false}},
        {"a", JsonObject{{"\u00e9", 18446744073709551615u}, {"Z", -9223372036854775807 - 1}}},
        {"", 1e300},
    });
    const std::string text = qm::write_canonical(value);
    EXPECT_EQ(text, R"({"":1e300,"a":{"Z":-9223372036854775808,"é":18446744073709551615},)"
                    R"("b":[1,-2,1.5,"x",null,false]})");
    const auto read = qm::read_json(text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, value);
    // Canonical text is a fixed point: reading it and writing it again changes nothing.
    EXPECT_EQ(qm::write_canonical(*read), text);
}

}  // namespace
