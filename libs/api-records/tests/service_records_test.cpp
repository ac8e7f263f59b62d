/*
 * Pins down how JSON answers decode into the service records, and the exact error text when they
 * do not. The first test covers the envelope, the token tests wrap or edit one shared JSON text,
 * and the last two read their records directly. Tables pair a body with its outcome; since an ok
 * outcome says nothing about the decoded values, separate comparisons check the fields.
 */
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/api-records/service_records.hpp>

#include "record_test_support.hpp"

namespace {

using namespace qm::api;
using namespace qm::api::testing;

// Folds success and failure into one string, so that a table row can state either. The decoded
// record is dropped, so a row cannot notice a wrong field value.
template <class T>
std::string enveloped_outcome(const std::string& body) {
    auto record = decode_enveloped<T>(body);
    return record ? std::string("ok") : record.error().text();
}

TEST(Envelope, AppConfigAnswers) {
    const auto config =
        decode_enveloped<AppConfig>(R"({"data":{"twitchClientId":"abc"},"other":{"x":[1,{}]}})");
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->twitch_client_id, "abc");
    // An array stands for the envelope by position: its single element is the data, and both
    // spellings give equal records.
    EXPECT_EQ(decode_enveloped<AppConfig>(R"([{"twitchClientId":"abc"}])").value(), *config);
    EXPECT_EQ(decode_enveloped<AppConfig>(R"({"data":{"twitchClientId":""}})").value(),
              AppConfig{});

