/*
 * Checks how Helix answers, the Twitch error body and the token validation are decoded from JSON
 * text: which members are required, which fall back to a default, and which error text a bad
 * document gives. Each test first compares decoded values through read_ok, then runs a table
 * through check_outcomes, where a row passes only if the text matches exactly. The tests share no
 * state, so a row can be added or moved without touching the others.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/api-records/helix_records.hpp>

#include "record_test_support.hpp"

namespace {

using namespace qm::api;
using namespace qm::api::testing;

using Users = std::vector<HelixUser>;
using Extensions = std::vector<UserExtension>;

TEST(HelixUser, DefaultsAndFieldRules) {
    EXPECT_EQ(read_ok<Users>(R"([{"id":"1","display_name":"Streamer"}])"),
              (Users{{"1", "", "Streamer", "", ""}}));
    // The extra keys after profile_image_url match no member. A fraction, nested containers and
    // null under them are skipped without disturbing the members already read.
    EXPECT_EQ(read_ok<Users>(R"([{"id":"1","login":"l","display_name":"D","broadcaster_type":)"
                             R"("partner","profile_image_url":"u","n":1.5,"o":{"a":[]},)"
                             R"("a":[null],"z":null}])"),
              (Users{{"1", "l", "D", "partner", "u"}}));
    // A default covers an absent key only: login may be left out, but login given as null is a
    // type error. When several required members are absent, the first in member order is named, so
    // {} reports id and not display_name. A repeated key fails even if both values agree. An empty
    // list reads, while one bad element fails the whole list, as the last row shows.
    check_outcomes<Users>({
        {R"([{"id":"1","display_name":"S","login":null}])",
         "invalid type: null, expected a string"},
        {R"([{"id":"1"}])", "missing field `display_name`"},
        {"[{}]", "missing field `id`"},
        {R"([{"id":"1","id":"1","display_name":"S"}])", "duplicate field `id`"},
        {"[]", "ok"},
        {"{}", "invalid type: map, expected a sequence"},
        {"null", "invalid type: null, expected a sequence"},
        {"[1]", "invalid type: integer `1`, expected struct HelixUser"},
        {R"([{"id":"1","display_name":"S"},{"display_name":"T"}])", "missing field `id`"},
    });
}

TEST(HelixUser, PositionalFormStopsAfterTheLastRequiredValue) {
    EXPECT_EQ(read_ok<Users>(R"([["1","l","D"]])"), (Users{{"1", "l", "D", "", ""}}));
    // The length in the error is the index of the first required value that is absent, not always
    // the number of values given. With ["1"], login at index 1 takes its default and display_name
    // at index 2 has none, so the text says 2. With [] the id at index 0 is absent, so it says 0.
    check_outcomes<Users>({
        {R"([["1"]])", "invalid length 2, expected struct HelixUser with 5 elements"},
        {R"([["1","l"]])", "invalid length 2, expected struct HelixUser with 5 elements"},
        {"[[]]", "invalid length 0, expected struct HelixUser with 5 elements"},
        {R"([["1","l","D","b","u"]])", "ok"},
        {R"([["1","l","D","b","u","x"]])", "trailing characters"},
    });
}

TEST(UserExtension, DefaultsAndFieldRules) {
    EXPECT_EQ(read_ok<Extensions>(R"([{"id":"e","version":"1.0"}])"),
              (Extensions{{"e", "1.0", "", false, {}}}));
    EXPECT_EQ(read_ok<Extensions>(R"([{"id":"e","version":"1.0","name":"N","can_activate":true,)"
                                  R"("type":["panel","component"]}])"),
              (Extensions{{"e", "1.0", "N", true, {"panel", "component"}}}));
    // Members with a default still refuse null and values of another type; the text "true" is not
    // turned into a boolean. In positional form id and version come first, so ["e","1.0"] is
    // enough and ["e"] stops at index 1. In the last row the only brackets are those of the list,
    // so the string stands where a record should begin.
    check_outcomes<Extensions>({
        {R"([{"id":"e","version":"1.0","can_activate":"true"}])",
         "invalid type: string \"true\", expected a boolean"},
        {R"([{"id":"e","version":"1.0","can_activate":null}])",
         "invalid type: null, expected a boolean"},
        {R"([{"id":"e","version":"1.0","type":"panel"}])",
         "invalid type: string \"panel\", expected a sequence"},
        {R"([{"id":"e","version":"1.0","type":[1]}])",
         "invalid type: integer `1`, expected a string"},
        {R"([{"id":"e","version":"1.0","type":null}])", "invalid type: null, expected a sequence"},
        {R"([{"version":"1.0"}])", "missing field `id`"},
        {R"([{}])", "missing field `id`"},
        {R"([["e","1.0"]])", "ok"},
        {R"([["e"]])", "invalid length 1, expected struct UserExtension with 5 elements"},
        {R"([["e","1.0","n",false,[],6]])", "trailing characters"},
        {R"(["e"])", "invalid type: string \"e\", expected struct UserExtension"},
    });
}

TEST(HelixAnswers, DataIsRequiredAndEverythingBesideItIgnored) {
    EXPECT_EQ(read_ok<DataList<HelixUser>>(
                  R"( {"pagination":{},"data":[{"id":"1","display_name":"S"}],"total":1} )")
                  .data,
              (Users{{"1", "", "S", "", ""}}));
    // DataObject keeps its data as a JSON tree, so the nested objects are compared as values and
    // not bound to members.
    EXPECT_EQ(read_ok<DataObject>(R"({"data":{"panel":{"1":{"active":false}}}})").data,
              qm::JsonValue(qm::JsonObject{
                  {"panel", qm::JsonObject{{"1", qm::JsonObject{{"active", false}}}}}}));
    check_outcomes<DataList<UserExtension>>({
        {R"({"data":[]})", "ok"},
        {R"({"total":0})", "missing field `data`"},
        {R"({"data":null})", "invalid type: null, expected a sequence"},
        {R"({"data":[]} x)", "trailing characters"},
    });
    // Null counts as a value here, whereas DataList above refuses it; the key itself must still be
    // present. An empty array is taken as the positional form lacking its one value.
    check_outcomes<DataObject>({
        {R"({"data":null})", "ok"},
        {R"({"datum":{}})", "missing field `data`"},
        {"[]", "invalid length 0, expected struct DataObject with 1 element"},
    });
}

TEST(TwitchErrorBody, MessageIsOptional) {
    EXPECT_EQ(read_ok<TwitchErrorBody>(
                  R"({"error":"Unauthorized","status":401,"message":"Invalid OAuth token"})")
                  .message,
              "Invalid OAuth token");
    // A null message and an absent one both read as nullopt, so a caller cannot tell them apart.
    EXPECT_EQ(read_ok<TwitchErrorBody>(R"({"message":null})").message, std::nullopt);
    EXPECT_EQ(read_ok<TwitchErrorBody>(R"({"status":400})").message, std::nullopt);
    // An optional member still refuses a wrong type. An HTML page in place of JSON fails at its
    // first character, because no JSON value begins with <.
    check_outcomes<TwitchErrorBody>({
        {R"({"message":5})", "invalid type: integer `5`, expected a string"},
        {"<html>", "expected value"},
    });
}

TEST(TokenValidation, OnlyTheClientIdIsRequired) {
    EXPECT_EQ(read_ok<TokenValidation>(R"({"client_id":"c","login":"l","scopes":["a","b"],)"
                                       R"("user_id":"7","expires_in":5520838})"),
              (TokenValidation{"c", "l", std::vector<std::string>{"a", "b"}, "7", 5520838}));
    // Null is accepted for the optional members and reads like an absent key. The absent
    // expires_in becomes 0, not nullopt.
    EXPECT_EQ(read_ok<TokenValidation>(R"({"client_id":"c","scopes":null,"login":null})"),
              (TokenValidation{"c", std::nullopt, std::nullopt, std::nullopt, 0}));
    // The two number rows fail differently: 1.5 has the wrong type, while 9223372036854775808 is
    // an integer but one above the largest i64, so it is reported as a wrong value.
    check_outcomes<TokenValidation>({
        {R"({"login":"l"})", "missing field `client_id`"},
        {R"({"client_id":"c","client_id":"c"})", "duplicate field `client_id`"},
        {R"({"client_id":"c","expires_in":1.5})",
         "invalid type: floating point `1.5`, expected i64"},
        {R"({"client_id":"c","expires_in":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"client_id":"c","user_id":7})", "invalid type: integer `7`, expected a string"},
        {R"({"client_id":"c","scopes":[1]})", "invalid type: integer `1`, expected a string"},
    });
}

}  // namespace
