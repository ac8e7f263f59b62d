/*
 * Exercises three cache file classes on real files in temporary folders: the exact bytes written,
 * round trips, strict parsing, and the error kinds of failed saves and clears. A load gives a
 * record or nothing and explains a refusal through its CacheLog, while save and clear hand a
 * StoreError to the caller. Logged connects that log to an EventRecorder, and tests compare the
 * complete list of lines, so an unexpected extra line fails them too.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/platform/json_cache.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

#include "event_recorder.hpp"

namespace {

using namespace qm::api;
using qm::platform::AppConfigCacheFile;
using qm::platform::CacheLog;
using qm::platform::ProfileCacheFile;
using qm::platform::QueryCacheFile;
using qm::platform::StoreError;
using qm::platform::test::EventRecorder;
using qm::testing::read_bytes;
using qm::testing::TempDir;
using qm::testing::write_bytes;
namespace fs = std::filesystem;

// The profile and app-config caches log under this target as well, and with the same "query cache"
// wording, as the tests further down expect.
constexpr std::string_view target = "quillmarsh_desktop_platform::query_cache";

// Both sinks point into events, so a Logged must stay alive as long as the cache file that was
// given its log.
struct Logged {
    EventRecorder events;
    CacheLog log() { return {.warn = events.sink("warn"), .info = events.sink("info")}; }
};

// Kept in exactly the form a save produces, with three fraction digits even when they are zero,
// compact separators and an explicit null, because the round-trip test compares bytes. Another key
// order or number format here would fail that test although the record means the same.
const std::string effect_json =
    R"({"id":"e1","createdAt":"2024-05-01T12:00:00.250Z","updatedAt":"2024-05-02T08:30:00.000Z",)"
    R"("type":"robot","title":"Robo \"one\"","position":3,"sku":null,"duration":10000,)"
    R"("cooldown":30000,"settings":{"pitch":-2.5},"configurationId":"cfg"})";

const std::string configuration_json =
    R"({"id":"cfg","createdAt":"2024-05-01T12:00:00.000Z","updatedAt":"2024-05-01T12:00:00.001Z",)"
    R"("votingIsEnabled":true,"cooldown":5,"chatMessage":"hi","userId":"u1","lastVote":null})";

// The literals fix the on-disk format: an envelope of version and data, absent optionals written
// as null rather than left out, and non-ASCII text such as "Zoë" stored as plain UTF-8 instead of
// escapes.
TEST(JsonCache, EachFileIsWrittenInItsCompactShape) {
    const TempDir dir;
    ASSERT_TRUE(AppConfigCacheFile(dir / "app-config.json").save(AppConfig{"client-1"}));
    ASSERT_TRUE(ProfileCacheFile(dir / "profile.json")
                    .save(CachedProfile{"c1", {"Zoë", "affiliate", "https://cdn/p.png"}}));
    ASSERT_TRUE(QueryCacheFile(dir / "query-cache.json").save(QueryCache{"c1", {}, {}}));

    EXPECT_EQ(read_bytes(dir / "app-config.json"),
              R"({"version":1,"data":{"twitchClientId":"client-1"}})");
    EXPECT_EQ(read_bytes(dir / "profile.json"),
              R"({"version":1,"data":{"channel":"c1","profile":{"displayName":"Zoë",)"
              R"("broadcasterType":"affiliate","profileImageUrl":"https://cdn/p.png"}}})");
    EXPECT_EQ(read_bytes(dir / "query-cache.json"),
              R"({"version":1,"data":{"channel":"c1","configuration":null,"effects":null}})");
    // The full listing would also show a temporary file that a save had left beside its target.
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{"app-config.json", "profile.json", "query-cache.json"}));
}

TEST(JsonCache, RecordsComeBackAsTheyWereSaved) {
    const TempDir dir;
    Logged logged;

    // A full query cache in the written form loads and is written back byte for byte.
    const std::string full = R"({"version":1,"data":{"channel":"c1","configuration":)" +
                             configuration_json + R"(,"effects":[)" + effect_json + "]}}";
    // Starting from bytes rather than from a struct means a field that load drops or save
    // misspells shows up as a difference in the file.
    write_bytes(dir / "q.json", full);
    const QueryCacheFile query(dir / "q.json", logged.log());
    const auto loaded = query.load();
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(query.save(*loaded));
    EXPECT_EQ(read_bytes(dir / "q.json"), full);
    EXPECT_EQ(query.load(), loaded);

    // Empty strings are valid values and must come back as such, without a warning.
    const CachedProfile profile{"c1", {"Näme", "", ""}};
    const ProfileCacheFile profiles(dir / "p.json", logged.log());
    ASSERT_TRUE(profiles.save(profile));
    EXPECT_EQ(profiles.load(), profile);

    const AppConfigCacheFile configs(dir / "a.json", logged.log());
    ASSERT_TRUE(configs.save(AppConfig{"first"}));
    // The second save replaces the whole record, so the load below sees "second" alone.
    ASSERT_TRUE(configs.save(AppConfig{"second"}));
    EXPECT_EQ(configs.load(), AppConfig{"second"});
    // One recorder serves the three files above, so this single check shows that none of the good
    // loads logged anything.
    EXPECT_EQ(logged.events.lines(), std::vector<std::string>{});
}

TEST(JsonCache, ReadingIsStrictAndReportsWhyAFileIsNotUsed) {
    const std::string data = R"({"channel":"c1"})";
    const std::string corrupt = "warn " + std::string(target) +
                                ": corrupt query cache; starting "
                                "empty path=<file> error=";
    struct Case {
        std::string content;
        std::string log;  // empty: loads the channel "c1" quietly
    };
    // The first four rows load: key order and whitespace are free, unknown fields are skipped, and
    // a two-element array can stand for the envelope. Columns count from 1. The normal envelope is
    // 37 bytes long, so a stray x after it is reported at column 38, and a missing field is
    // reported at the closing brace, column 13 for {"version":1}. A well-formed file of version 2
    // is only an info line, not a corrupt file.
    const Case cases[] = {
        {R"({"version":1,"data":)" + data + "}", ""},
        {" \n\t{ \"data\" : " + data + " , \"version\" : 1 }\r\n ", ""},
        {R"({"version":1,"note":{"x":[1,2]},"data":)" + data + "}", ""},
        {"[1," + data + "]", ""},
        {"", corrupt + "EOF while parsing a value at line 1 column 0"},
        {"   ", corrupt + "EOF while parsing a value at line 1 column 3"},
        {"not json", corrupt + "expected ident at line 1 column 2"},
        {"{\"version\" 1}", corrupt + "expected `:` at line 1 column 12"},
        {R"({"version":1,"data":)" + data + "}x",
         corrupt + "trailing characters at line 1 column 38"},
        {R"({"version":1,"data":)" + data + "}{}",
         corrupt + "trailing characters at line 1 column 38"},
        {R"({"version":1,"version":1,"data":)" + data + "}",
         corrupt + "duplicate field `version` at line 1 column 23"},
        {R"({"version":1,"data":)" + data + R"(,"data":)" + data + "}",
         corrupt + "duplicate field `data` at line 1 column 44"},
        {R"({"version":1})", corrupt + "missing field `data` at line 1 column 13"},
        {R"({"data":)" + data + "}", corrupt + "missing field `version` at line 1 column 25"},
        {"[1]", corrupt + "invalid length 1, expected struct Envelope with 2 elements at line 1 "
                          "column 3"},
        {"[1," + data + ",2]", corrupt + "trailing characters at line 1 column 20"},
        {"1", corrupt + "invalid type: integer `1`, expected struct Envelope at line 1 column 1"},
        {R"({"version":-1,"data":)" + data + "}",
         corrupt + "invalid value: integer `-1`, expected u32 at line 1 column 13"},
        {R"({"version":1,"data":{}})", corrupt + "missing field `channel` at line 1 column 22"},
        {R"({"version":1,"data":[]})",
         corrupt + "invalid length 0, expected struct QueryCache with 3 elements at line 1 "
                   "column 22"},
        {R"({"version":2,"data":)" + data + "}",
         "info " + std::string(target) + ": ignoring a query cache from another version version=2"},
        // The version is looked at only once the whole file has been read.
        {R"({"version":2,"data":{}})", corrupt + "missing field `channel` at line 1 column 22"},
        {R"({"version":2,"data":)" + data + "} x",
         corrupt + "trailing characters at line 1 column 39"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // A fresh folder and recorder for each row keep one row's file and log lines from reaching
        // the next.
        const TempDir dir;
        const fs::path file = dir / "query-cache.json";
        write_bytes(file, c.content);
        Logged logged;
        const auto loaded = QueryCacheFile(file, logged.log()).load();
        if (c.log.empty()) {
            ASSERT_TRUE(loaded);
            // The data holds the channel alone, so this also shows that missing configuration and
            // effects keys read as unset.
            EXPECT_EQ(*loaded, (QueryCache{"c1", {}, {}}));
            EXPECT_EQ(logged.events.lines(), std::vector<std::string>{});
        } else {
            EXPECT_FALSE(loaded);
            std::string expected = c.log;
            if (auto at = expected.find("<file>"); at != std::string::npos) {
                expected.replace(at, 6, file.string());
            }
            // Exactly one line is expected: a refused file is explained once, not by several
            // layers.
            EXPECT_EQ(logged.events.lines(), std::vector<std::string>{expected});
        }
        EXPECT_EQ(read_bytes(file), c.content) << "a load never changes the file";
    }
}

// An empty list says that there are no effects, an absent key that nothing is known about them.
// Folding one into the other would lose that difference on the next load.
TEST(JsonCache, KnownEmptyListsAndMissingOptionalsAreKeptApart) {
    const TempDir dir;
    write_bytes(dir / "q.json", R"({"version":1,"data":{"channel":"c","effects":[]}})");
    const auto cache = QueryCacheFile(dir / "q.json").load();
    ASSERT_TRUE(cache);
    // Comparing the optional with an empty vector fails for an unset optional, so this line does
    // tell the two states apart.
    EXPECT_EQ(cache->effects, std::vector<VoiceEffectDto>{});
    EXPECT_FALSE(cache->configuration);

    Logged logged;
    // Within a profile profileImageUrl may be missing and becomes "", while displayName is
    // required and its absence rejects the whole file.
    const ProfileCacheFile profiles(dir / "p.json", logged.log());
    write_bytes(dir / "p.json", R"({"version":1,"data":{"channel":"c","profile":)"
                                R"({"displayName":"D","broadcasterType":"partner"}}})");
    EXPECT_EQ(profiles.load(), (CachedProfile{"c", {"D", "partner", ""}}));
    write_bytes(dir / "p.json", R"({"version":1,"data":{"channel":"c","profile":)"
                                R"({"broadcasterType":"partner"}}})");
    EXPECT_FALSE(profiles.load());
    // The list covers both loads, so it also proves that the first one was quiet. Column 74 is the
    // brace closing the profile object: 20 bytes up to data's value, 25 more up to the profile's
    // value, and 29 for the profile itself.
    EXPECT_EQ(logged.events.lines(),
              std::vector<std::string>{
                  "warn " + std::string(target) +
                  ": corrupt query cache; starting empty path=" + (dir / "p.json").string() +
                  " error=missing field `displayName` at line 1 column 74"});
}

TEST(JsonCache, MissingUnreadableAndUnwritableFiles) {
    const TempDir dir;
    Logged logged;
    EXPECT_FALSE(AppConfigCacheFile(dir / "absent.json", logged.log()).load());
    EXPECT_EQ(logged.events.lines(), std::vector<std::string>{}) << "a missing file is quiet";

    // A folder in the file's place exists but cannot be read as a file. Unlike a missing file it
    // is worth a warning, and the wording differs from that for corrupt content.
    fs::create_directory(dir / "folder.json");
    EXPECT_FALSE(AppConfigCacheFile(dir / "folder.json", logged.log()).load());
    EXPECT_EQ(logged.events.lines(),
              std::vector<std::string>{
                  "warn " + std::string(target) + ": cannot read the query cache path=" +
                  (dir / "folder.json").string() + " error=Is a directory (os error 21)"});

    // A record that cannot be written (a timestamp beyond the year 9999) fails with the
    // serialization kind and leaves the old file alone.
    const QueryCacheFile query(dir / "q.json");
    // This first record is what the failing save below could damage.
    ASSERT_TRUE(query.save(QueryCache{"old", {}, {}}));
    VoiceEffectDto effect{};
    // 300 billion seconds are about 9,500 years, which lands near the year 11,476 and does not fit
    // a four-digit year.
    effect.created_at = qm::Timestamp(300'000'000'000, 0);
    const auto unwritable = query.save(QueryCache{"new", {}, std::vector<VoiceEffectDto>{effect}});
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().kind, StoreError::Kind::Serialization);
    EXPECT_TRUE(unwritable.error().message().starts_with("serialization error: "))
        << unwritable.error().message();
    // Loading the old record shows that serialization failed before the file on disk was touched.
    EXPECT_EQ(query.load(), (QueryCache{"old", {}, {}}));

    // A save whose folder cannot exist fails with the i/o kind and leaves nothing behind.
    write_bytes(dir / "plain", "x");
    const auto saved = AppConfigCacheFile(dir / "plain" / "a.json").save(AppConfig{"id"});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, StoreError::Kind::Io);
    EXPECT_EQ(saved.error().message(), "i/o error: Not a directory (os error 20)");
}

TEST(JsonCache, ClearingForgetsTheRecordAndSucceedsWithNothingToForget) {
    const TempDir dir;
    const ProfileCacheFile cache(dir / "profile.json");
    ASSERT_TRUE(cache.save(CachedProfile{"c", {"D", "", ""}}));
    EXPECT_TRUE(cache.clear());
    // The second call finds no file and still succeeds, so callers may clear without checking
    // first.
    EXPECT_TRUE(cache.clear());
    EXPECT_FALSE(cache.load());
    EXPECT_EQ(dir.names(), std::vector<std::string>{});

    // The folder needs content: an empty one could be deleted like a file by a general remove
    // call, whereas a non-empty one makes the removal fail.
    fs::create_directories(dir / "busy.json" / "inside");
    const auto cleared = ProfileCacheFile(dir / "busy.json").clear();
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().kind, StoreError::Kind::Io);
}

}  // namespace
