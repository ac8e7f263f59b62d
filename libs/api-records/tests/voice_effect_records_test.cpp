/*
 * Checks both directions of the voice effect records: reading effects, effects with votes and
 * optional lists from JSON text, and turning a patch into a request body or building one from a
 * parsed JSON value. The reading tests start from one complete effect and change a fragment at a
 * time, so each outcome has one cause. A recurring theme is the difference between a member that
 * is absent, one that is null and one that has a value, because the records do not treat these
 * alike.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/api-records/voice_effect_records.hpp>
#include <quillmarsh/domain/effect_id.hpp>
#include <quillmarsh/domain/new_effect.hpp>
#include <quillmarsh/json/json_reader.hpp>

#include "record_test_support.hpp"

namespace {

using namespace qm::api;
using namespace qm::api::testing;

// Rows find their fragments by exact spelling, so edits here must be matched there. The settings
// keys are deliberately out of alphabetical order, which lets the comparisons below show that key
// order does not matter.
const std::string effect_json =
    R"({"id":"e1","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T12:00:00Z",)"
    R"("type":"robot","title":"Robo","position":3,"sku":"bits_100","duration":10000,)"
    R"("cooldown":30000,"settings":{"b":1,"a":{"d":2,"c":3}},"configurationId":"cfg",)"
    R"("inExtension":true})";

// The twelve values in table order, the first `count` of them as an array.
std::string effect_array(int count) {
    // The thirteenth value belongs to no member; it makes the array that is one element too long.
    // A count above 13 would read past the end.
    const std::string values[] = {R"("e1")",
                                  R"("2024-05-01T12:00:00Z")",
                                  R"("2024-05-01T12:00:00Z")",
                                  R"("robot")",
                                  R"("Robo")",
                                  "3",
                                  R"("bits_100")",
                                  "10000",
                                  "30000",
                                  R"({"b":1})",
                                  R"("cfg")",
                                  "true",
                                  "false"};
    std::string json = "[";
    for (int i = 0; i < count; ++i) {
        json += (i == 0 ? "" : ",") + values[i];
    }
    return json + "]";
}

// The member must be passed with one of its commas, or the remaining text is no longer valid JSON:
// the trailing comma normally, the leading one for inExtension, which comes last.
std::string without(std::string text, std::string_view member) {
    return replaced(std::move(text), member, "");
}

TEST(VoiceEffectDto, OptionalMembersAndTheNullSettings) {
    const auto full = read_ok<VoiceEffectDto>(effect_json);
    EXPECT_EQ(full.sku, "bits_100");
    EXPECT_EQ(full.settings, qm::read_json(R"({"a":{"c":3,"d":2},"b":1})").value());
    EXPECT_EQ(full.in_extension, true);
    EXPECT_EQ(full.duration_ms, 10000);

    const auto bare =
        read_ok<VoiceEffectDto>(without(without(without(effect_json, R"("sku":"bits_100",)"),
                                                R"("settings":{"b":1,"a":{"d":2,"c":3}},)"),
                                        R"(,"inExtension":true)"));
    EXPECT_FALSE(bare.sku);
    EXPECT_FALSE(bare.settings);
    EXPECT_FALSE(bare.in_extension);

    // Null empties sku and inExtension just as absence does, but for settings it is a value of its
    // own: the optional is filled and holds a JSON null.
    const auto nulls = read_ok<VoiceEffectDto>(
        replaced(replaced(replaced(effect_json, R"("bits_100")", "null"), R"(:true})", ":null}"),
                 R"({"b":1,"a":{"d":2,"c":3}})", "null"));
    EXPECT_FALSE(nulls.sku);
    EXPECT_FALSE(nulls.in_extension);
    ASSERT_TRUE(nulls.settings);
    EXPECT_TRUE(nulls.settings->is_null());
}

TEST(VoiceEffectDto, FieldRules) {
    // Takes raw JSON, so a string value must bring its own quotes.
    const auto position = [](std::string_view value) {
        return replaced(effect_json, R"("position":3)", std::string(R"("position":)") += value);
    };
    // The limits are those of i32. 1e1 equals ten but is written as a floating point number, so
    // its type is refused. 18446744073709551616 is one more than 64 unsigned bits can hold, so it
    // is read as floating point and fails by type, not by value. With type and title both gone,
    // the error names type, the earlier one.
    check_outcomes<VoiceEffectDto>({
        {position("2147483647"), "ok"},
        {position("-2147483648"), "ok"},
        {position("2147483648"), "invalid value: integer `2147483648`, expected i32"},
        {position("-2147483649"), "invalid value: integer `-2147483649`, expected i32"},
        {position("10.0"), "invalid type: floating point `10.0`, expected i32"},
        {position("1e1"), "invalid type: floating point `10.0`, expected i32"},
        {position("18446744073709551616"),
         "invalid type: floating point `18446744073709552000.0`, expected i32"},
        {position(R"("5")"), "invalid type: string \"5\", expected i32"},
        {position("null"), "invalid type: null, expected i32"},
        {without(without(effect_json, R"("type":"robot",)"), R"("title":"Robo",)"),
         "missing field `type`"},
        {without(effect_json, R"("configurationId":"cfg",)"), "missing field `configurationId`"},
        {replaced(effect_json, R"("title":"Robo")", R"("title":"Robo","title":"Robo")"),
         "duplicate field `title`"},
        {R"("robot")", "invalid type: string \"robot\", expected struct VoiceEffectDto"},
    });
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating that
    // literal would not give an int.
    EXPECT_EQ(read_ok<VoiceEffectDto>(position("-2147483648")).position, -2147483647 - 1);
}

TEST(VoiceEffectDto, PositionalFormMayLeaveOutSettingsAndInExtension) {
    // The length in the error is the index of the first required element that is absent, not
    // always the array's size. With nine elements, settings at index 9 may be missing, but
    // configurationId at index 10 may not, hence length 10. Six elements stop at sku, which is
    // optional by name but not by position.
    check_outcomes<VoiceEffectDto>({
        {effect_array(12), "ok"},
        {effect_array(11), "ok"},
        {effect_array(10), "invalid length 10, expected struct VoiceEffectDto with 12 elements"},
        {effect_array(9), "invalid length 10, expected struct VoiceEffectDto with 12 elements"},
        {effect_array(6), "invalid length 6, expected struct VoiceEffectDto with 12 elements"},
        {effect_array(0), "invalid length 0, expected struct VoiceEffectDto with 12 elements"},
        {effect_array(13), "trailing characters"},
    });
    const auto eleven = read_ok<VoiceEffectDto>(effect_array(11));
    EXPECT_FALSE(eleven.in_extension);
    EXPECT_EQ(eleven.configuration_id, "cfg");
    EXPECT_EQ(eleven.settings, qm::read_json(R"({"b":1})").value());
}

TEST(VoiceEffectWithVotesDto, VotesAndTheEmbeddedEffect) {
    // The votes go beside the effect's own members, not around them: one flat object feeds both
    // parts of the record.
    const std::string with_votes = replaced(effect_json, "{", R"({"vote":[],)");
    const std::string vote =
        R"({"id":"v","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T12:00:00Z",)"
        R"("channelId":"c"})";
    // A missing vote is reported ahead of missing effect members, as `{"title":"x"}` shows.
    // Duplicates are caught in either part, unknown members are skipped, and unlike the plain
    // effect this record has no positional form.
    check_outcomes<VoiceEffectWithVotesDto>({
        {with_votes, "ok"},
        {effect_json, "missing field `vote`"},
        {R"({"title":"x"})", "missing field `vote`"},
        {replaced(with_votes, "[]", "null"), "invalid type: null, expected a sequence"},
        {replaced(with_votes, R"("Robo")", "5"), "invalid type: integer `5`, expected a string"},
        {replaced(with_votes, "[]", "[{}]"), "missing field `id`"},
        {replaced(with_votes, "[]", R"([],"vote":[])"), "duplicate field `vote`"},
        {replaced(with_votes, R"("Robo")", R"("Robo","title":"Robo")"), "duplicate field `title`"},
        {replaced(with_votes, "{", R"({"x":{"y":[1,null]},)"), "ok"},
        {"[]", "invalid type: sequence, expected struct VoiceEffectWithVotesDto"},
    });
    EXPECT_TRUE(read_ok<VoiceEffectWithVotesDto>(with_votes).votes.empty());
    const auto two = read_ok<VoiceEffectWithVotesDto>(
        replaced(with_votes, "[]", "[" + vote + "," + replaced(vote, R"("v")", R"("w")") + "]"));
    ASSERT_EQ(two.votes.size(), 2u);
    EXPECT_EQ(two.votes[1].vote.id, "w");
    // Reading through the flat object must give the same effect as reading it alone.
    EXPECT_EQ(two.effect, read_ok<VoiceEffectDto>(effect_json));
}

TEST(VoiceEffectAnswers, OptionalDataAndLists) {
    using List = std::optional<std::vector<VoiceEffectDto>>;
    // For an optional payload a null `data` and an absent one both mean no value, whereas an empty
    // list is a value.
    EXPECT_EQ(decode_enveloped<List>(R"({"data":null})").value(), std::nullopt);
    EXPECT_EQ(decode_enveloped<List>(R"({})").value(), std::nullopt);
    EXPECT_EQ(decode_enveloped<List>(R"({"data":[]})").value(), std::vector<VoiceEffectDto>{});
    EXPECT_EQ(decode_enveloped<List>(R"({"data":[)" + effect_json + "]}")->value().size(), 1u);
    // One bad element fails the whole list, even after a good one.
    check_outcomes<List>({
        {"[" + effect_json + "," + without(effect_json, R"("title":"Robo",)") + "]",
         "missing field `title`"},
        {"{}", "invalid type: map, expected a sequence"},
        {"null", "ok"},
    });
    using Votes = std::optional<VoiceEffectWithVotesDto>;
    EXPECT_EQ(decode_enveloped<Votes>(R"({"data":null})").value(), std::nullopt);
    EXPECT_EQ(outcome<Votes>("[]"),
              "invalid type: sequence, expected struct VoiceEffectWithVotesDto");
}

TEST(VoiceEffectPatch, WritesOnlyWhatIsSet) {
    VoiceEffectPatch patch;
    EXPECT_EQ(to_body(patch), "{}");
    // sku is an optional inside an optional: the outer one says whether the member is written, the
    // inner one whether it is null. Assigning std::nullopt would instead clear the outer one and
    // write nothing.
    patch.sku = std::optional<std::string>();
    EXPECT_EQ(to_body(patch), R"({"sku":null})");
    patch.sku = "bits_100";
    EXPECT_EQ(to_body(patch), R"({"sku":"bits_100"})");

    VoiceEffectPatch full;
    full.type = "robot";
    full.title = "T";
    full.position = -1;
    full.duration_ms = 1;
    full.cooldown_ms = 2;
    full.settings = qm::read_json(R"({"b":{"y":1.5,"x":[1e21,2]},"a":null})").value();
    full.in_extension = false;
    // Members follow a fixed order, and settings keys come out sorted at each level although they
    // went in as b, a and y, x. A false inExtension is still written, since being set is what
    // counts.
    EXPECT_EQ(to_body(full),
              R"({"type":"robot","title":"T","position":-1,"duration":1,"cooldown":2,)"
              R"("settings":{"a":null,"b":{"x":[1e21,2],"y":1.5}},"inExtension":false})");
}

TEST(VoiceEffectPatch, NewEffectPayloadKeepsItsSixMembersInTableOrder) {
    const qm::JsonValue payload =
        qm::domain::new_effect_json(qm::domain::EffectId(qm::domain::EffectId::Robot));
    const auto patch = read_voice_effect_patch(payload);
    ASSERT_TRUE(patch) << patch.error().message();
    const std::string body = to_body(*patch);
    const auto members = qm::read_json(body).value();
    // The six are type, title, sku, duration, cooldown and settings; position and inExtension stay
    // unset and must not appear.
    ASSERT_EQ(members.as_object()->size(), 6u);
    // Searching backwards from index 0 can match only at the start, so this is a prefix test. It
    // stops before the settings, which are compared as values below.
    EXPECT_EQ(body.rfind(R"({"type":"robot","title":"","sku":null,"duration":10000,)"
                         R"("cooldown":30000,"settings":)",
                         0),
              0u)
        << body;
    EXPECT_EQ(*members.find("settings"), *payload.find("settings"));
}

TEST(VoiceEffectPatch, ReadsFromAValue) {
    struct Case {
        const char* json;
        const char* outcome;
    };
    // Null is refused for these members because a patch has no way to say it, unlike sku. The
    // array row has nine elements for eight members.
    const Case cases[] = {
        {R"({"title":null})", "null is not allowed for this field"},
        {R"({"type":null})", "null is not allowed for this field"},
        {R"({"inExtension":null})", "null is not allowed for this field"},
        {R"({"duration":null})", "null is not allowed for this field"},
        {R"({"settings":null})", "null is not allowed for this field"},
        {R"({"position":3000000000})", "invalid value: integer `3000000000`, expected i32"},
        {R"({"cooldown":1.5})", "invalid type: floating point `1.5`, expected i32"},
        {R"({"position":"3"})", "invalid type: string \"3\", expected i32"},
        {R"({"sku":5})", "invalid type: integer `5`, expected a string"},
        {R"({"inExtension":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"(["a","b",1,null,2,3,{},true,0])", "invalid length 9, expected fewer elements in array"},
        {R"("robot")", "invalid type: string \"robot\", expected struct VoiceEffectPatch"},
        {R"(7)", "invalid type: integer `7`, expected struct VoiceEffectPatch"},
    };
    for (const Case& c : cases) {
        const auto patch = read_voice_effect_patch(qm::read_json(c.json).value());
        ASSERT_FALSE(patch) << c.json;
        EXPECT_EQ(patch.error().message(), c.outcome) << c.json;  // no position
    }

    const auto read = [](const char* json) {
        return read_voice_effect_patch(qm::read_json(json).value()).value();
    };
    // The in_place tag fills the outer optional and leaves the inner one empty, which is an
    // explicit null and not an unset member.
    EXPECT_EQ(read(R"({"sku":null})").sku,
              std::optional<std::optional<std::string>>(std::in_place));
    // Settings take an array, even with a null inside; only a bare null is refused.
    EXPECT_EQ(read(R"({"settings":[1,null]})").settings, qm::read_json("[1,null]").value());
    EXPECT_EQ(read(R"({"unknown":1,"other":null})"), VoiceEffectPatch{});
    EXPECT_EQ(read("[]"), VoiceEffectPatch{});
    VoiceEffectPatch type_only;
    type_only.type = "robot";
    // A short array sets the leading members and leaves the rest unset.
    EXPECT_EQ(read(R"(["robot"])"), type_only);
    // The null in fourth place is sku, and it survives the round trip as null.
    EXPECT_EQ(to_body(read(R"(["robot","t",1,null,2,3,{},true])")),
              R"({"type":"robot","title":"t","position":1,"sku":null,"duration":2,"cooldown":3,)"
              R"("settings":{},"inExtension":true})");
}

}  // namespace
