/*
 * Checks the query cache record in both directions: what it accepts, the exact text it writes, and
 * what survives a trip through that text. Absent, null and empty values are kept apart throughout,
 * because they are written differently or read back differently. Timestamps lose everything below
 * the millisecond on writing, so most comparisons after a round trip are made on the text and not
 * on the record. The last test decodes from the middle of a larger document, through a reader that
 * is already in use.
 */
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/api-records/query_cache.hpp>
#include <quillmarsh/json/json_reader.hpp>

#include "record_test_support.hpp"

namespace {

using namespace qm::api;
using namespace qm::api::testing;

// Has neither settings nor inExtension, so it also shows that an effect reads without them. One
// row below cuts the title out by its exact text, so keep that spelling.
const std::string cached_effect_json =
    R"({"id":"e1","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T12:00:00Z",)"
    R"("type":"robot","title":"Robo","position":3,"sku":null,"duration":10000,)"
    R"("cooldown":30000,"configurationId":"cfg"})";

TEST(QueryCache, Reading) {
    const QueryCache bare{.channel = "c", .configuration = std::nullopt, .effects = std::nullopt};
    EXPECT_EQ(read_ok<QueryCache>(R"({"channel":"c"})"), bare);
    // Positional form needs all three values, with null for an absent part. The object form above
    // may simply leave the keys out.
    EXPECT_EQ(read_ok<QueryCache>(R"(["c",null,null])"), bare);
    // An empty list is a value and must not collapse into nullopt.
    EXPECT_EQ(read_ok<QueryCache>(R"({"channel":"c","effects":[]})").effects,
              std::vector<VoiceEffectDto>{});
    // Repeating a known key fails even when both values are null, but repeating an unknown one is
    // allowed. ChannelConfigurationDto refuses an array, so it has no positional form here. An
    // incomplete lastVote or user is an error and is not dropped, unlike the incomplete fields
    // part in the next test.
    check_outcomes<QueryCache>({
        {R"({"configuration":null})", "missing field `channel`"},
        {R"({"channel":null})", "invalid type: null, expected a string"},
        {R"({"channel":"c","effects":null,"effects":null})", "duplicate field `effects`"},
        {R"({"channel":"c","x":{"y":[1,2,{"z":null}]},"x":"again"})", "ok"},
        {R"(["c",null])", "invalid length 2, expected struct QueryCache with 3 elements"},
        {R"(["c",null,null,1])", "trailing characters"},
        {R"("c")", "invalid type: string \"c\", expected struct QueryCache"},
        {"null", "invalid type: null, expected struct QueryCache"},
        {R"({"channel":"c","effects":{}})", "invalid type: map, expected a sequence"},
        {R"({"channel":"c","effects":[1]})",
         "invalid type: integer `1`, expected struct VoiceEffectDto"},
        {R"({"channel":"c","effects":[)" + cached_effect_json + "," +
             replaced(cached_effect_json, R"("title":"Robo",)", "") + "]}",
         "missing field `title`"},
        {R"({"channel":"c","configuration":[]})",
         "invalid type: sequence, expected struct ChannelConfigurationDto"},
        {R"({"channel":"c","configuration":{"lastVote":{"id":"v"}}})", "missing field `createdAt`"},
        {R"({"channel":"c","configuration":{"user":{}}})", "missing field `id`"},
    });
}

TEST(QueryCache, FieldsPartWithoutChatMessageIsAbsent) {
    const auto cache = read_ok<QueryCache>(
        R"({"channel":"c","configuration":{"id":"cfg","createdAt":"2024-05-01T12:00:00Z",)"
        R"("updatedAt":"2024-05-01T12:00:00Z","votingIsEnabled":true,"cooldown":5,)"
        R"("userId":"u","serverTime":"2024-05-01T12:00:00Z"},"effects":[)" +
        cached_effect_json + "]}");
    ASSERT_TRUE(cache.configuration);
    // One absent key, chatMessage, leaves the whole fields part empty, although the other keys are
    // there. That is no error, and serverTime beside it is still read.
    EXPECT_FALSE(cache.configuration->fields);
    EXPECT_TRUE(cache.configuration->server_time);
    ASSERT_TRUE(cache.effects);
    EXPECT_EQ(cache.effects->size(), 1u);
}

ChannelConfigurationFieldsDto fields_part() {
    return {"cfg", may_first_noon_ns, may_first_noon_ns, true, 30000, "hi \"all\"", "u1"};
}

TEST(QueryCache, WrittenForm) {
    struct Case {
        QueryCache cache;
        const char* json;
    };
    QueryCache with_fields{"c", ChannelConfigurationDto{fields_part(), {}, {}, {}}, {}};
    QueryCache empty_config{"c", ChannelConfigurationDto{}, std::vector<VoiceEffectDto>{}};
    VoteWithVoterDto bare_vote{{"v", may_first_noon_ns, may_first_noon_ns, "c", {}, {}}, {}};
    QueryCache with_vote{"c", ChannelConfigurationDto{{}, {}, bare_vote, {}}, {}};
    // The vector below copies this effect, so setting members on it afterwards does not change
    // with_effect.
    VoiceEffectDto effect{
        "e", may_first_noon_ns, may_first_noon_ns, "robot", "", 0, {}, 1, 2, {}, "cfg", {}};
    QueryCache with_effect{"c", {}, std::vector<VoiceEffectDto>{effect}};
    // The optional now holds a JSON null, which differs from an empty optional: the first is
    // written as "settings":null, the second leaves the key out.
    effect.settings = qm::JsonValue();
    effect.in_extension = false;
    QueryCache with_null_settings{"c", {}, std::vector<VoiceEffectDto>{effect}};
    // Absent parts are not all written alike. The cache writes null for configuration and effects,
    // and a configuration writes null for lastVote but leaves out user, serverTime and its fields.
    // An effect writes null for sku and leaves out settings and inExtension. The .123456789
    // seconds of the test time come out as .123.
    const Case cases[] = {
        {{"c", {}, {}}, R"({"channel":"c","configuration":null,"effects":null})"},
        {with_fields,
         R"({"channel":"c","configuration":{"id":"cfg","createdAt":"2024-05-01T12:00:00.123Z",)"
         R"("updatedAt":"2024-05-01T12:00:00.123Z","votingIsEnabled":true,"cooldown":30000,)"
         R"("chatMessage":"hi \"all\"","userId":"u1","lastVote":null},"effects":null})"},
        {empty_config, R"({"channel":"c","configuration":{"lastVote":null},"effects":[]})"},
        {with_vote,
         R"({"channel":"c","configuration":{"lastVote":{"id":"v",)"
         R"("createdAt":"2024-05-01T12:00:00.123Z","updatedAt":"2024-05-01T12:00:00.123Z",)"
         R"("channelId":"c","voterId":null,"voiceEffectId":null,"voter":null}},"effects":null})"},
        {with_effect,
         R"({"channel":"c","configuration":null,"effects":[{"id":"e",)"
         R"("createdAt":"2024-05-01T12:00:00.123Z","updatedAt":"2024-05-01T12:00:00.123Z",)"
         R"("type":"robot","title":"","position":0,"sku":null,"duration":1,"cooldown":2,)"
         R"("configurationId":"cfg"}]})"},
        {with_null_settings,
         R"({"channel":"c","configuration":null,"effects":[{"id":"e",)"
         R"("createdAt":"2024-05-01T12:00:00.123Z","updatedAt":"2024-05-01T12:00:00.123Z",)"
         R"("type":"robot","title":"","position":0,"sku":null,"duration":1,"cooldown":2,)"
         R"("settings":null,"configurationId":"cfg","inExtension":false}]})"},
    };
    for (const Case& c : cases) {
        const auto text = encode(c.cache);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.json);
        // Reads back equal but for the time below the millisecond; writing again gives the same.
        const auto back = read_ok<QueryCache>(*text);
        // Compares texts, because the record has lost its nanoseconds below .123 and would not
        // equal the one that was written.
        EXPECT_EQ(encode(back).value(), *text);
    }
    // Reading must keep a present null in settings as a held value; turning it into an empty
    // optional would drop the key at the next writing.
    const auto back = read_ok<QueryCache>(encode(with_null_settings).value());
    ASSERT_TRUE(back.effects && back.effects->front().settings);
    EXPECT_TRUE(back.effects->front().settings->is_null());
    // This record holds no timestamp, so here the whole record can be compared.
    EXPECT_EQ(read_ok<QueryCache>(encode(empty_config).value()), empty_config);
}

