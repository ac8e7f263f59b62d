/*
 * Checks an updater's error texts, its configuration builder, its version parser and ordering, and
 * its check of minisign signatures. The first tests are pure calls on literals, with expected
 * messages compared as whole strings, so rewording an error means changing the tables here too.
 * The signature tests share a fixture that runs the real minisign program in a temporary folder
 * before each test, then feeds the resulting files to the key parser and the verifier. Refusal
 * cases reuse those genuine files with one thing altered, so each failure can be tied to that
 * change.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quillmarsh/testing/child_process.hpp>
#include <quillmarsh/testing/temp_dir.hpp>
#include <quillmarsh/updater/updater.hpp>

namespace qm::updater {
namespace {

using ::testing::StartsWith;

// The double-brace placeholders are part of the value: the builder has to accept them as a URL and
// hand them back unexpanded.
constexpr std::string_view endpoint =
    "https://download.quillmarsh.example/desktop/{{target}}-{{arch}}/{{current_version}}";
// A minisign public key file in base64, the form the application carries.
constexpr std::string_view carried_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjg5MUNFNjYyMjA4MkVGRgpSV1QvTGdnaVpzNlJL"
    "RHZzMFMxUjRJaGNOZjJ6aUk5ZjZMNlZCRjRtNWpxK2NBU1V3dnZlMklscgo=";

TEST(UpdaterError, DisplayPrefixes) {
    using Kind = UpdaterError::Kind;
    const struct {
        Kind kind;
        const char* text;
    } cases[] = {
        {Kind::Config, "updater configuration error: x"},
        {Kind::Check, "update check failed: x"},
        {Kind::Download, "update download failed: x"},
        {Kind::Signature, "update signature verification failed: x"},
        {Kind::Install, "update install failed: x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((UpdaterError{c.kind, "x"}).message(), c.text);
    }
}

TEST(BuildUpdater, ConfiguresVersionEndpointKeyAndUserAgent) {
    // The key is split over two literals that the compiler joins. 152 is a multiple of four, as
    // padded base64 requires, so a character lost in an edit shows up here rather than as a
    // puzzling key error below.
    ASSERT_EQ(carried_key.size(), 152u);
    const std::string agent = updater_user_agent("3.0.1", "windows", "x86_64");
    EXPECT_EQ(agent, "QuillMarsh/3.0.1 (windows; x86_64)");
    // The short form has to fill in linux and x86_64 by itself; changing those defaults means
    // changing this line.
    EXPECT_EQ(updater_user_agent("3.0.1"), "QuillMarsh/3.0.1 (linux; x86_64)");

    auto config = build_updater("3.0.1", endpoint, carried_key, agent);
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_EQ(config->current_version, (SemVer{3, 0, 1, "", ""}));
    EXPECT_THAT(config->endpoints, ::testing::ElementsAre(std::string(endpoint)));
    EXPECT_EQ(config->public_key, carried_key);
    EXPECT_EQ(config->headers,
              (std::vector<std::pair<std::string, std::string>>{{"user-agent", agent}}));
    // A tab and non-ASCII bytes are allowed in a header value, whereas the refusal table below
    // expects CR LF and 0x7f to be rejected.
    EXPECT_TRUE(build_updater("3.0.1", endpoint, carried_key, "tab\tand ünïcode").has_value());
}

// Each row spoils one argument and keeps the other three good, so the message must come from the
// step that handles that argument. A new row should do the same, or the order of the checks would
// decide which message appears.
TEST(BuildUpdater, RefusalsNameTheirStep) {
    const std::string agent = updater_user_agent("3.0.1");
    const struct {
        const char* version;
        std::string_view url;
        std::string_view key;
        std::string agent;
        const char* message;
    } cases[] = {
        {"3.0", endpoint, carried_key, agent,
         "updater configuration error: version: unexpected end of input while parsing minor "
         "version number"},
        {"3.0.01", endpoint, carried_key, agent,
         "updater configuration error: version: invalid leading zero in patch version number"},
        {"v3.0.1", endpoint, carried_key, agent,
         "updater configuration error: version: unexpected character 'v' while parsing major "
         "version number"},
        {"3.0.1-", endpoint, carried_key, agent,
         "updater configuration error: version: empty identifier segment in pre-release "
         "identifier"},
        {"3.0.1 ", endpoint, carried_key, agent,
         "updater configuration error: version: unexpected character ' ' after patch version "
         "number"},
        {"3.0.1", "download.quillmarsh.example/desktop", carried_key, agent,
         "updater configuration error: feed url: relative URL without a base"},
        {"3.0.1", "https://[bad/desktop", carried_key, agent,
         "updater configuration error: feed url: invalid IPv6 address"},
        {"3.0.1", endpoint, carried_key, "QuillMarsh/3.0.1\r\nX-Injected: 1",
         "updater configuration error: user agent: failed to parse header value"},
        {"3.0.1", endpoint, carried_key, "QuillMarsh\x7f",
         "updater configuration error: user agent: failed to parse header value"},
        {"3.0.1", endpoint, "not a key", agent,
         "updater configuration error: the public key is not valid base64 of a minisign key"},
    };
    for (const auto& c : cases) {
        auto config = build_updater(c.version, c.url, c.key, c.agent);
        // Must stay an ASSERT: it leaves the test before error() is called on a result that holds
        // a value, which is undefined behaviour.
        ASSERT_FALSE(config.has_value()) << c.message;
        EXPECT_EQ(config.error().kind, UpdaterError::Kind::Config);
        EXPECT_EQ(config.error().message(), c.message);
    }
}

TEST(SemVer, ReadsPreReleaseAndBuild) {
    const auto v = SemVer::parse("3.10.0-rc.1+build.7");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, (SemVer{3, 10, 0, "rc.1", "build.7"}));
    EXPECT_EQ(v->to_string(), "3.10.0-rc.1+build.7");
    // A numeric pre-release identifier may not have a leading zero, but build metadata may, so 01
    // is refused after the hyphen and accepted after the plus.
    EXPECT_FALSE(SemVer::parse("1.0.0-01").has_value());
    EXPECT_TRUE(SemVer::parse("1.0.0+01").has_value());
    // This is 2 to the 64th, one more than a 64-bit unsigned integer can hold, so it is the
    // smallest major number that must be refused.
    EXPECT_EQ(SemVer::parse("18446744073709551616.0.0").error(),
              "value of major version number exceeds u64::MAX");
}

TEST(SemVer, PrecedenceOrdersReleasesAndPreReleases) {
    // Each version is lower than the next; build metadata does not count.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                               "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                               "1.1.0",       "2.0.0",         "10.0.0"};
    // Twelve versions give eleven neighbouring pairs. Pairs such as beta.2 and beta.11, or 2.0.0
    // and 10.0.0, would come out reversed if numbers were compared as text.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const auto lower = SemVer::parse(ascending[i]).value();
        const auto higher = SemVer::parse(ascending[i + 1]).value();
        EXPECT_TRUE(precedence(lower, higher) < 0) << ascending[i] << " < " << ascending[i + 1];
        // The swapped call catches a comparison that answers "less" whichever way round it is
        // asked.
        EXPECT_TRUE(precedence(higher, lower) > 0) << ascending[i + 1] << " > " << ascending[i];
    }
    EXPECT_TRUE(precedence(SemVer::parse("3.0.1+a").value(), SemVer::parse("3.0.1+b").value()) ==
                0);
}

// A key pair and a signed file made by the minisign tool in a private folder.
class MinisignFixture : public ::testing::Test {
  protected:
    // The order matters: signing needs a.key and the installer to be on disk already. A failed
    // ASSERT in a helper leaves just that helper, so the later steps still run, but GoogleTest
    // then skips the test body.
    void SetUp() override {
        make_key("a");
        make_key("b");
        testing::write_bytes(dir / "installer.exe", "MZ pretend installer \x01\x02\x03");
        sign("installer.exe", "installer.exe.minisig", {});
        // The same file is signed again in the older format, so both signature kinds can be
        // checked against identical bytes.
        sign("installer.exe", "installer.exe.legacy", {"-l"});
    }

    void make_key(const std::string& name) {
        // -W creates the secret key without a password, so the child process does not stop to
        // prompt for one.
        const auto made =
            testing::run_child({QM_MINISIGN, "-G", "-W", "-p", (dir / (name + ".pub")).string(),
                                "-s", (dir / (name + ".key")).string()});
        ASSERT_EQ(made.exit_code, 0);
    }

    // Signs with key a in every case, which leaves key b as a valid key that signed nothing. The
    // trusted comment given with -t must keep the text 3.0.2, because the tampering test searches
    // for it.
    void sign(const std::string& file, const std::string& signature,
              std::vector<std::string> extra) {
        std::vector<std::string> argv = {QM_MINISIGN, "-S",
                                         "-s",        (dir / "a.key").string(),
                                         "-m",        (dir / file).string(),
                                         "-x",        (dir / signature).string(),
                                         "-t",        "QuillMarsh 3.0.2 for windows-x86_64"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_EQ(testing::run_child(argv).exit_code, 0);
    }

    MinisignPublicKey key(const std::string& name) {
        auto parsed = MinisignPublicKey::parse(testing::read_bytes(dir / (name + ".pub")));
        // ASSERT cannot be used in a function that returns a value, so a parse failure is recorded
        // here and a default key is returned to let the test carry on.
        EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error());
        return parsed.value_or(MinisignPublicKey{});
    }

    // Takes the file by value; the span views that copy, which lives until the call returns.
    std::expected<void, UpdaterError> verify(std::string file, const std::string& signature,
                                             const MinisignPublicKey& with) {
        return verify_update_signature(
            std::span(reinterpret_cast<const unsigned char*>(file.data()), file.size()), signature,
            with);
    }

    // GoogleTest builds a new fixture object for each test, so keys and signatures are not shared
    // between tests.
    testing::TempDir dir;
};

TEST_F(MinisignFixture, GenuineSignaturesVerify) {
    const std::string file = testing::read_bytes(dir / "installer.exe");
    const std::string signature = testing::read_bytes(dir / "installer.exe.minisig");
    // Confirms which format the tool really wrote, otherwise both halves of this test could
    // exercise the same one. The bytes 0x45 0x44 begin with the bits 010001 010100, which are R
    // and U; with 0x64 second, the next six are 010110, which is W.
    ASSERT_THAT(signature, ::testing::HasSubstr("\nRU"));  // base64 of "ED": prehashed
    EXPECT_TRUE(verify(file, signature, key("a")).has_value());
    const std::string legacy = testing::read_bytes(dir / "installer.exe.legacy");
    ASSERT_THAT(legacy, ::testing::HasSubstr("\nRW"));  // base64 of "Ed": the file itself signed
    EXPECT_TRUE(verify(file, legacy, key("a")).has_value());

    // The base64-wrapped forms that an update service hands out.
    const auto wrapped_signature = testing::run_child({"base64", "-w0"}, signature).out;
    // -w0 turns off line wrapping, so the key becomes a single line. The parser must accept this
    // as well as the plain file text that key() passes to it.
    const auto wrapped_key =
        testing::run_child({"base64", "-w0"}, testing::read_bytes(dir / "a.pub")).out;
    auto carried = MinisignPublicKey::parse(wrapped_key);
    ASSERT_TRUE(carried.has_value());
    EXPECT_TRUE(verify(file, wrapped_signature, *carried).has_value());
}

TEST_F(MinisignFixture, TamperedFileWrongKeyAndChangedCommentAreRefused) {
    std::string file = testing::read_bytes(dir / "installer.exe");
    const std::string signature = testing::read_bytes(dir / "installer.exe.minisig");
    const std::string legacy = testing::read_bytes(dir / "installer.exe.legacy");

    std::string flipped = file;
    // Index 5 is the first e of "pretend"; 0x65 becomes 0x64, so one bit changes and the length
    // stays the same.
    flipped[5] ^= 0x01;
    std::string changed_comment = signature;
    const auto at = changed_comment.find("3.0.2");
    // Without a match, replace would throw std::out_of_range instead of giving a readable failure.
    ASSERT_NE(at, std::string::npos);
    changed_comment.replace(at, 5, "9.9.9");

    const struct {
        std::string file;
        std::string signature;
        MinisignPublicKey key;
        const char* detail;
    } cases[] = {
        {flipped, signature, key("a"), "the file does not match its signature"},
        {flipped, legacy, key("a"), "the file does not match its signature"},
        {file, changed_comment, key("a"), "the trusted comment does not match its signature"},
        {file, signature, key("b"), "the signature was made with key "},
        {file, "untrusted comment: x\nnot base64\ntrusted comment: y\nzz\n", key("a"),
         "the signature is not valid base64 of its parts"},
        {file, "", key("a"), "the signature is not in minisign form"},
    };
    for (const auto& c : cases) {
        auto verified = verify(c.file, c.signature, c.key);
        ASSERT_FALSE(verified.has_value()) << c.detail;
        EXPECT_EQ(verified.error().kind, UpdaterError::Kind::Signature);
        // Compares only the start, since the wrong-key message goes on after "key " and the keys
        // are generated afresh on each run.
        EXPECT_THAT(verified.error().message(),
                    StartsWith(std::string("update signature verification failed: ") + c.detail));
    }

    // Same key bytes under another key id: refused before any signature is checked.
    MinisignPublicKey renamed = key("a");
    // XOR with 0xff inverts all eight bits, so the id is sure to differ whatever value was
    // generated.
    renamed.key_id[0] ^= 0xff;
    EXPECT_FALSE(verify(file, signature, renamed).has_value());
}

}  // namespace
}  // namespace qm::updater
