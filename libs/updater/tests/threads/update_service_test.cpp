/*
 * Drives the update service end to end against servers on loopback: a check reads a prepared
 * manifest, a download fetches and verifies signed bytes, and an install writes them to a
 * temporary folder. The fixture owns the keys, folder, runtime and server, while each test sets
 * the answers and compares the resulting texts. The install tests count on a system where
 * installers cannot run, so that the install returns a failure naming the saved file. Where an
 * install succeeded, the service would end the whole test process.
 */
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quillmarsh/net/first_of.hpp>
#include <quillmarsh/net/loopback_server.hpp>
#include <quillmarsh/testing/minisign_keys.hpp>
#include <quillmarsh/testing/temp_dir.hpp>
#include <quillmarsh/updater/update_service.hpp>

#include "support/scripted_server.hpp"

namespace qm::updater {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The version 3.0.1 also stands in manifest_path and in make_updater; the three have to agree, or
// the server is asked for a path it does not know.
const std::string agent = updater_user_agent("3.0.1");
const std::string manifest_path = "/desktop/" + update_target_key() + "/3.0.1";
// Must match the install failure word for word, because saved_path cuts the file's path from the
// text behind it.
constexpr std::string_view saved_prefix =
    "update install failed: installers cannot run on this system; the verified update was saved "
    "to ";

// Each header line passed in extra needs its own line ending, since it is placed directly before
// the Connection header.
std::string http_answer(int status, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
           "Connection: close\r\n\r\n" + body;
}

// Pads a readable start with the letters a to z in turn until size is reached; a smaller size
// gives the start alone. As the version is part of the bytes, tests can tell which installer was
// saved.
std::string installer_bytes(const std::string& version, std::size_t size) {
    std::string bytes = "MZ QuillMarsh " + version + " installer ";
    for (std::size_t i = 0; bytes.size() < size; ++i) {
        bytes += static_cast<char>('a' + i % 26);
    }
    return bytes;
}

// The path a Linux install names in its failure text.
std::filesystem::path saved_path(const std::string& failure) {
    // Any other text gives an empty path.
    return failure.starts_with(saved_prefix) ? failure.substr(saved_prefix.size()) : "";
}

// A download service on loopback: a manifest and installers by path, each answer exactly as
// set; every request head is kept.
class UpdateServer {
  public:
    // The handler keeps a pointer to this object, which is why the destructor stops the server
    // before the members are destroyed.
    explicit UpdateServer(net::Runtime& runtime) {
        server_ = net::LoopbackServer::start(runtime.executor(), [this](auto head) {
                      return net::LoopbackReply{.bytes = answer(head)};
                  }).value();
    }
    ~UpdateServer() { server_->stop(); }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
    void set(const std::string& path, std::string answer) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    std::vector<std::string> heads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }

  private:
    // Cuts the path out between the first two spaces of the request line. In "GET /files/3.1.0
    // HTTP/1.1" they stand at 3 and 16, so start is 4 and the 12 characters "/files/3.1.0" are
    // taken. A head that could not be read gets 400 and is not recorded.
    std::string answer(const std::expected<std::string, net::RequestHeadFailure>& head) {
        if (!head) {
            return http_answer(400, "");
        }
        const auto start = head->find(' ') + 1;
        const std::string path = head->substr(start, head->find(' ', start) - start);
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so heads() also shows requests that were answered with 404.
        heads_.push_back(*head);
        const auto found = answers_.find(path);
        return found == answers_.end() ? http_answer(404, "") : found->second;
    }

    // Guards the answers and heads, which the test thread and the server's handler both use;
    // mutable so that heads() can lock it while const.
    mutable std::mutex mutex_;
    std::map<std::string, std::string> answers_;
    std::vector<std::string> heads_;
    std::shared_ptr<net::LoopbackServer> server_;
};

class UpdateServiceTest : public ::testing::Test {
  protected:
    // The updaters are set up with the "release" key only, so a signature by "stranger" is well
    // formed but must be refused.
    void SetUp() override {
        keys.make_key("release");
        keys.make_key("stranger");
    }

