/*
 * Checks how the subject and expiry are read from an ID token's payload, and how a session takes
 * them over. Tokens are built from JSON text with the shared helpers, or pieced together by hand
 * where the base64url form itself is under test. decode_claims gives either both claims or
 * nothing, and the session factories depend on it: a token it refuses yields no session.
 */
#include <algorithm>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <quillmarsh/base/crypto.hpp>
#include <quillmarsh/desktop-core/claims.hpp>
#include <quillmarsh/desktop-core/session.hpp>

#include "core_script.hpp"

namespace {

using qm::SecretString;
using qm::core::decode_claims;
using qm::core::RawClaims;
using qm::core::SignedInSession;
using qm::core::testing::id_token_for;
using qm::core::testing::id_token_with_payload;

// Gives the middle part of a token alone, without header and signature, so that cases can alter
// its characters or put other parts around it.
std::string payload_of(std::string_view json) {
    return qm::crypto::base64_encode(qm::crypto::as_bytes(json),
                                     qm::crypto::Base64::UrlSafeNoPadding);
}

TEST(DecodeClaims, ReadsOrRefusesEachForm) {
    // `{"sub":"a","exp":1}` needs one padding character in standard base64; its unpadded form
    // ends in a character whose spare bits are zero.
    const std::string a1 = payload_of(R"({"sub":"a","exp":1})");
    struct Case {
        std::string name;
        std::string token;
        // No value means that the token must be refused.
        std::optional<RawClaims> expected;
    };
    const Case cases[] = {
        {"object", "h." + a1 + ".s", RawClaims{"a", 1}},
        {"padding removed", "h." + a1 + "==.s", RawClaims{"a", 1}},
        {"empty header and signature", "." + a1 + ".", RawClaims{"a", 1}},
        {"array form", id_token_with_payload(R"(["bob",1700000000])"),
         RawClaims{"bob", 1700000000}},
        {"white space around", id_token_with_payload(" \t\r\n{\"exp\":5,\"sub\":\"c\"}\n "),
         RawClaims{"c", 5}},
        {"other claims skipped",
         id_token_with_payload(R"({"iss":"x","aud":["y",{"z":1}],"sub":"d","exp":9,"n":null})"),
         RawClaims{"d", 9}},
        {"negative expiry", id_token_for("e", -20), RawClaims{"e", -20}},
        {"largest expiry", id_token_with_payload(R"({"sub":"f","exp":9223372036854775807})"),
         RawClaims{"f", 9223372036854775807}},

        {"two parts", "h." + a1, std::nullopt},
        {"four parts", "h." + a1 + ".s.t", std::nullopt},
        {"one part", a1, std::nullopt},
        {"inner padding", "h." + a1.substr(0, 4) + "=" + a1.substr(4) + ".s", std::nullopt},
        {"white space in payload", "h. " + a1 + ".s", std::nullopt},
        // The last character 'Q' carries two data bits and four zero bits; 'R' sets one of them.
        {"non-zero spare bits", "h." + a1.substr(0, a1.size() - 1) + "R.s", std::nullopt},
        // 21 bytes fill seven groups exactly; one more character holds no whole byte.
        {"single character left over", "h." + payload_of(R"({"sub":"abc","exp":1})") + "A.s",
         std::nullopt},
        {"exp with fraction", id_token_with_payload(R"({"sub":"a","exp":1.0})"), std::nullopt},
        {"exp with exponent", id_token_with_payload(R"({"sub":"a","exp":1e3})"), std::nullopt},
        {"exp as string", id_token_with_payload(R"({"sub":"a","exp":"1"})"), std::nullopt},
        {"exp beyond 64 signed bits",
         id_token_with_payload(R"({"sub":"a","exp":9223372036854775808})"), std::nullopt},
        {"sub as number", id_token_with_payload(R"({"sub":1,"exp":1})"), std::nullopt},
        {"sub repeated", id_token_with_payload(R"({"sub":"a","sub":"b","exp":1})"), std::nullopt},
        {"exp repeated", id_token_with_payload(R"({"sub":"a","exp":1,"exp":1})"), std::nullopt},
        {"sub missing", id_token_with_payload(R"({"exp":1})"), std::nullopt},
        {"exp missing", id_token_with_payload(R"({"sub":"a"})"), std::nullopt},
        {"empty subject", id_token_with_payload(R"({"sub":"","exp":1})"), std::nullopt},
        {"array in the other order", id_token_with_payload(R"([1,"a"])"), std::nullopt},
        {"array of three", id_token_with_payload(R"(["a",1,2])"), std::nullopt},
        {"array of one", id_token_with_payload(R"(["a"])"), std::nullopt},
        {"text after the value", id_token_with_payload(R"({"sub":"a","exp":1} x)"), std::nullopt},
        {"a string", id_token_with_payload(R"("a")"), std::nullopt},
        {"not JSON", id_token_with_payload("sub=a"), std::nullopt},
        {"empty payload", "h..s", std::nullopt},
    };
    for (const Case& c : cases) {
        // Compares the whole result, so a refused token must give no claims at all, not a subject
        // without an expiry.
        EXPECT_EQ(decode_claims(c.token), c.expected) << c.name << ": " << c.token;
    }
}

TEST(DecodeClaims, RefusesTheStandardAlphabet) {
    // These subjects put a '-' and a '_' into the base64url text, where standard base64 has '+'
    // and '/'.
    for (const std::string_view subject : {">>>", "??"}) {
        const std::string url_safe =
            payload_of(R"({"sub":")" + std::string(subject) + R"(","exp":1})");
        std::string standard = url_safe;
        std::replace(standard.begin(), standard.end(), '-', '+');
        std::replace(standard.begin(), standard.end(), '_', '/');
        // Makes sure the subject really produced one of the two differing characters. Without one,
        // both texts would be equal and the two expectations below would contradict each other.
        ASSERT_NE(standard, url_safe);
        EXPECT_EQ(decode_claims("h." + url_safe + ".s"), (RawClaims{std::string(subject), 1}));
        EXPECT_EQ(decode_claims("h." + standard + ".s"), std::nullopt) << subject;
    }
}

TEST(SignedInSession, ExpiryComesFromTheTokenOrTheStore) {
    const SecretString access("access"), refresh("refresh");
    // The expiry of 2000 differs from the 1234 passed to from_stored below, so the checks can tell
    // which source was used.
    const SecretString id(id_token_for("alice", 2000));

    auto fresh = SignedInSession::from_tokens(access, refresh, id);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->subject, "alice");
    EXPECT_EQ(fresh->expires_at, 2000);
    EXPECT_EQ(fresh->access_token.expose(), "access");
    EXPECT_EQ(fresh->refresh_token.expose(), "refresh");
    EXPECT_EQ(fresh->id_token.expose(), id.expose());

    // The stored expiry wins over the token's own, but the subject still comes from the token.
    auto restored = SignedInSession::from_stored(access, refresh, id, 1234);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->subject, "alice");
    EXPECT_EQ(restored->expires_at, 1234);

    EXPECT_EQ(restored->clone(), *restored);

    // Two parts instead of three, which decode_claims refuses. A stored expiry does not help,
    // because the subject cannot be read either.
    const SecretString unreadable("a.b");
    EXPECT_FALSE(SignedInSession::from_tokens(access, refresh, unreadable));
    EXPECT_FALSE(SignedInSession::from_stored(access, refresh, unreadable, 1234));
}

}  // namespace
