/*
 * Feeds the record readers deep nesting, huge numbers, repeated keys, surplus positional values
 * and broken text, and requires a precise error text or a successful read for each. Documents are
 * assembled from shared key fragments, so a row shows only what is unusual about it. A second test
 * counts allocations while decoding a document with and without a large unknown member, and
 * requires both counts to be equal.
 */
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/api-records/channel_records.hpp>
#include <quillmarsh/api-records/helix_records.hpp>
#include <quillmarsh/api-records/profile_cache.hpp>
#include <quillmarsh/api-records/query_cache.hpp>
#include <quillmarsh/api-records/service_records.hpp>
#include <quillmarsh/api-records/voice_effect_records.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>

#include "record_test_support.hpp"

namespace {

using namespace qm::api;
using namespace qm::api::testing;

std::string repeated(std::string_view unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += unit;
    }
    return text;
}

// These fragments hold members without the surrounding braces, so a row can put other members
// before or after them, or repeat a key. They neither begin nor end with a comma; whoever joins
// them must supply it.
const std::string vote_keys =
    R"("id":"v","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T12:00:00Z",)"
    R"("channelId":"c")";
// Leaves out settings and inExtension, which lets rows add settings themselves. The spelling of
// "position":1 matters, because one row finds and replaces exactly that text.
const std::string effect_keys =
    R"("id":"e","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T12:00:00Z",)"
    R"("type":"robot","title":"T","position":1,"sku":null,"duration":1,"cooldown":2,)"
    R"("configurationId":"cfg")";

// Documents built to break a reader: each fails with its text, and nothing crashes.
TEST(HostileDocuments, FailWithTheirTextAndNeverCrash) {
    // Holding the reader as a function lets one table mix record types: each row names its own
    // instantiation of outcome.
    struct Case {
        std::function<std::string(std::string_view)> read;
        std::string json;
        std::string outcome;
    };
    // The same deep unknown member hits the recursion limit in ChannelConfigurationDto but only
    // the end of input in UserDto, which skips it without that limit. The row with 128 closed
    // brackets is well-formed text, so depth alone fails it. QueryCache stops earlier: the first
    // bracket opens its positional form and the second stands where the channel string belongs.
    // Likewise 1e400 fails as a position but passes under an unknown key. The integer one below
    // the smallest i64 is read as a floating point number, hence a type error and not a range
    // error.
    const Case cases[] = {
        // Deep nesting.
        {outcome<ChannelConfigurationDto>, R"({"x":)" + repeated("[", 100000),
         "recursion limit exceeded"},
        {outcome<VoiceEffectWithVotesDto>, R"({"x":)" + repeated(R"({"a":)", 5000),
         "recursion limit exceeded"},
        {outcome<VoiceEffectDto>,
         "{" + effect_keys + R"(,"settings":)" + repeated("[", 128) + repeated("]", 128) + "}",
         "recursion limit exceeded"},
        {outcome<UserDto>, R"({"x":)" + repeated("[", 100000), "EOF while parsing a list"},
        {outcome<QueryCache>, repeated("[", 100000), "invalid type: sequence, expected a string"},
        {outcome<std::vector<HelixUser>>, repeated("[", 100000),
         "invalid type: sequence, expected a string"},
        // Huge numbers.
        {outcome<VoiceEffectDto>,
         "{" + replaced(effect_keys, R"("position":1)", R"("position":1e400)") + "}",
         "number out of range"},
        {outcome<VoiceEffectDto>, R"({"x":1e400,)" + effect_keys + "}", "ok"},
        {outcome<VoiceEffectDto>, "[" + repeated("9", 400) + "]", "number out of range"},
        {outcome<DeleteSuccess>,
         R"({"data":{"success":true},"success":)" + repeated("9", 5000) + "}",
         "number out of range"},
        {outcome<CreateTokenResponseData>, R"({"expiresIn":-9223372036854775809})",
         "invalid type: floating point `-9223372036854776000.0`, expected i64"},
        {outcome<UserExtension>, R"({"id":"e","version":"1","can_activate":-0})",
         "invalid type: floating point `-0.0`, expected a boolean"},
        // Duplicate keys in embedded parts, also far apart and around unknown keys.
        {outcome<VoteWithVoterDto>, "{" + vote_keys + R"(,"x":1,"channelId":"c"})",
         "duplicate field `channelId`"},
        {outcome<VoiceEffectWithVotesDto>,
         R"({"vote":[],)" + effect_keys + R"(,"settings":1,"settings":1})",
         "duplicate field `settings`"},
        {outcome<VoiceEffectWithVotesDto>,
         R"({"vote":[{)" + vote_keys + R"(,"voter":null,"voter":null}],)" + effect_keys + "}",
         "duplicate field `voter`"},
        // Positional forms with values to spare.
        {outcome<UserDto>, R"(["u","2024-05-01T12:00:00Z","2024-05-01T12:00:00Z","t","d",null])",
         "trailing characters"},
        {outcome<QueryCache>, R"(["c",null,null,null])", "trailing characters"},
        {outcome<TwitchProfile>, R"(["d","b","u",[]])", "trailing characters"},
        {outcome<DeleteSuccess>, R"([[true],true,{}])", "trailing characters"},
        {outcome<CachedProfile>, R"(["c",["d","b","u","x"]])", "trailing characters"},
        // Broken text.
        {outcome<UserDto>, "", "EOF while parsing a value"},
        {outcome<UserDto>, R"({"id":"u)", "EOF while parsing a string"},
        {outcome<UserDto>, "{\"id\":\"\xff\"}", "invalid UTF-8 in string"},
        {outcome<UserDto>, R"({"\ud800":1})", "lone surrogate in hex escape"},
        {outcome<QueryCache>, R"({"channel":"c"} {})", "trailing characters"},
        {outcome<QueryCache>, R"({"channel":"c",})", "trailing comma"},
        {outcome<std::vector<UserExtension>>, "[nul]", "expected ident"},
    };
    // Some documents run to 100000 characters and more, so a failure prints only the first 200.
    for (const Case& c : cases) {
        EXPECT_EQ(c.read(c.json), c.outcome) << c.json.substr(0, 200);
    }
}

