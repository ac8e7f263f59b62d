/*
 * Tests how a login is kept as four separate store entries: "meta", with a version and an expiry
 * time, and three tokens. The fake store records its calls in order and can be told to fail a
 * given operation on a given entry, so the tests check both the outcome and the exact sequence of
 * calls. The order matters because the entries cannot be replaced in one step: "meta" is deleted
 * first and written last, and so marks a complete set. Loading clears away whatever is incomplete
 * or invalid, but leaves everything in place when a read fails.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/platform/fake_credential_store.hpp>
#include <quillmarsh/platform/stored_login.hpp>

namespace {

using qm::SecretString;
using qm::platform::CredentialError;
using qm::platform::CredentialStoreFailure;
using qm::platform::delete_session;
using qm::platform::FakeCredentialStore;
using qm::platform::load_session;
using qm::platform::save_session;
using qm::platform::StoredSession;
using Op = FakeCredentialStore::Op;
using Strings = std::vector<std::string>;

// Compared with the recorded calls element by element, so the order of these lists is part of what
// is tested.
const Strings all_deletes = {"delete meta", "delete twitch.access_token",
                             "delete twitch.refresh_token", "delete app.id_token"};
const Strings all_gets = {"get meta", "get twitch.access_token", "get twitch.refresh_token",
                          "get app.id_token"};

StoredSession session(std::string_view suffix, std::int64_t expires_at) {
    return {SecretString("access-" + std::string(suffix)),
            SecretString("refresh-" + std::string(suffix)),
            SecretString("id-" + std::string(suffix)), expires_at};
}

// Writes the entries directly, without save_session, so that a test can plant a "meta" that saving
// would not produce.
void put_login(FakeCredentialStore& store, std::string_view meta) {
    store.put("meta", meta);
    store.put("twitch.access_token", "a");
    store.put("twitch.refresh_token", "r");
    store.put("app.id_token", "i");
}

TEST(CredentialError, EveryStoreFailureMapsToOneOfTwoKinds) {
    using enum CredentialStoreFailure;
    const struct {
        CredentialStoreFailure failure;
        const char* message;
    } cases[] = {
        {PlatformFailure, "credential store error: platform failure"},
        {NoStorageAccess, "credential store unavailable: no storage access"},
        {NoEntry, "credential store error: no entry"},
        {BadEncoding, "credential store error: bad encoding"},
        {BadDataFormat, "credential store error: bad data format"},
        {BadStoreFormat, "credential store error: bad store format"},
        {AttributeTooLong, "credential store error: attribute too long"},
        {InvalidParameter, "credential store error: invalid parameter"},
        {AmbiguousEntry, "credential store error: ambiguous entry"},
        {NoDefaultStore, "credential store unavailable: no default store"},
        {NotSupportedByStore, "credential store error: not supported by store"},
    };
    for (const auto& c : cases) {
        const CredentialError error = qm::platform::credential_error_from_store(c.failure);
        EXPECT_EQ(error.message(), c.message);
        // Only the two failures that mean no store can be reached count as Unavailable; a missing
        // entry is an ordinary error at this level.
        EXPECT_EQ(error.kind == CredentialError::Kind::Unavailable,
                  c.failure == NoStorageAccess || c.failure == NoDefaultStore);
    }
}

// Every combination of the four entries being present, missing or failing to read, with "meta"
// also valid or invalid in several ways.
TEST(StoredLogin, LoadingEveryCombinationOfEntries) {
    // The enumerator order matters for Token: its values 0, 1 and 2 are produced from the digits
    // of a counter below.
    enum class Meta { Valid, Version2, WithoutExp, NotJson, Missing, Fails };
    enum class Token { Present, Missing, Fails };
    // The valid text has spaces around it, an unknown key and a negative expiry, all of which must
    // be accepted. The NotJson text would be valid but for the character after the closing brace.
    const std::pair<Meta, const char*> metas[] = {
        {Meta::Valid, R"( {"exp":-7,"other":[1,{"v":2}],"v":1} )"},
        {Meta::Version2, R"({"v":2,"exp":100})"},
        {Meta::WithoutExp, R"({"v":1})"},
        {Meta::NotJson, R"({"v":1,"exp":100}x)"},
        {Meta::Missing, nullptr},
        {Meta::Fails, nullptr},
    };
    const char* token_names[] = {"twitch.access_token", "twitch.refresh_token", "app.id_token"};
    for (const auto& [meta, meta_text] : metas) {
        // Counts through 3 * 3 * 3 token states as a number in base 3. Combination 14, for
        // example, gives 14 % 3 = 2 (Fails), 14 / 3 % 3 = 1 (Missing) and 14 / 9 = 1 (Missing).
        for (int combination = 0; combination < 27; ++combination) {
            const Token tokens[] = {Token(combination % 3), Token(combination / 3 % 3),
                                    Token(combination / 9)};
            FakeCredentialStore store;
            if (meta_text != nullptr) {
                store.put("meta", meta_text);
            }
            if (meta == Meta::Fails) {
                store.fail_on(Op::Get, "meta", CredentialStoreFailure::NoStorageAccess);
            }
            for (int t = 0; t < 3; ++t) {
                // An entry that will fail to read is stored all the same, so the test can see
                // afterwards that it was not deleted.
                if (tokens[t] != Token::Missing) {
                    store.put(token_names[t], std::string("secret ") + token_names[t]);
                }
                if (tokens[t] == Token::Fails) {
                    store.fail_on(Op::Get, token_names[t], CredentialStoreFailure::PlatformFailure);
                }
            }
            SCOPED_TRACE(::testing::Message()
                         << "meta " << int(meta) << ", tokens " << combination);

            // The expected outcome, step by step as the stored login is defined.
            Strings calls;
            std::optional<std::string> failure;
            // Reading stops at the first failure, which is also the one reported. An invalid or
            // missing "meta" does not stop it: the tokens are still read, because leftovers have
            // to be noticed.
            for (std::size_t i = 0; i < 4 && !failure; ++i) {
                calls.push_back(all_gets[i]);
                if (i == 0 && meta == Meta::Fails) {
                    failure = "credential store unavailable: no storage access";
                } else if (i > 0 && tokens[i - 1] == Token::Fails) {
                    failure = "credential store error: platform failure";
                }
            }
            const bool any_token = std::any_of(std::begin(tokens), std::end(tokens),
                                               [](Token t) { return t != Token::Missing; });
            const bool all_tokens = std::all_of(std::begin(tokens), std::end(tokens),
                                                [](Token t) { return t == Token::Present; });
            // With no entry at all there is nothing to clean up, so no delete calls are expected.
            // A lone token without "meta" is a leftover and does lead to them.
            const bool nothing = meta == Meta::Missing && !any_token;
            const bool valid = meta == Meta::Valid && all_tokens;
            // A failed read rules out the clean-up: the entries may be fine and only out of reach
            // for now, and deleting them would lose a good login.
            if (!failure && !nothing && !valid) {
                calls.insert(calls.end(), all_deletes.begin(), all_deletes.end());
            }

            const auto loaded = load_session(store);
            EXPECT_EQ(store.calls(), calls);
            if (failure) {
                ASSERT_FALSE(loaded);
                EXPECT_EQ(loaded.error().message(), *failure);
                EXPECT_EQ(store.entries().size(),
                          (meta_text ? 1u : 0u) +
                              std::count_if(std::begin(tokens), std::end(tokens),
                                            [](Token t) { return t != Token::Missing; }))
                    << "a failed read deletes nothing";
                continue;
            }
            ASSERT_TRUE(loaded);
            if (valid) {
                ASSERT_TRUE(*loaded);
                const StoredSession& s = **loaded;
                EXPECT_EQ(s.access_token.expose(), "secret twitch.access_token");
                EXPECT_EQ(s.refresh_token.expose(), "secret twitch.refresh_token");
                EXPECT_EQ(s.id_token.expose(), "secret app.id_token");
                // The expiry is handed back as stored; a time in the past does not make loading
                // reject the login.
                EXPECT_EQ(s.expires_at, -7);
                EXPECT_EQ(store.entries().size(), 4u);
            } else {
                // A discarded login looks to the caller just like one that never existed: success
                // with no session.
                EXPECT_FALSE(*loaded);
                EXPECT_EQ(store.entries(), Strings{});
            }
        }
    }
}

TEST(StoredLogin, ACleanUpThatFailsTriesEveryEntryAndReturnsItsError) {
    for (const char* failing : {"meta", "twitch.access_token", "app.id_token"}) {
        SCOPED_TRACE(failing);
        FakeCredentialStore store;
        // Version 2 is not accepted, so the load goes on to delete all four entries, one of which
        // is set to refuse.
        put_login(store, R"({"v":2,"exp":1})");
        store.fail_on(Op::Delete, failing, CredentialStoreFailure::AmbiguousEntry);
        const auto loaded = load_session(store);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message(), "credential store error: ambiguous entry");
        Strings calls = all_gets;
        calls.insert(calls.end(), all_deletes.begin(), all_deletes.end());
        EXPECT_EQ(store.calls(), calls);
        // The other three deletes took effect, although one of them failed to do so, whether it
        // came first, in the middle or last.
        EXPECT_EQ(store.entries(), Strings{failing});

        // The next start tries again.
        store.stop_failing();
        store.forget_calls();
        // Any single leftover is still an incomplete login, with or without "meta", so the second
        // load finds it and finishes the clean-up.
        EXPECT_EQ(load_session(store), std::nullopt);
        EXPECT_EQ(store.entries(), Strings{});
    }
}

// Between the first and the last call the store holds no "meta", so an interruption there cannot
// leave old and new tokens looking like one login.
TEST(StoredLogin, SavingWritesMetaLastAfterDeletingItFirst) {
    FakeCredentialStore store;
    ASSERT_TRUE(save_session(store, session("1", 1'714'564'800)));
    EXPECT_EQ(store.calls(), (Strings{"delete meta", "set twitch.access_token",
                                      "set twitch.refresh_token", "set app.id_token", "set meta"}));
    EXPECT_EQ(store.peek("meta"), R"({"v":1,"exp":1714564800})");

    // A second save replaces every entry.
    ASSERT_TRUE(save_session(store, session("2", -9'223'372'036'854'775'807 - 1)));
    EXPECT_EQ(store.peek("meta"), R"({"v":1,"exp":-9223372036854775808})");
    EXPECT_EQ(store.peek("twitch.access_token"), "access-2");
    const auto loaded = load_session(store);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->id_token.expose(), "id-2");
    EXPECT_EQ((*loaded)->refresh_token.expose(), "refresh-2");
    EXPECT_EQ((*loaded)->expires_at, std::numeric_limits<std::int64_t>::min());
}

// The save stops at the call that fails and undoes nothing. If setting the refresh token fails,
// that is call 3: "meta" is gone, the access token is new and the other two are old. The next load
// sees tokens without "meta" and deletes them.
TEST(StoredLogin, ASaveCutShortLeavesASetTheNextLoadDiscards) {
    const struct {
        Op op;
        const char* entry;
        std::size_t calls;  // how far the save got, the failing call included
    } cases[] = {
        {Op::Delete, "meta", 1},
        {Op::Set, "twitch.access_token", 2},
        {Op::Set, "twitch.refresh_token", 3},
        {Op::Set, "app.id_token", 4},
        {Op::Set, "meta", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        FakeCredentialStore store;
        ASSERT_TRUE(save_session(store, session("old", 1)));
        // Drops the calls of the first save so that the count below covers only the failing one.
        store.forget_calls();
        store.fail_on(c.op, c.entry, CredentialStoreFailure::PlatformFailure);
        const auto saved = save_session(store, session("new", 2));
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(), "credential store error: platform failure");
        EXPECT_EQ(store.calls().size(), c.calls);
        store.stop_failing();
        store.forget_calls();

        const auto loaded = load_session(store);
        ASSERT_TRUE(loaded);
        // Deleting "meta" is the first call, so a failure there comes before any entry has been
        // touched.
        if (c.op == Op::Delete) {
            // Nothing was changed: the old login is still whole.
            ASSERT_TRUE(*loaded);
            EXPECT_EQ((*loaded)->access_token.expose(), "access-old");
        } else {
            EXPECT_FALSE(*loaded);
            Strings calls = all_gets;
            calls.insert(calls.end(), all_deletes.begin(), all_deletes.end());
            EXPECT_EQ(store.calls(), calls);
            EXPECT_EQ(store.entries(), Strings{});
        }
    }
}

TEST(StoredLogin, DeletingTheLoginRemovesMetaFirstAndGoesOnPastAFailure) {
    FakeCredentialStore store;
    // An absent entry is no failure here, so deleting can be repeated freely.
    ASSERT_TRUE(delete_session(store)) << "deleting absent entries succeeds";
    EXPECT_EQ(store.calls(), all_deletes);

    put_login(store, R"({"v":1,"exp":1})");
    // Shares the store but is not part of the login, so neither deleting nor the later clean-up
    // may touch it.
    store.put("obs.websocket_password", "p");
    store.forget_calls();
    // Two different failures are set up so that the error returned shows which was kept: the
    // access token is deleted before the id token.
    store.fail_on(Op::Delete, "twitch.access_token", CredentialStoreFailure::NoStorageAccess);
    store.fail_on(Op::Delete, "app.id_token", CredentialStoreFailure::PlatformFailure);
    const auto deleted = delete_session(store);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message(), "credential store unavailable: no storage access")
        << "the first failure is the one reported";
    EXPECT_EQ(store.calls(), all_deletes);
    // What is left has no "meta": the next start treats it as incomplete and clears it.
    EXPECT_EQ(store.entries(),
              (Strings{"app.id_token", "obs.websocket_password", "twitch.access_token"}));
    store.stop_failing();
    EXPECT_EQ(load_session(store), std::nullopt);
    EXPECT_EQ(store.entries(), Strings{"obs.websocket_password"}) << "the OBS password stays";
}

}  // namespace
