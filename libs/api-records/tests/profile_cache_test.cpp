/*
 * Checks the cached profile, the Twitch profile inside it and the app configuration, in both
 * reading and writing. Texts are decoded through read_ok or outcome and records are written
 * through encode, so the tests pin the key names and their order as well as the values.
 */
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/api-records/profile_cache.hpp>

#include "record_test_support.hpp"

namespace {

using namespace qm::api;
using namespace qm::api::testing;

TEST(CachedProfile, Reading) {
    const auto cached = read_ok<CachedProfile>(
        R"({"channel":"c","profile":{"displayName":"D","broadcasterType":""},"x":[1]})");
    EXPECT_EQ(cached, (CachedProfile{"c", {"D", "", ""}}));
    // The unknown member is not kept; the empty picture address is written.
    EXPECT_EQ(encode(cached).value(),
              R"({"channel":"c","profile":{"displayName":"D","broadcasterType":"",)"
              R"("profileImageUrl":""}})");
    // The inner profile may be positional too, and it may leave out its picture while the outer
    // array closes normally.
    EXPECT_EQ(read_ok<CachedProfile>(R"(["c",["D","partner"]])"),
              (CachedProfile{"c", {"D", "partner", ""}}));

    // An empty object names channel, the first required member. Errors inside the profile surface
    // unchanged, without saying that they came from the nested record.
    check_outcomes<CachedProfile>({
        {R"({"profile":{"displayName":"D","broadcasterType":""}})", "missing field `channel`"},
        {"{}", "missing field `channel`"},
        {R"({"channel":"c","profile":{"broadcasterType":""}})", "missing field `displayName`"},
        {R"({"channel":"c","profile":{"displayName":"D","broadcasterType":"",)"
         R"("broadcasterType":""}})",
         "duplicate field `broadcasterType`"},
        {R"({"channel":"c","profile":{"displayName":"D","broadcasterType":"",)"
         R"("profileImageUrl":null}})",
         "invalid type: null, expected a string"},
    });
}

TEST(TwitchProfile, PositionalFormMayLeaveOutThePicture) {
    // Only the third value may be left out. With ["D"] the value at index 1 is absent, so the
    // length given is 1. A null picture is not the same as none and is refused.
    check_outcomes<TwitchProfile>({
        {R"(["D","affiliate","https://example.invalid/p.png"])", "ok"},
        {R"(["D","affiliate"])", "ok"},
        {R"(["D"])", "invalid length 1, expected struct TwitchProfile with 3 elements"},
        {"[]", "invalid length 0, expected struct TwitchProfile with 3 elements"},
        {R"(["D","affiliate","u",4])", "trailing characters"},
        {R"(["D","affiliate",null])", "invalid type: null, expected a string"},
    });
    EXPECT_EQ(read_ok<TwitchProfile>(R"(["D","affiliate"])").profile_image_url, "");
}

TEST(TwitchProfile, QuotationMarksAreEscapedAndReadBack) {
    // The quotation marks would end the JSON string early if written bare, so the text must carry
    // a backslash before each and reading must take it away again.
    const TwitchProfile profile{"The \"Voice\"", "partner", "u"};
    const auto text = encode(profile).value();
    EXPECT_EQ(text, R"({"displayName":"The \"Voice\"","broadcasterType":"partner",)"
                    R"("profileImageUrl":"u"})");
    EXPECT_EQ(read_ok<TwitchProfile>(text), profile);
}

TEST(AppConfig, CachedWithAnEmptyId) {
    EXPECT_EQ(read_ok<AppConfig>(R"({"twitchClientId":""})"), AppConfig{});
    EXPECT_EQ(encode(AppConfig{"abc"}).value(), R"({"twitchClientId":"abc"})");
    // Null does not stand for an absent id; it is a type error.
    EXPECT_EQ(outcome<AppConfig>(R"({"twitchClientId":null})"),
              "invalid type: null, expected a string");
}

}  // namespace
