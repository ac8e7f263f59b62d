/*
 * Writes records to JSON, reads them back and requires the same record and the same text again.
 * Small builder functions supply filled records, and the tests combine them with empty or extreme
 * values. Patches take another route: their body is parsed into a JSON value first and then read
 * from that value.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/api-records/channel_records.hpp>
#include <quillmarsh/api-records/helix_records.hpp>
#include <quillmarsh/api-records/profile_cache.hpp>
#include <quillmarsh/api-records/query_cache.hpp>
#include <quillmarsh/api-records/service_records.hpp>
#include <quillmarsh/api-records/voice_effect_records.hpp>
#include <quillmarsh/json/json_reader.hpp>

#include "record_test_support.hpp"

namespace {

using namespace qm::api;
using namespace qm::api::testing;

// Whole milliseconds, so a record reads back exactly.
constexpr qm::Timestamp created{1714564800, 123000000};
constexpr qm::Timestamp updated{1717000000, 999000000};

template <class T>
void expect_round_trip(const T& record) {
    // The failed ASSERT lines leave only this helper, so the calling test goes on with its next
    // record. Writing a second time also catches output that reads back equal but is spelled
    // differently.
    const auto text = encode(record);
    ASSERT_TRUE(text) << text.error().message();
    const auto back = decode_document<T>(*text);
    ASSERT_TRUE(back) << *text << ": " << back.error().message();
    EXPECT_EQ(*back, record) << *text;
    EXPECT_EQ(encode(*back).value(), *text);
}

UserDto user() {
    // The accented letter, line break, quotation marks and symbol all have to survive escaping or
    // UTF-8 encoding.
    return {"u-1", created, updated, "t\u00e9", "Line\none \"quoted\" \u2728"};
}

VoteWithVoterDto vote() {
    return {{"v-1", created, updated, "c-1", "u-1", "e-1"}, user()};
}

VoiceEffectDto effect() {
    // Chosen to strain the writer: a backslash, a negative position, and settings that nest
    // integers, a fraction, a large exponent, null and a tab.
    return {
        "e-1",          created,
        updated,        "pitch-snap",
        "Snap \\ back", -7,
        "bits_100",     10000,
        30000,          qm::read_json(R"({"z":[1,-2,2.5,1e21,null,true],"a":{"s":"\t"}})").value(),
        "cfg",          true};
}

TEST(RoundTrip, EveryWrittenRecordReadsBackEqual) {
    expect_round_trip(user());
    expect_round_trip(vote());
    expect_round_trip(VoteWithVoterDto{{"v", created, created, "c", {}, {}}, {}});
    // The smallest int is written as -2147483647 - 1, because 2147483648 does not fit a 32-bit int
    // before the minus sign is applied.
    const ChannelConfigurationDto config{
        ChannelConfigurationFieldsDto{"cfg", created, updated, true, -2147483647 - 1, "", "u"},
        user(), vote(), updated};
    expect_round_trip(config);
    expect_round_trip(ChannelConfigurationDto{});
    expect_round_trip(effect());
    // Clears the three optional members, so the same effect is also tested with them absent.
    VoiceEffectDto plain = effect();
    plain.sku.reset();
    plain.settings.reset();
    plain.in_extension.reset();
    expect_round_trip(plain);
    expect_round_trip(VoiceEffectWithVotesDto{effect(), {vote(), vote()}});
    expect_round_trip(VoiceEffectWithVotesDto{plain, {}});
    expect_round_trip(QueryCache{"chan", config, std::vector<VoiceEffectDto>{effect(), plain}});
    expect_round_trip(QueryCache{"", {}, std::vector<VoiceEffectDto>{}});
    expect_round_trip(AppConfig{"client \u00fc"});
    expect_round_trip(ServiceInformation{{"ext", "1.0.2"}});
    expect_round_trip(DeleteSuccess{{true}, false});
    expect_round_trip(TwitchProfile{"D", "affiliate", ""});
    expect_round_trip(CachedProfile{"c", {"D", "", "https://example.invalid/p.png"}});
    expect_round_trip(HelixUser{"1", "login", "D", "partner", "u"});
    expect_round_trip(UserExtension{"e", "1.0", "N", true, {"panel", "component"}});
    expect_round_trip(UserExtension{"e", "1.0", "", false, {}});
}

// A patch goes out as a body and comes back through the reader of application values.
TEST(RoundTrip, PatchesThroughTheirBody) {
    // The first patch stays untouched and stands for a change of nothing; its body must read back
    // as an equally empty patch.
    std::vector<VoiceEffectPatch> patches(4);
    // Assigning an empty optional must stay distinct from leaving sku alone as in the first patch,
    // otherwise the comparison below would not notice a lost removal.
    patches[1].sku = std::optional<std::string>();
    patches[2].type = "robot";
    patches[2].title = "";
    patches[2].sku = "bits_1";
    patches[2].duration_ms = 1;
    patches[2].settings = qm::read_json(R"({"b":[{}],"a":null})").value();
    // This patch takes position and cooldown to the two ends of a 32-bit int, and false and an
    // empty array must not be mistaken for unset members.
    patches[3].position = 2147483647;
    patches[3].cooldown_ms = -2147483647 - 1;
    patches[3].in_extension = false;
    patches[3].settings = qm::JsonValue(qm::JsonArray{});
    for (const VoiceEffectPatch& patch : patches) {
        const std::string body = to_body(patch);
        const auto back = read_voice_effect_patch(qm::read_json(body).value());
        ASSERT_TRUE(back) << body;
        EXPECT_EQ(*back, patch) << body;
    }

    ChannelConfigurationPatch config;
    config.chat_message = "\x01";
    EXPECT_EQ(to_body(config), R"({"chatMessage":"\u0001"})");
}

}  // namespace