    // Builds an updater for the given origin whose endpoint still holds the placeholders. The
    // install folder and size limit are overwritten here, while other options, such as trust, stay
    // as passed. The limit is 256 * 1024 = 262144 bytes, the number expected in the message about
    // a body that is too large.
    std::shared_ptr<AppUpdater> make_updater(const std::string& origin,
                                             UpdaterOptions options = {}) {
        auto config =
            build_updater("3.0.1", origin + "/desktop/{{target}}-{{arch}}/{{current_version}}",
                          keys.carried_public_key("release"), agent);
        EXPECT_TRUE(config.has_value()) << config.error().message();
        options.install_folder = saved.path();
        options.max_installer_bytes = 256 * 1024;
        auto updater = AppUpdater::create(*runtime, std::move(*config), std::move(options));
        EXPECT_TRUE(updater.has_value());
        return *updater;
    }
    UpdateService make_service() { return UpdateService(*runtime, make_updater(server.origin())); }

    // A manifest offering `version` with the installer at /files/<version>.
    std::string offer(const std::string& version, const std::string& signature,
                      const std::string& origin = {}) {
        // An empty origin stands for the fixture's own server; another one lets the installer come
        // from a different server than the manifest. The entry is filed under this build's target
        // key, so the check finds it on whichever platform the tests run.
        return http_answer(200,
                           R"({"version":")" + version + R"(","notes":"Notes of )" + version +
                               R"(","pub_date":"2026-12-01T00:00:00Z",)" + R"("platforms":{")" +
                               update_target_key() + R"(":{"url":")" +
                               (origin.empty() ? server.origin() : origin) + "/files/" + version +
                               R"(","signature":")" + signature + R"(","format":"nsis"}}})",
                           "Content-Type: application/json\r\n");
    }
    // Serves a manifest offering `version` and its installer, genuinely signed.
    std::string publish(const std::string& version, std::size_t size = 100 * 1024) {
        // The bytes are returned so that a test can compare them with the saved file. The default
        // size of 100 KiB stays below the limit set in make_updater.
        const std::string bytes = installer_bytes(version, size);
        server.set(manifest_path, offer(version, keys.sign("release", bytes)));
        server.set("/files/" + version, http_answer(200, bytes));
        return bytes;
    }

    // Checks that the runtime finished the task, apart from what the task answered: T may itself
    // be an expected that holds an error, and the test judges that one.
    template <typename T>
    T run(net::Awaitable<T> task) {
        auto result = runtime->block_on(std::move(task));
        EXPECT_TRUE(result.has_value());
        return std::move(*result);
    }
    std::expected<void, std::string> download(UpdateService& service,
                                              std::vector<DownloadProgress>* events = nullptr) {
        // The callback holds its own shares of the list and lock, so neither depends on this
        // function's locals. The lock is needed because the reports may come from a runtime
        // thread.
        auto collected = std::make_shared<std::vector<DownloadProgress>>();
        auto mutex = std::make_shared<std::mutex>();
        auto done = run(service.download([collected, mutex](DownloadProgress p) {
            std::lock_guard lock(*mutex);
            collected->push_back(p);
        }));
        if (events != nullptr) {
            std::lock_guard lock(*mutex);
            *events = *collected;
        }
        return done;
    }

    qm::testing::MinisignKeys keys;
    qm::testing::TempDir saved;
    // The lambda unwraps the result of create inside the initializer, since server below already
    // needs a runtime when it is constructed.
    std::shared_ptr<net::Runtime> runtime = [] {
        auto made = net::Runtime::create({.worker_threads = 2, .blocking_threads = 2});
        EXPECT_TRUE(made.has_value());
        return std::shared_ptr<net::Runtime>(std::move(*made));
    }();
    // Declared after runtime so that it is destroyed first and stops listening while the runtime
    // still exists.
    UpdateServer server{*runtime};
};

