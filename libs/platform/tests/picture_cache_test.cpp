#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/platform/picture_cache.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

#include "event_recorder.hpp"

namespace {

using qm::platform::FilePictureCache;
using qm::platform::picture_file_name;
using qm::platform::StoreError;
using qm::platform::test::EventRecorder;
using qm::testing::read_bytes;
using qm::testing::TempDir;
using qm::testing::write_bytes;
namespace fs = std::filesystem;

// The digest as the coreutils tool prints it for the bytes of `file`.
std::string sha256sum_of(const fs::path& file) {
    const std::string command = "sha256sum < '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "popen failed";
    }
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = ::pclose(pipe);
    if (!read || status != 0) {
        return "sha256sum failed";
    }
    return std::string(line).substr(0, 64);
}

TEST(PictureCache, FileNameIsTheSha256OfTheUrlInLowerCaseHex) {
    const TempDir dir;
    const std::string urls[] = {
        "",
        "https://static-cdn.example/user/p-300x300.png",
        "https://static-cdn.example/user/p-300x300.png ",  // a trailing space is another URL
        "https://exämple.test/bild.png?size=300&q=\"x\"",
        std::string(1000, 'a'),
    };
    std::vector<std::string> names;
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        write_bytes(dir / "url", url);
        const std::string name = picture_file_name(url);
        EXPECT_EQ(name, sha256sum_of(dir / "url"));
        EXPECT_EQ(name.size(), 64u);
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos);
        names.push_back(name);
    }
    EXPECT_NE(names[1], names[2]);
}

TEST(PictureCache, KeepsOnlyThePictureSavedLast) {
    const TempDir root;
    const FilePictureCache cache(root / "profile-picture");
    const std::string picture_a("\x89PNG\r\n\x1a\n\0a", 10);
    const std::string picture_b("\xff\xd8\xff\xe0 b", 6);

    ASSERT_TRUE(cache.save("https://cdn/1.png", picture_a));
    EXPECT_EQ(cache.load("https://cdn/1.png"), picture_a);
    EXPECT_EQ(read_bytes(root / "profile-picture" / picture_file_name("https://cdn/1.png")),
              picture_a);

    ASSERT_TRUE(cache.save("https://cdn/2.png", picture_b));
    EXPECT_EQ(cache.load("https://cdn/1.png"), std::nullopt);
    EXPECT_EQ(cache.load("https://cdn/2.png"), picture_b);
    EXPECT_EQ(qm::testing::file_names(root / "profile-picture"),
              std::vector<std::string>{picture_file_name("https://cdn/2.png")});

    // The same URL again: one file with the newer bytes; a leftover of an interrupted write and
    // any other stray file go.
    write_bytes(root / "profile-picture" / (picture_file_name("x") + ".tmp-99-0"), "half");
    write_bytes(root / "profile-picture" / "stray", "?");
    ASSERT_TRUE(cache.save("https://cdn/2.png", picture_a));
    EXPECT_EQ(cache.load("https://cdn/2.png"), picture_a);
    EXPECT_EQ(qm::testing::file_names(root / "profile-picture"),
              std::vector<std::string>{picture_file_name("https://cdn/2.png")});

    ASSERT_TRUE(cache.clear());
    EXPECT_EQ(cache.load("https://cdn/2.png"), std::nullopt);
    EXPECT_TRUE(fs::is_directory(root / "profile-picture")) << "clearing keeps the folder";
    EXPECT_TRUE(FilePictureCache(root / "never-made").clear());
}

TEST(PictureCache, FailuresAreReportedAndKeepWhatCanBeKept) {
    const TempDir root;
    EventRecorder events;
    const fs::path dir = root / "profile-picture";
    const FilePictureCache cache(dir, events.sink("warn"));

    // Nothing saved: quietly none.
    EXPECT_EQ(cache.load("https://cdn/1.png"), std::nullopt);
    EXPECT_EQ(events.lines(), std::vector<std::string>{});

    // An entry that cannot be read as a file is warned about and treated as absent; the next
    // save cannot remove a folder, so it saves its picture and reports the removal.
    fs::create_directories(dir / picture_file_name("https://cdn/1.png") / "inner");
    EXPECT_EQ(cache.load("https://cdn/1.png"), std::nullopt);
    EXPECT_EQ(events.lines(),
              std::vector<std::string>{
                  "warn quillmarsh_desktop_platform::profile_picture: cannot read the cached "
                  "profile picture path=" +
                  (dir / picture_file_name("https://cdn/1.png")).string() +
                  " error=Is a directory (os error 21)"});
    const auto saved = cache.save("https://cdn/2.png", "B");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, StoreError::Kind::Io);
    EXPECT_EQ(cache.load("https://cdn/2.png"), "B");

    // A folder that cannot be made: the save fails before anything is written.
    write_bytes(root / "file", "x");
    const auto blocked = FilePictureCache(root / "file" / "profile-picture").save("u", "B");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "i/o error: Not a directory (os error 20)");
}

}  // namespace