// Records with an embedded part read its keys at the end of the object; their other unknown
// members are passed over, not kept: bulk under an unknown key costs no allocation at all.
TEST(HostileDocuments, UnknownMembersOfEmbeddingRecordsAreNotBuilt) {
    // The argument is converted to a function object before the scope opens, so building it is not
    // counted. The count is read while the scope is still alive, and a decode that fails also
    // fails the test, so two equal counts cannot come from two early exits unnoticed.
    const auto allocations = [](const std::function<bool()>& decode) {
        qm::testing::AllocationScope scope;
        EXPECT_TRUE(decode());
        return scope.counts().allocations;
    };
    // Each repeated unit ends in a comma, so a last element without one is needed to close the
    // array properly. The comma after the bracket then lets further members follow.
    const std::string bulk = R"("x":[)" + repeated("[[],{}],", 20000) + R"({"a":[1]}],)";
    const std::string effect = R"({"vote":[],)" + effect_keys + "}";
    const std::string configuration =
        R"({"id":"c","createdAt":"2024-05-01T12:00:00Z","updatedAt":"2024-05-01T12:00:00Z",)"
        R"("votingIsEnabled":true,"cooldown":1,"chatMessage":"m","userId":"u"})";
    for (const std::string& plain : {effect, configuration}) {
        const bool is_effect = &plain == &effect;
        // Dropping the first character removes the opening brace of the plain text, so the bulk
        // becomes the first member of the same object.
        const std::string with_bulk = "{" + bulk + plain.substr(1);
        const auto read = [is_effect](const std::string& text) {
            return [is_effect, &text] {
                return is_effect ? decode_document<VoiceEffectWithVotesDto>(text).has_value()
                                 : decode_document<ChannelConfigurationDto>(text).has_value();
            };
        };
        EXPECT_EQ(allocations(read(with_bulk)), allocations(read(plain)))
            << (is_effect ? "VoiceEffectWithVotesDto" : "ChannelConfigurationDto");
    }
}

}  // namespace
