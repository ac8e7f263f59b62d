/*
 * Drives the updater port through check, download and install against a loopback HTTP server, and
 * once with no updater behind it. The fixture signs an installer with a generated key, puts the
 * update description and the installer bytes into a table of canned answers, and builds a port
 * that carries the matching public key. The server's handler reads that table on the runtime while
 * the test thread fills it, so both take the same mutex. An update is published before the port
 * checks for it.
 */
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quillmarsh/net/loopback_server.hpp>
#include <quillmarsh/testing/minisign_keys.hpp>
#include <quillmarsh/testing/temp_dir.hpp>
#include <quillmarsh/updater/app_updater.hpp>

#include "production_services.hpp"

namespace qm::shell {
namespace {

namespace act = core::updater_action;
using ::testing::StartsWith;

// Content-Length is taken from the body, so an empty body with status 404 announces 0 bytes. The X
// merely fills the place of the reason phrase.
std::string http_answer(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The updater port speaks the core's updater messages: a found update, progress with the
// announced total, a finished download, and an install failure, each from a real check,
// download and install against a loopback download service.
class UpdaterPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        keys.make_key("release");
        server = net::LoopbackServer::start(runtime->executor(), [this](auto head) {
                     std::lock_guard lock(mutex);
                     for (const auto& [path, answer] : answers) {
                         // The trailing space ends the path in the request line, so the entry
                         // /files/3.2.0 does not also answer a request for /files/3.2.0.1. A
                         // request without a usable head matches nothing and gets the 404.
                         if (head && head->starts_with("GET " + path + " ")) {
                             return net::LoopbackReply{.bytes = answer};
                         }
                     }
                     return net::LoopbackReply{.bytes = http_answer(404, "")};
                 }).value();
    }
    void TearDown() override {
        // The server runs on the runtime's executor, so it is stopped while the runtime is still
        // there.
        server->stop();
        runtime->stop();
    }

    void publish(const std::string& version, const std::string& installer) {
        const std::string origin = "http://127.0.0.1:" + std::to_string(server->port());
        std::lock_guard lock(mutex);
        // This path has to equal what the URL template in make_port expands to: target and
        // architecture, then the running version 3.0.1. The offered version appears only in the
        // answer and in the file path.
        answers["/desktop/" + updater::update_target_key() + "/3.0.1"] =
            http_answer(200, R"({"version":")" + version + R"(","notes":"Faster robots","url":")" +
                                 origin + "/files/" + version + R"(","signature":")" +
                                 keys.sign("release", installer) + R"(","format":"nsis"})");
        answers["/files/" + version] = http_answer(200, installer);
    }

    std::shared_ptr<UpdaterService> make_port() {
        const std::string origin = "http://127.0.0.1:" + std::to_string(server->port());
        auto config = updater::build_updater(
            "3.0.1", origin + "/desktop/{{target}}-{{arch}}/{{current_version}}",
            keys.carried_public_key("release"), updater::updater_user_agent("3.0.1"));
        // The fatal ASSERT macros return no value, so a function with a result has to use EXPECT.
        EXPECT_TRUE(config.has_value());
        auto made = updater::AppUpdater::create(*runtime, std::move(*config),
                                                {.install_folder = saved.path()});
        EXPECT_TRUE(made.has_value());
        return make_updater_service(*runtime, *made);
    }

    template <typename T>
    T run(net::Awaitable<T> task) {
        return runtime->block_on(std::move(task)).value();
    }

    qm::testing::MinisignKeys keys;
    qm::testing::TempDir saved;
    std::shared_ptr<net::Runtime> runtime =
        std::shared_ptr<net::Runtime>(net::Runtime::create({}).value());
    std::mutex mutex;
    std::map<std::string, std::string> answers;
    std::shared_ptr<net::LoopbackServer> server;
};

TEST_F(UpdaterPortTest, CheckDownloadAndInstallAnswerInTheCoresTerms) {
    const std::string installer(40 * 1024, 'i');
    publish("3.2.0", installer);
    auto port = make_port();
    EXPECT_EQ(run(port->check()),
              (act::CheckResult{
                  .result = core::UpdateInfo{.version = "3.2.0", .notes = "Faster robots"}}));

    std::mutex progress_mutex;
    std::vector<act::DownloadProgress> progress;
    EXPECT_EQ(run(port->download([&](act::DownloadProgress p) {
                  // The callback may run on a thread of the runtime, hence the lock around the
                  // vector.
                  std::lock_guard lock(progress_mutex);
                  progress.push_back(p);
              })),
              (act::DownloadFinished{.result = {}}));
    {
        std::lock_guard lock(progress_mutex);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), (act::DownloadProgress{.downloaded = installer.size(),
                                                          .total = installer.size()}));
    }
    // No installer runs here: the install fails, naming where the verified update was saved.
    EXPECT_THAT(run(port->install()).message,
                StartsWith("update install failed: installers cannot run on this system; the "
                           "verified update was saved to " +
                           saved.path().string()));
    // The first install used up the verified update although it failed, so a second one finds
    // nothing.
    EXPECT_EQ(run(port->install()),
              (act::InstallFailed{.message = "no verified update to install"}));
}

TEST_F(UpdaterPortTest, WithoutAnUpdaterEveryStepSaysWhy) {
    // A null updater still gives a port whose steps can be awaited; each answers with its own
    // failure.
    auto port = make_updater_service(*runtime, nullptr);
    EXPECT_EQ(run(port->check()), (act::CheckResult{.result = std::string("updater disabled")}));
    EXPECT_EQ(run(port->download([](act::DownloadProgress) {})),
              (act::DownloadFinished{.result = std::unexpected("no update to download")}));
    EXPECT_EQ(run(port->install()),
              (act::InstallFailed{.message = "no verified update to install"}));
}

}  // namespace
}  // namespace qm::shell