    // Too few array elements give a length error, but a surplus element gives trailing characters,
    // the same text as junk after the document. A repeated `data` is refused even when both copies
    // are equal.
    const struct {
        const char* body;
        const char* outcome;
    } cases[] = {
        {R"({"data":null})", "invalid type: null, expected struct AppConfig"},
        {"{}", "missing field `data`"},
        {"[]", "invalid length 0, expected struct Envelope with 1 element"},
        {R"("abc")", "invalid type: string \"abc\", expected struct Envelope"},
        {"", "EOF while parsing a value"},
        {R"({"data":{"twitchClientId":"a"},"data":{"twitchClientId":"a"}})",
         "duplicate field `data`"},
        {R"([{"twitchClientId":"a"},{"twitchClientId":"b"}])", "trailing characters"},
        {R"({"data":{"twitchClientId":"a"}} x)", "trailing characters"},
        {R"({"data":{}})", "missing field `twitchClientId`"},
        {R"({"data":[]})", "invalid length 0, expected struct AppConfig with 1 element"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(enveloped_outcome<AppConfig>(c.body), c.outcome) << c.body;
    }
}

// The rows below edit this text by exact fragments such as `"expiresIn":3600,` so a change of
// spelling, spacing or order here must be carried into them.
const std::string token_json =
    R"({"accessToken":"a-secret","refreshToken":"r-secret","expiresIn":3600,)"
    R"("idToken":"id-secret","scope":["user:read:email","bits"],"obtainmentTimestamp":5})";

TEST(CreateTokenResponseData, TokensReadIntoSecrets) {
    const auto tokens = decode_enveloped<CreateTokenResponseData>(R"({"data":)" + token_json + "}");
    ASSERT_TRUE(tokens) << tokens.error().message();
    EXPECT_EQ(tokens->access_token.expose(), "a-secret");
    EXPECT_EQ(tokens->refresh_token.expose(), "r-secret");
    EXPECT_EQ(tokens->id_token.expose(), "id-secret");
    EXPECT_EQ(tokens->expires_in, 3600);
    EXPECT_EQ(tokens->scope, (std::vector<std::string>{"user:read:email", "bits"}));
    EXPECT_EQ(tokens->obtainment_timestamp, 5);
}

TEST(CreateTokenResponseData, FieldRules) {
    // 3600.5 has the wrong type, while 18446744073709551615 is an integer above the i64 maximum
    // 9223372036854775807, so its value is refused; the i64 minimum passes. With two members gone
    // the error names expiresIn, which precedes idToken. The positional form needs all six
    // elements.
    const struct {
        std::string json;
        const char* outcome;
    } cases[] = {
        {replaced(token_json, R"(["user:read:email","bits"])", "[]"), "ok"},
        {replaced(token_json, R"(["user:read:email","bits"])", R"("bits")"),
         "invalid type: string \"bits\", expected a sequence"},
        {replaced(token_json, R"(["user:read:email","bits"])", "null"),
         "invalid type: null, expected a sequence"},
        {replaced(token_json, R"("bits"])", "1]"), "invalid type: integer `1`, expected a string"},
        {replaced(token_json, "3600", "3600.5"),
         "invalid type: floating point `3600.5`, expected i64"},
        {replaced(token_json, "3600", "18446744073709551615"),
         "invalid value: integer `18446744073709551615`, expected i64"},
        {replaced(token_json, "3600", "-9223372036854775808"), "ok"},
        {replaced(token_json, R"("obtainmentTimestamp":5)", R"("obtainmentTimestamp":-1)"), "ok"},
        {replaced(token_json, R"(,"obtainmentTimestamp":5)", ""),
         "missing field `obtainmentTimestamp`"},
        {replaced(replaced(token_json, R"("expiresIn":3600,)", ""), R"("idToken":"id-secret",)",
                  ""),
         "missing field `expiresIn`"},
        {replaced(token_json, R"("a-secret")", "null"), "invalid type: null, expected a string"},
        {R"(["a","r",1,"i",[],2])", "ok"},
        {R"(["a","r",1,"i",[]])",
         "invalid length 5, expected struct CreateTokenResponseData with 6 elements"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome<CreateTokenResponseData>(c.json), c.outcome) << c.json;
    }
    // The table only proves that -1 is accepted; this proves that the sign survives.
    EXPECT_EQ(decode_document<CreateTokenResponseData>(
                  replaced(token_json, R"("obtainmentTimestamp":5)", R"("obtainmentTimestamp":-1)"))
                  ->obtainment_timestamp,
              -1);
}

TEST(ServiceInformation, ExtensionInfo) {
    // In `[["x","1.2.3"]]` the outer array is the record and the inner one its extension, id
    // before version.
    check_outcomes<ServiceInformation>({
        {R"({"extension":{"id":"x","version":"1.2.3"}})", "ok"},
        {R"([["x","1.2.3"]])", "ok"},
        {R"({"extension":{"id":"x"}})", "missing field `version`"},
        {R"({"extension":{"id":"x","version":2}})", "invalid type: integer `2`, expected a string"},
        {R"({"extension":["x"]})",
         "invalid length 1, expected struct ExtensionInfo with 2 elements"},
        {R"({"extension":null})", "invalid type: null, expected struct ExtensionInfo"},
    });
    EXPECT_EQ(read_ok<ServiceInformation>(R"({"extension":{"version":"1.2.3","id":"x"}})"),
              (ServiceInformation{{"x", "1.2.3"}}));
}

TEST(DeleteSuccess, StandsAlone) {
    // This record has a `data` member of its own beside `success`, so it is read whole and not
    // through the envelope.
    check_outcomes<DeleteSuccess>({
        {R"({"success":true,"data":{"success":true}})", "ok"},
        {R"({"success":true})", "missing field `data`"},
        {R"({"success":"true","data":{"success":true}})",
         "invalid type: string \"true\", expected a boolean"},
        {R"({"success":true,"data":{"success":1}})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"success":true,"data":[]})",
         "invalid length 0, expected struct SuccessData with 1 element"},
        {"null", "invalid type: null, expected struct DeleteSuccess"},
    });
    // By position `data` comes first; the two flags differ so that a swap would show.
    EXPECT_EQ(read_ok<DeleteSuccess>(R"([{"success":false},true])"),
              (DeleteSuccess{.data = {.success = false}, .success = true}));
}

}  // namespace