// Pairs raw server answers with the whole outcome of a check, down to the exact error text, so a
// reworded message in the manifest reader has to be changed here too.
TEST_F(UpdateServiceTest, ChecksReadTheManifestOfThisBuild) {
    const std::string signature = keys.sign("release", "x");
    const std::string url = server.origin() + "/files/x";
    // Left without braces so that the same members can be placed at the top level or inside a
    // platform entry.
    const std::string installer =
        R"("url":")" + url + R"(","signature":")" + signature + R"(","format":"wix")";
    const auto manifest = [](const std::string& json) {
        return http_answer(200, json, "Content-Type: application/json\r\n");
    };
    using Outcome = std::expected<std::optional<UpdateSummary>, std::string>;
    // Pre-releases are the subtle rows: 3.0.2-rc.1 ranks above the running 3.0.1 and is offered,
    // while 3.0.1-beta ranks below it and counts as nothing new.
    const struct {
        const char* name;
        std::string answer;
        Outcome expected;
    } cases[] = {
        {"platform entry", offer("3.1.0", signature),
         UpdateSummary{.version = "3.1.0", .notes = "Notes of 3.1.0"}},
        {"top-level installer, no notes", manifest(R"({"version":"3.0.2-rc.1",)" + installer + "}"),
         UpdateSummary{.version = "3.0.2-rc.1", .notes = std::nullopt}},
        {"204", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", std::nullopt},
        {"same version", offer("3.0.1", signature), std::nullopt},
        {"older version", offer("2.9.9", signature), std::nullopt},
        {"pre-release of this version", offer("3.0.1-beta", signature), std::nullopt},
        {"server error", http_answer(500, "oops"),
         std::unexpected("update check failed: the update server answered with status 500")},
        {"not JSON", manifest("<html>"),
         std::unexpected("update check failed: the manifest is not valid JSON: expected value at "
                         "line 1 column 1")},
        {"no version", manifest(R"({"notes":"x",)" + installer + "}"),
         std::unexpected("update check failed: the manifest has no \"version\"")},
        {"bad version", manifest(R"({"version":"v3.1",)" + installer + "}"),
         std::unexpected("update check failed: the manifest's version is not a semantic "
                         "version: unexpected character 'v' while parsing major version number")},
        {"other platforms only",
         manifest(R"({"version":"3.1.0","platforms":{"plan9-mips":{)" + installer + "}}}"),
         std::unexpected("update check failed: the manifest has no installer for " +
                         update_target_key())},
        {"no signature", manifest(R"({"version":"3.1.0","url":")" + url + R"(","format":"nsis"})"),
         std::unexpected("update check failed: the manifest has no \"signature\"")},
        {"unknown format",
         manifest(R"({"version":"3.1.0","url":")" + url + R"(","signature":"s","format":"deb"})"),
         std::unexpected("update check failed: the manifest's installer format is not one of "
                         "nsis, wix, app and appimage")},
        {"file URL",
         manifest(R"({"version":"3.1.0","url":"file:///etc/passwd","signature":"s",)"
                  R"("format":"nsis"})"),
         std::unexpected("update check failed: the manifest's installer url is not an http or "
                         "https URL")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.set(manifest_path, c.answer);
        // A new service for each case starts with empty slots, so no record is carried over from
        // the case before.
        auto service = make_service();
        EXPECT_EQ(run(service.check()), c.expected);
    }
    // The placeholders were filled in and the user agent sent.
    const auto heads = server.heads();
    // An assertion rather than an expectation, because heads[0] below may only be read if a
    // request arrived.
    ASSERT_FALSE(heads.empty());
    EXPECT_THAT(heads[0], StartsWith("GET " + manifest_path + " HTTP/1.1\r\n"));
    EXPECT_THAT(heads[0], HasSubstr("\r\nUser-Agent: " + agent + "\r\n"));
}

// A brace may be written as %7b or %7B, and the target placeholder mixes both spellings. The
// architecture is left unencoded, and the version appears encoded in the path and plain in the
// query, so each form is covered. Only the finished address is compared; no check is run.
TEST_F(UpdateServiceTest, PercentEncodedPlaceholdersAreFilledToo) {
    auto config = build_updater("3.0.1",
                                "https://downloads.example/desktop/%7b%7Btarget%7D%7d-{{arch}}/"
                                "%7B%7Bcurrent_version%7D%7D?v={{current_version}}",
                                keys.carried_public_key("release"), agent);
    ASSERT_TRUE(config.has_value());
    auto updater = AppUpdater::create(*runtime, std::move(*config));
    ASSERT_TRUE(updater.has_value());
    EXPECT_EQ((*updater)->manifest_url()->href(),
              "https://downloads.example/desktop/" + update_target_key() + "/3.0.1?v=3.0.1");
}

TEST_F(UpdateServiceTest, WithoutAnUpdaterOrACheckNothingCanBeDownloadedOrInstalled) {
    UpdateService disabled(*runtime, nullptr);
    EXPECT_EQ(run(disabled.check()), std::unexpected("updater disabled"));
    EXPECT_EQ(download(disabled), std::unexpected("no update to download"));
    EXPECT_EQ(run(disabled.install()), "no verified update to install");

    // An update is on offer now, so the refusals below come from the missing check and not from an
    // empty server.
    publish("3.1.0");
    auto unchecked = make_service();
    EXPECT_EQ(download(unchecked), std::unexpected("no update to download"));
    EXPECT_EQ(run(unchecked.install()), "no verified update to install");
    EXPECT_TRUE(server.heads().empty());  // nothing was asked of the service
}

// Progress after every read of the body, the last one repeating the total (the read that ends
// the body); then the install step saves exactly the verified bytes, once.
TEST_F(UpdateServiceTest, DownloadReportsProgressAndInstallSavesTheVerifiedInstaller) {
    // 200 KiB is 204800 bytes, still below the limit of 262144.
    const std::string bytes = installer_bytes("3.1.0", 200 * 1024);
    // The second answer has no Content-Length, so its body ends when the connection closes and the
    // reports must carry no announced length. The extra argument to sign asks for the legacy form
    // of signature.
    const struct {
        const char* name;
        std::string signature;
        std::string answer;
        std::optional<std::uint64_t> announced;
    } cases[] = {
        {"prehashed signature, with a length", keys.sign("release", bytes), http_answer(200, bytes),
         bytes.size()},
        {"legacy signature, read until close", keys.sign("release", bytes, true),
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + bytes, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.set(manifest_path, offer("3.1.0", c.signature));
        server.set("/files/3.1.0", c.answer);
        auto service = make_service();
        ASSERT_TRUE(run(service.check()).has_value());

        std::vector<DownloadProgress> events;
        ASSERT_EQ(download(service, &events), (std::expected<void, std::string>{}));
        // The comparison of the last two reports further down needs at least two of them.
        ASSERT_GE(events.size(), 2u);
        std::uint64_t previous = 0;
        for (const auto& event : events) {
            EXPECT_EQ(event.content_length, c.announced);
            EXPECT_GE(event.downloaded, previous);
            previous = event.downloaded;
        }
        EXPECT_EQ(events.back().downloaded, bytes.size());
        EXPECT_EQ(events[events.size() - 2], events.back());

        // A text comes back even though the file was saved, because on this system the install
        // step reports that it could not run the installer.
        const std::string failure = run(service.install());
        const auto path = saved_path(failure);
        ASSERT_FALSE(path.empty()) << failure;
        EXPECT_EQ(path.filename(), "QuillMarsh-3.1.0-setup.exe");
        EXPECT_EQ(qm::testing::read_bytes(path), bytes);
        // Masking with perms::all leaves the nine read, write and execute bits. Only the owner's
        // read and write may be set, so the saved file is not executable.
        const auto permissions = std::filesystem::status(path).permissions();
        EXPECT_EQ(permissions & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // The install took the verified bytes: another needs a new download.
        EXPECT_EQ(run(service.install()), "no verified update to install");
    }
}

// Every failed download leaves the earlier verified installer, and its record, in place.
TEST_F(UpdateServiceTest, RefusedDownloadsKeepTheEarlierVerifiedInstaller) {
    // One service is kept for all the cases, since the point is what remains in its slots after
    // each failure.
    auto service = make_service();
    const std::string good = publish("3.1.0");
    ASSERT_TRUE(run(service.check()).has_value());
    ASSERT_TRUE(download(service).has_value());

    const std::string bytes = installer_bytes("3.2.0", 50 * 1024);
    std::string tampered = bytes;
    // Flips the lowest bit of one byte, turning the "i" of "installer" into "h". The length stays
    // the same, so the difference can only show up in the signature check.
    tampered[20] ^= 0x01;
    const std::string genuine = keys.sign("release", bytes);
    // The failure column holds only the start of each message, as some go on with details such as
    // a key. The last body has 300 * 1024 = 307200 bytes, over the limit of 262144; it does not
    // match its signature either, so the row also shows that the size is refused first.
    const struct {
        const char* name;
        std::string signature;
        std::string answer;
        std::string failure;
    } cases[] = {
        {"tampered installer", genuine, http_answer(200, tampered),
         "update signature verification failed: the file does not match its signature"},
        {"foreign key", keys.sign("stranger", bytes), http_answer(200, bytes),
         "update signature verification failed: the signature was made with key "},
        {"undecodable signature", "bm90IGEgc2lnbmF0dXJl", http_answer(200, bytes),
         "update signature verification failed: the signature is not in minisign form"},
        {"missing file", genuine, http_answer(404, "gone"),
         "update download failed: the server answered with status 404"},
        {"shorter than announced", genuine,
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size() + 10) +
             "\r\nConnection: close\r\n\r\n" + bytes,
         "update download failed: "},
        {"larger than an installer may be", genuine, http_answer(200, std::string(300 * 1024, 'x')),
         "update download failed: too large: the answer body is larger than 262144 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.set(manifest_path, offer("3.2.0", c.signature));
        server.set("/files/3.2.0", c.answer);
        // Each check replaces the available record with that of 3.2.0, while the verified slot
        // still holds 3.1.0 and its bytes. The install after the loop must follow the verified
        // slot.
        ASSERT_EQ(run(service.check())->value().version, "3.2.0");
        auto failed = download(service);
        ASSERT_FALSE(failed.has_value());
        EXPECT_THAT(failed.error(), StartsWith(c.failure));
    }
    const auto path = saved_path(run(service.install()));
    EXPECT_EQ(path.filename(), "QuillMarsh-3.1.0-setup.exe");
    EXPECT_EQ(qm::testing::read_bytes(path), good);
}

// The install pairs the bytes with the record they were verified for: neither a later check
// that finds nothing nor one that finds a newer release changes what is installed.
TEST_F(UpdateServiceTest, InstallUsesTheRecordTheBytesWereVerifiedWith) {
    auto service = make_service();
    const std::string first = publish("3.1.0");
    ASSERT_TRUE(run(service.check()).has_value());
    // An answer of 204 means no update, and such a check leaves the stored record alone.
    server.set(manifest_path, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(run(service.check()), std::nullopt);
    ASSERT_TRUE(download(service).has_value());  // the first check's record still stands

    // This check does overwrite the available record, but the verified bytes carry their own copy
    // of the 3.1.0 record, from which the file name below is made.
    publish("3.2.0");
    EXPECT_EQ(run(service.check())->value().version, "3.2.0");
    const auto path = saved_path(run(service.install()));
    EXPECT_EQ(path.filename(), "QuillMarsh-3.1.0-setup.exe");
    EXPECT_EQ(qm::testing::read_bytes(path), first);
}

TEST_F(UpdateServiceTest, AnInstallThatCannotSaveFailsWithoutLosingTheReason) {
    auto updater = make_updater(server.origin(), {});
    publish("3.1.0");
    // The finished configuration is reused with new options, because make_updater would put the
    // existing temporary folder back in place of the missing one.
    auto config = updater->config();
    // A folder that does not exist: nothing is saved, and the failure says why.
    UpdaterOptions options{.install_folder = saved / "missing"};
    auto broken = AppUpdater::create(*runtime, config, options).value();
    UpdateService service(*runtime, broken);
    ASSERT_TRUE(run(service.check()).has_value());
    ASSERT_TRUE(download(service).has_value());
    EXPECT_EQ(run(service.install()),
              "update install failed: installers cannot run on this system, and the update could "
              "not be saved: No such file or directory");
    // The failed install had already taken the bytes out of the slot, so there is nothing left for
    // a second try.
    EXPECT_EQ(run(service.install()), "no verified update to install");
}

// Stopping a download midway (the listener went away) ends it at once and keeps nothing.
TEST_F(UpdateServiceTest, ACancelledDownloadEndsAndKeepsNothing) {
    const std::string bytes = installer_bytes("3.1.0", 100 * 1024);
    // Announces 102400 bytes, sends 1000 and then holds the connection open, so the download can
    // neither complete nor fail by itself during the test. The handler refers to bytes, which
    // therefore has to be declared before the server.
    net::testing::ScriptedServer stalling(
        [&](const net::testing::ReceivedRequest&) {
            return net::testing::ScriptedReply{
                .bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size()) +
                         "\r\n\r\n" + bytes.substr(0, 1000),
                .hold_open = true};
        },
        {});
    server.set(manifest_path, offer("3.1.0", keys.sign("release", bytes),
                                    "http://127.0.0.1:" + std::to_string(stalling.port())));
    auto service = make_service();
    ASSERT_TRUE(run(service.check()).has_value());

    // Written by the progress callback and polled by the other coroutine, possibly on different
    // threads, hence the shared atomic.
    auto seen = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto downloading = service.download([seen](DownloadProgress p) { *seen = p.downloaded; });
    // The pointer is a parameter rather than a capture because a coroutine copies its parameters
    // into its own frame, while captures would stay in the lambda object and depend on its
    // lifetime.
    auto listener_leaves =
        [](std::shared_ptr<std::atomic<std::uint64_t>> seen) -> net::Awaitable<void> {
        while (*seen == 0) {
            co_await net::sleep_for(10ms);
        }
    };
    // Index 1 is the second awaitable, so the waiting coroutine finished first and the download
    // was the one given up.
    const auto first = run(net::first_of(std::move(downloading), listener_leaves(seen)));
    EXPECT_EQ(first.index(), 1u);
    // More than zero shows that the download was really under way, and 1000 is as much of the body
    // as the server sent.
    EXPECT_GT(seen->load(), 0u);
    EXPECT_LE(seen->load(), 1000u);
    // The verified slot is written only after a download has succeeded, so one that was stopped
    // leaves it empty.
    EXPECT_EQ(run(service.install()), "no verified update to install");
    stalling.stop();
}

// The program talks to the download service over https.
TEST_F(UpdateServiceTest, ChecksAndDownloadsOverTls) {
    // The updater connects by address, so the certificate has to be issued for 127.0.0.1.
    const auto certificates = net::testing::make_test_certificates({}, {"127.0.0.1"});
    const std::string bytes = installer_bytes("3.1.0", 64 * 1024);
    // Both are filled in after the server has started, because its port is not known earlier. The
    // handler reads manifest by reference on each request, and the first request is sent only
    // after the assignment.
    std::string origin;
    std::string manifest;
    net::testing::ScriptedServer tls_server(
        [&](const net::testing::ReceivedRequest& request) {
            // Requests outside /desktop/ get the installer, whatever their path.
            const bool is_manifest = request.request_line().starts_with("GET /desktop/");
            return net::testing::ScriptedReply{.bytes = is_manifest ? manifest
                                                                    : http_answer(200, bytes)};
        },
        {.tls = certificates});
    origin = "https://127.0.0.1:" + std::to_string(tls_server.port());
    manifest = offer("3.1.0", keys.sign("release", bytes), origin);
    // With the system store switched off, the test's own authority is the only one that can vouch
    // for the server, so the result does not depend on the machine's certificates.
    UpdateService service(*runtime,
                          make_updater(origin, {.trust = {.system_store = false,
                                                          .extra_ca_pem = certificates.ca_pem}}));
    ASSERT_EQ(run(service.check())->value().version, "3.1.0");
    ASSERT_TRUE(download(service).has_value());
    EXPECT_EQ(qm::testing::read_bytes(saved_path(run(service.install()))), bytes);

    // Without the test's authority the same service is not trusted.
    UpdateService untrusting(*runtime, make_updater(origin, {.trust = {.system_store = false}}));
    auto refused = run(untrusting.check());
    ASSERT_FALSE(refused.has_value());
    // Only the start is compared, since the rest of the text describes the failed connection. An
    // untrusted server is refused in the check, before a manifest is read.
    EXPECT_THAT(refused.error(), StartsWith("update check failed: "));
}

}  // namespace
}  // namespace qm::updater