TEST(QueryCache, TimestampsKeepWholeMilliseconds) {
    const auto cache = read_ok<QueryCache>(
        R"({"channel":"c","configuration":{"serverTime":"2024-05-01T12:00:00.123456789Z"}})");
    const auto text = encode(cache).value();
    EXPECT_NE(text.find(R"("serverTime":"2024-05-01T12:00:00.123Z")"), std::string::npos);
    // The 123456789 nanoseconds read at first come back as 123000000.
    EXPECT_EQ(read_ok<QueryCache>(text).configuration->server_time,
              qm::Timestamp(1714564800, 123000000));

    // The offset is applied on reading and not kept: 12:00 at +02:00 is written as 10:00 in UTC.
    const auto shifted = read_ok<QueryCache>(
        R"({"channel":"c","configuration":{"serverTime":"2024-05-01T12:00:00+02:00"}})");
    EXPECT_NE(encode(shifted)->find(R"("serverTime":"2024-05-01T10:00:00.000Z")"),
              std::string::npos);

    // A year that the timestamp text cannot hold ends the writing.
    const auto early = read_ok<QueryCache>(
        R"({"channel":"c","configuration":{"serverTime":"0000-01-01T00:00:00+01:00"}})");
    // Midnight on 1 January 0000 at +01:00 is 23:00 UTC on the last day of the year before.
    // Reading accepts it, so the error first appears here, as a failed result and not as a wrong
    // text.
    const auto failed = encode(early);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "input is out of range");
}

// The cache store hands over the reader positioned on its envelope's data member.
TEST(QueryCache, ReadsAtTheReadersPosition) {
    const std::string file = R"({"version":1,"data":{"channel":"c","effects":[]}} )";
    qm::JsonReader reader(file);
    // The reader moves strictly forward: each key must be followed by reading or skipping its
    // value before the next key is asked for.
    ASSERT_TRUE(reader.begin_object());
    ASSERT_EQ(reader.next_key().value(), "version");
    ASSERT_TRUE(reader.skip_value());
    ASSERT_EQ(reader.next_key().value(), "data");
    // This form of decode must consume the record's value and nothing after it. The checks below
    // rely on that: no further key follows in the outer object, and finish accepts the blank at
    // the end.
    const auto cache = decode<QueryCache>(reader);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->channel, "c");
    EXPECT_FALSE(reader.next_key().value());
    EXPECT_TRUE(reader.finish());
}

}  // namespace
