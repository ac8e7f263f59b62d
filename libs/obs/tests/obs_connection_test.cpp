/*
 * Checks the WebSocket URL built from a host and port, and the OBS authentication string. The
 * expected authentication strings come from the openssl and base64 programs, run as child
 * processes, so an error in the library's own hashing cannot also hide in the expected value.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quillmarsh/obs/obs_connection.hpp>
#include <quillmarsh/testing/child_process.hpp>

namespace qm::obs {
namespace {

TEST(ObsWebsocketUrl, HostTable) {
    const struct {
        const char* host;
        std::uint16_t port;
        const char* url;
    } cases[] = {
        {"localhost", 4455, "ws://127.0.0.1:4455"},
        {"LocalHOST", 4455, "ws://127.0.0.1:4455"},
        {"localhost.", 4455, "ws://localhost.:4455"},
        {"::1", 4455, "ws://[::1]:4455"},
        {"[::1]", 4455, "ws://[::1]:4455"},
        {"192.168.1.20", 4460, "ws://192.168.1.20:4460"},
        {"localhost:4455", 4455, "ws://[localhost:4455]:4455"},
        {"obs.lan", 0, "ws://obs.lan:0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(obs_websocket_url(c.host, c.port), c.url) << c.host;
    }
}

// base64 of the SHA-256 digest of `bytes`, by the openssl and base64 command-line tools.
std::string digest_by_openssl(const std::string& bytes) {
    const auto digest = testing::run_child({QM_OPENSSL, "dgst", "-sha256", "-binary"}, bytes);
    EXPECT_EQ(digest.exit_code, 0);
    EXPECT_EQ(digest.out.size(), 32u);
    auto encoded = testing::run_child({"base64"}, digest.out).out;
    // The tool ends its output with a newline, which would otherwise be hashed into the second
    // round.
    while (!encoded.empty() && encoded.back() == '\n') {
        encoded.pop_back();
    }
    return encoded;
}

TEST(ObsAuthString, MatchesTheOpensslComputation) {
    const struct {
        const char* password;
        const char* salt;
        const char* challenge;
    } cases[] = {
        {"supersecretpassword", "lM3MkjlwJWiUj5dS0ybMDgWBctciSHY4B5sXIx3uuxQ=",
         "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY="},
        {"", "salt", "challenge"},
        {"pässwörd with spaces", "s", ""},
    };
    for (const auto& c : cases) {
        // The second round hashes the base64 text of the first digest followed by the challenge,
        // not the raw digest bytes.
        const std::string secret = digest_by_openssl(std::string(c.password) + c.salt);
        const std::string expected = digest_by_openssl(secret + c.challenge);
        const std::string auth = obs_auth_string(c.password, c.salt, c.challenge);
        EXPECT_EQ(auth, expected) << c.password;
        // 32 digest bytes make eleven base64 groups, the last holding two bytes: 44 characters
        // with one "=".
        EXPECT_EQ(auth.size(), 44u);
        EXPECT_TRUE(auth.ends_with("=") && !auth.ends_with("=="));
    }
}

}  // namespace
}  // namespace qm::obs
