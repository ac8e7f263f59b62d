/*
 * Checks how users, votes, channel configurations and timestamps are read from and written to
 * JSON, down to the exact error texts and positions. The fixtures are built from one another: the
 * user goes into the vote, both go into the configuration's own members, and those are joined with
 * the embedded fields. Most tests then swap one fragment of such a text, or pass a small one of
 * their own, and compare the outcome.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <quillmarsh/api-records/channel_records.hpp>

#include "record_test_support.hpp"

namespace {

using namespace qm::api;
using namespace qm::api::testing;

const std::string user_json =
    R"({"id":"u1","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-02T12:00:00Z",)"
    R"("twitchId":"t1","displayName":"Streamer"})";
// Strings at namespace scope in one file are initialised from top to bottom, so user_json must
// stay above this one, and likewise for the fixtures below.
const std::string vote_json =
    R"({"id":"v1","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T12:00:01Z",)"
    R"("channelId":"c1","voterId":"u1","voiceEffectId":"e1","voter":)" +
    user_json + "}";
// Left without braces so that it can be joined with own_json inside one object, as an embedded
// part appears in the text.
const std::string fields_json =
    R"("id":"cfg","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T13:00:00Z",)"
    R"("votingIsEnabled":true,"cooldown":30000,"chatMessage":"hi","userId":"u1")";
const std::string own_json = R"("user":)" + user_json + R"(,"lastVote":)" + vote_json +
                             R"(,"serverTime":"2024-05-01T14:00:00Z")";
const std::string config_json = "{" + fields_json + "," + own_json + "}";

// Wraps a text the way decode_enveloped expects it.
std::string with_data(const std::string& data) {
    return R"({"data":)" + data + "}";
}

TEST(ChannelConfigurationDto, ReadsEveryMember) {
    const auto config = read_ok<ChannelConfigurationDto>(config_json);
    ASSERT_TRUE(config.fields);
    EXPECT_EQ(config.fields->id, "cfg");
    EXPECT_TRUE(config.fields->voting_is_enabled);
    EXPECT_EQ(config.fields->cooldown_ms, 30000);
    EXPECT_EQ(config.fields->chat_message, "hi");
    EXPECT_EQ(config.fields->user_id, "u1");
    // 1714568400 is 13:00 UTC on 1 May 2024, one hour after the createdAt value, so the two
    // timestamps cannot be mixed up unnoticed.
    EXPECT_EQ(config.fields->updated_at, qm::Timestamp(1714568400, 0));
    ASSERT_TRUE(config.user);
    EXPECT_EQ(config.user->display_name, "Streamer");
    ASSERT_TRUE(config.last_vote);
    EXPECT_EQ(config.last_vote->vote.voice_effect_id, "e1");
    // Both were built from user_json, one directly and one inside the vote, so they must compare
    // equal.
    EXPECT_EQ(config.last_vote->voter, config.user);
    EXPECT_EQ(config.server_time, qm::Timestamp(1714572000, 0));
}

// Any failure among the seven keys of the embedded part leaves only that part absent.
TEST(ChannelConfigurationDto, FailingFieldsPartIsAbsentAndTheRestIsKept) {
    // The cases are, in order: null for a string, a fraction for an integer, one more than the
    // largest 32-bit signed value 2147483647, a number for a boolean, a missing key and a repeated
    // key.
    const std::string cases[] = {
        replaced(config_json, R"("chatMessage":"hi")", R"("chatMessage":null)"),
        replaced(config_json, R"("cooldown":30000)", R"("cooldown":2.5)"),
        replaced(config_json, R"("cooldown":30000)", R"("cooldown":2147483648)"),
        replaced(config_json, R"("votingIsEnabled":true)", R"("votingIsEnabled":1)"),
        replaced(config_json, R"(,"userId":"u1")", ""),
        replaced(config_json, R"("cooldown":30000)", R"("cooldown":30000,"cooldown":30000)"),
    };
    // The intact record is the yardstick for the members that must survive a failing embedded
    // part.
    const auto whole = read_ok<ChannelConfigurationDto>(config_json);
    for (const std::string& json : cases) {
        auto config = decode_enveloped<ChannelConfigurationDto>(with_data(json));
        ASSERT_TRUE(config) << json << ": " << config.error().message();
        EXPECT_FALSE(config->fields) << json;
        EXPECT_EQ(config->user, whole.user) << json;
        EXPECT_EQ(config->last_vote, whole.last_vote) << json;
        EXPECT_EQ(config->server_time, whole.server_time) << json;
    }
}

TEST(ChannelConfigurationDto, AnswerEdgeCases) {
    const auto own_only =
        decode_enveloped<ChannelConfigurationDto>(with_data("{" + own_json + "}"));
    ASSERT_TRUE(own_only);
    EXPECT_FALSE(own_only->fields);
    EXPECT_TRUE(own_only->user && own_only->last_vote && own_only->server_time);

    // An empty object is a valid configuration, since its own members are optional and the
    // embedded part may be absent. It must equal a default-constructed record.
    const auto empty = decode_enveloped<ChannelConfigurationDto>(with_data("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, ChannelConfigurationDto{});

    // The payload type is not optional, so null under data is a type error and not an empty
    // result.
    const auto null = decode_enveloped<ChannelConfigurationDto>(with_data("null"));
    ASSERT_FALSE(null);
    EXPECT_EQ(null.error().text(), "invalid type: null, expected struct ChannelConfigurationDto");
}

TEST(ChannelConfigurationDto, OwnMembersFailTheRecord) {
    // Unlike the embedded fields, a bad own member fails the record. An empty lastVote reports id,
    // the first required key in the vote's table. Unknown keys may repeat and hold any value, but
    // that value must still be valid JSON, as the [1,] case shows.
    check_outcomes<ChannelConfigurationDto>({
        {R"({"lastVote":null})", "ok"},
        {R"({"lastVote":{}})", "missing field `id`"},
        {R"({"serverTime":"2024-05-01T14:00:00Z","serverTime":"2024-05-01T14:00:00Z"})",
         "duplicate field `serverTime`"},
        {R"({"user":null})", "ok"},
        {R"({"user":{}})", "missing field `id`"},
        {R"({"user":5})", "invalid type: integer `5`, expected struct UserDto"},
        {"[]", "invalid type: sequence, expected struct ChannelConfigurationDto"},
        {R"({"unknown":[{"a":1},{"b":[]}],"other":5,"unknown":null})", "ok"},
        {R"({"unknown":[1,}]})", "expected value"},
    });
    // "ok" alone does not show what null turned into, so these lines check that it reads as none.
    EXPECT_FALSE(read_ok<ChannelConfigurationDto>(R"({"lastVote":null})").last_vote);
    EXPECT_FALSE(read_ok<ChannelConfigurationDto>(R"({"user":null})").user);
}

TEST(UserDto, ObjectAndPositionalForms) {
    check_outcomes<UserDto>({
        {R"(["u1","2024-05-01T12:00:00Z","2024-05-02T12:00:00Z","t1","Streamer"])", "ok"},
        {R"(["u1","2024-05-01T12:00:00Z","2024-05-02T12:00:00Z","t1"])",
         "invalid length 4, expected struct UserDto with 5 elements"},
        {R"(["u1","2024-05-01T12:00:00Z","2024-05-02T12:00:00Z","t1","S",6])",
         "trailing characters"},
        {"[]", "invalid length 0, expected struct UserDto with 5 elements"},
        {R"({"id":"u1","id":"u1"})", "duplicate field `id`"},
        {R"({"id":"u1","\u0069d":"u1"})", "duplicate field `id`"},
        {R"({"id":null})", "invalid type: null, expected a string"},
        {R"({"ID":"u1","createdAt":"2024-05-01T12:00:00Z"})", "missing field `id`"},
        {"true", "invalid type: boolean `true`, expected struct UserDto"},
        {R"({"unknown":[{"a":1}],"unknown":7,"x":null,)" + user_json.substr(1), "ok"},
    });
    // The array form and the object form of the same user must give equal records.
    EXPECT_EQ(read_ok<UserDto>(R"(["u1","2024-05-01T12:00:00Z","2024-05-02T12:00:00Z","t1","S"])"),
              read_ok<UserDto>(replaced(user_json, "Streamer", "S")));
}

TEST(VoteWithVoterDto, EmbeddedVoteAndVoter) {
    // The first case has no voiceEffectId and no voter, yet it decodes, because both are optional.
    // With several keys missing, the error names the first in table order: id before createdAt. A
    // record with an embedded part has no array form, so [] is a type error.
    check_outcomes<VoteWithVoterDto>({
        {R"({"id":"v","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T12:00:00Z",)"
         R"("channelId":"c","voterId":null})",
         "ok"},
        {R"({"id":"v","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T12:00:00Z",)"
         R"("channelId":"c","voterId":5})",
         "invalid type: integer `5`, expected a string"},
        {R"({"id":"v","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T12:00:00Z"})",
         "missing field `channelId`"},
        {R"({"channelId":"c"})", "missing field `id`"},
        {R"({"id":"v","channelId":"c"})", "missing field `createdAt`"},
        {R"({"id":"v","id":"v"})", "duplicate field `id`"},
        {R"({"voter":null,"voter":null})", "duplicate field `voter`"},
        {"[]", "invalid type: sequence, expected struct VoteWithVoterDto"},
    });
    const auto bare = read_ok<VoteWithVoterDto>(
        R"({"id":"v","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T12:00:00Z",)"
        R"("channelId":"c"})");
    EXPECT_FALSE(bare.vote.voter_id);
    EXPECT_FALSE(bare.vote.voice_effect_id);
    EXPECT_FALSE(bare.voter);
}

// Failures in place are placed where they were found; failures among the kept members of an
// embedded part at the end of the object.
TEST(VoteWithVoterDto, ErrorPositions) {
    // The 5 stands in column 10, after the brace, the seven characters of "voter" in quotes and
    // the colon.
    const auto in_place = decode_document<VoteWithVoterDto>(R"({"voter":5})");
    ASSERT_FALSE(in_place);
    EXPECT_EQ(in_place.error().message(),
              "invalid type: integer `5`, expected struct UserDto at line 1 column 10");
    // The embedded vote is read only once the object is complete. The 5 is in column 13 of the
    // second line, but the error points to the closing brace in column 15.
    const auto kept = decode_document<VoteWithVoterDto>("{\"id\":\"v\",\n\"createdAt\":5 }");
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().message(),
              "invalid type: integer `5`, expected a string at line 2 column 15");
}

TEST(Timestamp, ReadsRfc3339TextOnly) {
    struct Case {
        const char* text;
        const char* outcome;
        qm::Timestamp time;
    };
    // 12:00 at +02:00 is 10:00 UTC, so the first time is 7200 seconds below the second. The tenth
    // fraction digit is cut off, leaving 123456789 nanoseconds. The leap second stays on 23:59:59
    // and is expressed by a nanosecond count of 1000000000.
    const Case cases[] = {
        {"2024-05-01 12:00:00+02:00", "ok", {1714557600, 0}},
        {"2024-05-01t12:00:00z", "ok", {1714564800, 0}},
        {"2024-05-01T12:00:00", "premature end of input", {}},
        {"2024-05-01T12:00:00Z ", "trailing input", {}},
        {"2024-02-30T00:00:00Z", "input is out of range", {}},
        {"2024-05-01T12:00:00+0200", "input contains invalid characters", {}},
        {"2024-05-01T12:00:00+24:00", "input is out of range", {}},
        {"2024-05-01T12:00:00.1234567891Z", "ok", {1714564800, 123456789}},
        {"2016-12-31T23:59:60Z", "ok", {1483228799, 1000000000}},
    };
    for (const Case& c : cases) {
        // Only createdAt is replaced, since updatedAt in user_json is a day later.
        const std::string json = replaced(user_json, "2024-05-01T12:00:00Z", c.text);
        EXPECT_EQ(outcome<UserDto>(json), c.outcome) << c.text;
        if (std::string_view(c.outcome) == "ok") {
            EXPECT_EQ(read_ok<UserDto>(json).created_at, c.time) << c.text;
        }
    }
    // A number is refused even though 1714564800 is the same instant as the text it replaces.
    EXPECT_EQ(outcome<UserDto>(replaced(user_json, R"("2024-05-01T12:00:00Z")", "1714564800")),
              "invalid type: integer `1714564800`, expected a string");
}

TEST(Timestamp, WrittenToTheMillisecond) {
    // The expected text ends after three fraction digits for both members.
    const UserDto user{"u", may_first_noon_ns, may_first_noon_ns, "t", "d"};
    EXPECT_EQ(encode(user).value(),
              R"({"id":"u","createdAt":"2024-05-01T12:00:00.123Z",)"
              R"("updatedAt":"2024-05-01T12:00:00.123Z","twitchId":"t","displayName":"d"})");
}

TEST(ChannelConfigurationPatch, WritesOnlyTheSetMembersInTableOrder) {
    EXPECT_EQ(to_body(ChannelConfigurationPatch{}), "{}");
    ChannelConfigurationPatch patch;
    patch.voting_is_enabled = true;
    patch.cooldown_ms = 30000;
    // chat_message is unset here and so leaves no key behind, not even with null.
    EXPECT_EQ(to_body(patch), R"({"votingIsEnabled":true,"cooldown":30000})");
    patch.voting_is_enabled = false;
    patch.chat_message = "say \"hi\"\n";
    patch.cooldown_ms = -1;
    // false and -1 are written because they are set. The quotes and the line break in the message
    // must come out escaped; in this raw string \n is a backslash followed by an n.
    EXPECT_EQ(to_body(patch),
              R"({"votingIsEnabled":false,"chatMessage":"say \"hi\"\n","cooldown":-1})");
}

TEST(NestingLimit, KeptValuesCountSkippedValuesDoNot) {
    // Builds arrays inside one another: nested(3) gives [[[]]].
    const auto nested = [](int levels) {
        return std::string(levels, '[') + std::string(levels, ']');
    };
    // The configuration object is the first level; its kept members nest inside it.
    EXPECT_EQ(outcome<ChannelConfigurationDto>(R"({"x":)" + nested(126) + "}"), "ok");
    // The object and 126 arrays make 127 levels, which pass; one more array makes 128, which fail.
    EXPECT_EQ(outcome<ChannelConfigurationDto>(R"({"x":)" + nested(127) + "}"),
              "recursion limit exceeded");
    EXPECT_EQ(outcome<ChannelConfigurationDto>(R"({"x":)" + nested(200) + "}"),
              "recursion limit exceeded");
    // UserDto has no embedded part, so its unknown members are skipped and not kept, and 200
    // levels do not count against the limit.
    EXPECT_EQ(outcome<UserDto>(R"({"x":)" + nested(200) + "," + user_json.substr(1)), "ok");
}

}  // namespace
