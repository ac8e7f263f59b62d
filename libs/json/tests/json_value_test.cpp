/*
 * Pins down how a JsonValue picks its number kind, compares with another value and orders object
 * keys. The values are built directly in memory, without reading or writing JSON text.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <quillmarsh/json/json_value.hpp>

namespace {

using qm::JsonArray;
using qm::JsonObject;
using qm::JsonValue;

TEST(JsonValue, NumbersKeepTheirKind) {
    EXPECT_EQ(JsonValue(0).kind(), JsonValue::Kind::Unsigned);
    EXPECT_EQ(JsonValue(-1).kind(), JsonValue::Kind::Negative);
    EXPECT_EQ(JsonValue(std::numeric_limits<std::uint64_t>::max()).kind(),
              JsonValue::Kind::Unsigned);
    // The argument's type picks Float, even for a zero; only integers are split by sign.
    EXPECT_EQ(JsonValue(-0.0).kind(), JsonValue::Kind::Float);
    EXPECT_EQ(JsonValue(1.5f).kind(), JsonValue::Kind::Float);
    EXPECT_EQ(JsonValue(-3).number(), -3.0);
    EXPECT_FALSE(JsonValue("3").number().has_value());
}

TEST(JsonValue, EqualityNeedsTheSameKindAndContent) {
    EXPECT_NE(JsonValue(1), JsonValue(1.0));
    EXPECT_EQ(JsonValue(1), JsonValue(1u));
    EXPECT_NE(JsonValue(true), JsonValue(1));
    EXPECT_EQ(JsonValue(), JsonValue(nullptr));
    EXPECT_EQ(JsonValue(0.0), JsonValue(-0.0));  // floats compare as floats
    // NaN differs from itself, so a value holding it never equals another.
    EXPECT_NE(JsonValue(std::nan("")), JsonValue(std::nan("")));
    EXPECT_NE(JsonValue(JsonArray{1, 2}), JsonValue(JsonArray{2, 1}));

    JsonObject a{{"b", 1}, {"a", JsonArray{true}}};
    JsonObject b{{"a", JsonArray{true}}, {"b", 1}};
    EXPECT_EQ(JsonValue(a), JsonValue(b));
    // A member holding null still counts as present, so adding it breaks the equality.
    b["c"] = nullptr;
    EXPECT_NE(JsonValue(a), JsonValue(b));
}

TEST(JsonValue, ObjectKeysAreInByteOrder) {
    // Bytes compare as unsigned: 0x5A, 0x7A, then 0xC3. Signed comparison would put 0xC3 before
    // the letters.
    JsonObject object{{"\xC3\xA9", 1}, {"z", 2}, {"Z", 3}, {"", 4}};
    std::vector<std::string> keys;
    for (const auto& [key, value] : object) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"", "Z", "z", "\xC3\xA9"}));
    const JsonValue value(object);
    ASSERT_NE(value.find("z"), nullptr);
    EXPECT_EQ(*value.find("z"), JsonValue(2));
    EXPECT_EQ(value.find("y"), nullptr);
    EXPECT_EQ(JsonValue(3).find("z"), nullptr);
}

}  // namespace
