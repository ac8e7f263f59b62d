/*
 * These tests run the HTTP picture loader and a real on-disk cache against a scripted server on
 * 127.0.0.1. A load asks the cache first, then checks the URL, then downloads, and PNG or JPEG
 * bytes are saved under the URL they came from. The tests look at both ends of that path: what the
 * caller gets back, and what the cache and the server's request list show afterwards. A test has
 * to serve an answer before it asks for a URL, because the port comes from the current server. The
 * last test goes one step further and decodes the bytes into an avatar.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <quillmarsh/platform/picture_cache.hpp>
#include <quillmarsh/testing/temp_dir.hpp>
#include <quillmarsh/twitch/picture_loader.hpp>

#include "support/net_test_helpers.hpp"
#include "support/picture_fixtures.hpp"
#include "support/scripted_server.hpp"

namespace qm::twitch {
namespace {

using namespace std::chrono_literals;
using net::testing::http_answer;
using net::testing::ReceivedRequest;
using net::testing::ScriptedReply;
using net::testing::ScriptedServer;
using testing::read_fixture;

// The fixtures are read once, during static initialisation, so they are ready before the first
// test body runs.
const std::string png = read_fixture("rgba8-300x200.png");
const std::string gif = read_fixture("tiny.gif");

// Keeps the fixture's first 8 bytes, the PNG signature, and fills the rest with 'x', so the result
// starts like a PNG but does not decode. A size below 8 would cut the signature short.
std::string png_of_size(std::size_t size) {
    std::string bytes = png.substr(0, 8);
    bytes.resize(size, 'x');
    return bytes;
}

// Chunked transfer coding: the length is not announced.
std::string chunked_answer(const std::string& body) {
    std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // A body of 2,097,152 bytes goes out as 32 full chunks. One byte more adds a 33rd chunk of
    // size 1, so the cap is crossed only at the very end.
    for (std::size_t at = 0; at < body.size(); at += 65536) {
        const std::string piece = body.substr(at, 65536);
        char size[16];
        // Chunk sizes are written in hexadecimal: a full piece of 65,536 bytes is announced as
        // "10000".
        std::snprintf(size, sizeof size, "%zx", piece.size());
        answer += std::string(size) + "\r\n" + piece + "\r\n";
    }
    // A chunk of size zero ends the body; without it the client would go on waiting for more.
    return answer + "0\r\n\r\n";
}

// Holds one cache, one runtime and the current server for a test. The members are declared in the
// order they need each other, since the constructor builds the cache's path from the temporary
// folder.
class PictureLoaderTest : public ::testing::Test {
  protected:
    PictureLoaderTest()
        : cache_(std::make_shared<platform::FilePictureCache>(dir_ / "profile-picture")) {}

    // A loader that admits the local test server's URLs.
    std::shared_ptr<HttpPictureLoader> loader(std::chrono::milliseconds timeout = 10s) {
        // The warning callback captures the fixture, so a loader made here must not outlive it.
        // Several loaders in one test share the same cache and the same warning list.
        auto made = HttpPictureLoader::create(
            *runtime_, cache_,
            {.user_agent = "QuillMarsh/test",
             .url_allowed =
                 [](const net::Url& url) {
                     return url.scheme() == "http" && url.host() == "127.0.0.1";
                 },
             .total_timeout = timeout},
            [this](const platform::Warning& warning) {
                // The callback may run on a thread other than the test's, so the list is touched
                // only under the lock.
                std::lock_guard lock(mutex_);
                warnings_.push_back(std::string(warning.message) + ": " +
                                    warning.fields.at(0).value);
            });
        EXPECT_TRUE(made.has_value());
        return *made;
    }

    // Serves `answer` for every request.
    void serve(std::string answer) {
        // A second call replaces the server: from then on requests() counts from zero again and
        // url() gives the new server's port. The handler holds its own copy of the answer.
        server_ = std::make_unique<ScriptedServer>(
            [answer](const ReceivedRequest&) { return ScriptedReply{.bytes = answer}; },
            ScriptedServer::Options{});
    }
    std::string url(const std::string& path = "/picture") const {
        return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
    }
    std::size_t requests() const { return server_->requests().size(); }

    std::expected<std::string, PictureError> load(ProfilePictureLoader& loader, std::string url) {
        // The outer value() unwraps what block_on adds; the loader's own success or error stays
        // inside the returned value for the test to check.
        return runtime_->block_on(loader.load(std::move(url))).value();
    }

    qm::testing::TempDir dir_;
    std::shared_ptr<platform::FilePictureCache> cache_;
    std::unique_ptr<ScriptedServer> server_;
    std::mutex mutex_;
    std::vector<std::string> warnings_;
    // Declared last and therefore destroyed first, while the mutex and the warning list that the
    // callback uses still exist.
    std::unique_ptr<net::Runtime> runtime_ = net::testing::make_test_runtime();
};

// The second load has to be answered from disk: the bytes are the same, yet the server has still
// seen one request.
TEST_F(PictureLoaderTest, DownloadsOnceAndThenLoadsFromTheCache) {
    serve(http_answer(200, "OK", png));
    auto pictures = loader();
    EXPECT_EQ(load(*pictures, url()), png);
    EXPECT_EQ(cache_->load(url()), png);
    EXPECT_EQ(load(*pictures, url()), png);
    EXPECT_EQ(requests(), 1u);
    ASSERT_EQ(server_->requests().size(), 1u);
    EXPECT_EQ(server_->requests()[0].request_line(), "GET /picture HTTP/1.1");
    EXPECT_EQ(server_->requests()[0].header("User-Agent"), "QuillMarsh/test");
}

// The cache is asked first: cached bytes come back even for a URL that would not be fetched.
TEST_F(PictureLoaderTest, CachedBytesNeedNoUrlCheck) {
    // This host fails the test loader's URL check and no server is running, so the bytes can come
    // only from the cache. They are not a picture either, which shows that a cache hit is returned
    // without a look at its format.
    const std::string elsewhere = "http://example.com:8080/picture.png";
    ASSERT_TRUE(cache_->save(elsewhere, "cached bytes"));
    EXPECT_EQ(load(*loader(), elsewhere), "cached bytes");
}

// The format decides only whether the bytes are kept: a GIF or an HTML page is still handed to the
// caller as it came.
TEST_F(PictureLoaderTest, OnlyPngAndJpegAreCached) {
    const struct {
        std::string body;
        bool cached;
    } cases[] = {
        {png, true},
        {read_fixture("baseline-176x168.jpg"), true},
        {gif, false},
        {"<html>a proxy's error page</html>", false},
    };
    for (const auto& row : cases) {
        serve(http_answer(200, "OK", row.body));
        auto pictures = loader();
        EXPECT_EQ(load(*pictures, url()), row.body);
        EXPECT_EQ(cache_->load(url()).has_value(), row.cached);
        // What was not cached is downloaded again.
        EXPECT_EQ(load(*pictures, url()), row.body);
        // Two loads make one request when the first was cached and two when it was not.
        EXPECT_EQ(requests(), row.cached ? 1u : 2u);
        // Emptied after each row, so that no row can find a picture left by the one before.
        ASSERT_TRUE(cache_->clear());
    }
}

// Both ways of learning the size are tried on each side of the limit: from the announced length,
// and by counting bytes as chunks arrive.
TEST_F(PictureLoaderTest, AcceptsAtMostTheByteCap) {
    const struct {
        const char* name;
        std::string answer;
        bool accepted;
    } cases[] = {
        {"exactly the cap", http_answer(200, "OK", png_of_size(MAX_PICTURE_BYTES)), true},
        {"one byte more", http_answer(200, "OK", png_of_size(MAX_PICTURE_BYTES + 1)), false},
        {"exactly the cap, length not announced", chunked_answer(png_of_size(MAX_PICTURE_BYTES)),
         true},
        {"one byte more, length not announced", chunked_answer(png_of_size(MAX_PICTURE_BYTES + 1)),
         false},
        // Refused on the announced length alone: the body never comes.
        {"announced too large",
         "HTTP/1.1 200 OK\r\nContent-Length: 2097153\r\n\r\n" + png.substr(0, 8), false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        serve(row.answer);
        const auto bytes = load(*loader(), url());
        if (row.accepted) {
            ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
            EXPECT_EQ(bytes->size(), MAX_PICTURE_BYTES);
        } else {
            ASSERT_FALSE(bytes.has_value());
            EXPECT_EQ(bytes.error().message(), "the picture is larger than 2097152 bytes");
            // A refused picture must leave nothing behind, or the next load would return it from
            // the cache.
            EXPECT_FALSE(cache_->load(url()).has_value());
        }
        ASSERT_TRUE(cache_->clear());
    }
}

TEST_F(PictureLoaderTest, FailuresOfTheDownload) {
    // A redirect is not followed, whichever host it names.
    serve(
        "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.2:1/elsewhere.png\r\n"
        "Content-Length: 0\r\n\r\n");
    auto redirected = load(*loader(), url());
    ASSERT_FALSE(redirected.has_value());
    EXPECT_EQ(redirected.error(), PictureError::http_status(302));
    // The count belongs to the server that sent the redirect, so it shows that the loader did not
    // come back for a second try.
    EXPECT_EQ(requests(), 1u);

    serve(http_answer(404, "Not Found", "no such picture"));
    auto missing = load(*loader(), url());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "HTTP 404");

    // A server that does not answer within the total time-out.
    server_ = std::make_unique<ScriptedServer>(
        [](const ReceivedRequest&) {
            return ScriptedReply{.bytes = http_answer(200, "OK", png), .delay_before = 2s};
        },
        ScriptedServer::Options{});
    // The loader gives up after 300 ms while the server holds its answer for 2 s, so the time-out
    // comes first by a wide margin.
    auto slow = load(*loader(300ms), url());
    ASSERT_FALSE(slow.has_value());
    EXPECT_EQ(slow.error().kind, PictureError::Kind::Network);
    EXPECT_TRUE(slow.error().message().starts_with("network: ")) << slow.error().message();

    // Nothing listening.
    std::uint16_t closed_port = 0;
    {
        // Binding to port 0 lets the system pick a free port. The acceptor closes at the end of
        // the block, which leaves a port number that refuses connections.
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor acceptor(io,
                                                {boost::asio::ip::make_address("127.0.0.1"), 0});
        closed_port = acceptor.local_endpoint().port();
    }
    auto refused = load(*loader(), "http://127.0.0.1:" + std::to_string(closed_port) + "/p.png");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, PictureError::Kind::Network);
}

// With the real check, URLs off Twitch's image CDN are refused before any request.
TEST_F(PictureLoaderTest, RefusesUrlsOutsideTheImageCdnWithoutARequest) {
    serve(http_answer(200, "OK", png));
    // Empty options leave out the fixture's loopback rule, so the loader's own URL check applies.
    auto pictures = HttpPictureLoader::create(*runtime_, cache_, {}).value();
    // Each address breaks the rule in its own way: another host, no URL at all, an explicit port,
    // user information, and plain http instead of https.
    for (const std::string& refused :
         {url(), std::string("not a url"), std::string("https://static-cdn.jtvnw.net:8443/a.png"),
          std::string("https://u:p@static-cdn.jtvnw.net/a.png"),
          std::string("http://static-cdn.jtvnw.net/a.png")}) {
        auto bytes = load(*pictures, refused);
        ASSERT_FALSE(bytes.has_value()) << refused;
        EXPECT_EQ(bytes.error(), PictureError::not_twitch_image_url()) << refused;
    }
    // Counts connections rather than requests, so even a connection opened and dropped without a
    // request would show.
    EXPECT_EQ(server_->connections(), 0);
}

// The file takes the very path the fixture gave the cache, so the save fails while the download
// itself succeeds. The caller must get the picture and one warning.
TEST_F(PictureLoaderTest, AFailedCacheWriteIsWarnedAboutAndTheBytesStillReturned) {
    // A file where the cache wants its folder.
    std::ofstream(dir_ / "profile-picture") << "in the way";
    serve(http_answer(200, "OK", png));
    EXPECT_EQ(load(*loader(), url()), png);
    std::lock_guard lock(mutex_);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_TRUE(warnings_[0].starts_with("could not cache the Twitch profile picture: "))
        << warnings_[0];
}

// Cached bytes that no longer decode are dropped, so the next load fetches the picture again
// instead of failing until the URL changes.
TEST_F(PictureLoaderTest, DamagedCachedBytesAreFetchedAgain) {
    serve(http_answer(200, "OK", png));
    // Kept from now because serve() further down changes the port, and url() would then name a
    // different cache entry.
    const std::string picture = url();
    ASSERT_TRUE(cache_->save(url(), read_fixture("truncated.png")));
    auto pictures = loader();
    auto damaged = runtime_->block_on(load_profile_avatar(*runtime_, *pictures, url())).value();
    ASSERT_FALSE(damaged.has_value());
    EXPECT_EQ(damaged.error().kind, PictureError::Kind::Decode);
    // No request yet: the bad bytes came from the cache, and this load reports the decode error
    // instead of fetching at once.
    EXPECT_EQ(requests(), 0u);
    EXPECT_FALSE(cache_->load(url()).has_value());

    auto fetched = runtime_->block_on(load_profile_avatar(*runtime_, *pictures, url())).value();
    ASSERT_TRUE(fetched.has_value()) << fetched.error().message();
    // 160 by 160 pixels of 4 bytes each, 102,400 bytes in all.
    EXPECT_EQ(fetched->rgba.size(), 160u * 160u * 4u);
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(cache_->load(url()), png);

    // A GIF fails to decode too, but the picture cached for another URL stays.
    serve(http_answer(200, "OK", gif));
    auto other = runtime_->block_on(load_profile_avatar(*runtime_, *pictures, url("/gif"))).value();
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().message(), "decode: Gif is neither PNG nor JPEG");
    EXPECT_EQ(cache_->load(picture), png);
}

}  // namespace
}  // namespace qm::twitch
