/*
 * Exercises writers that take closures, queue them and run them on a thread of their own, so that
 * a store write does not run on its caller's thread. A submit hands back a pending write, whose
 * result is collected by waiting or by polling; the grouped writers return it together with a
 * kind, from which the failure text is looked up. Draining ends a writer: what is queued gets a
 * limited time to finish, and later submits are answered with an error. Several tests hold a write
 * open with a promise, which they must fulfil before waiting for that write's result.
 */
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/concurrency/thread.hpp>
#include <quillmarsh/platform/fake_credential_store.hpp>
#include <quillmarsh/platform/store_writers.hpp>
#include <quillmarsh/testing/temp_dir.hpp>

#include "event_recorder.hpp"

namespace {

using namespace std::chrono_literals;
using qm::platform::BackgroundWrite;
using qm::platform::BackgroundWriteKind;
using qm::platform::CredentialStoreFailure;
using qm::platform::FakeCredentialStore;
using qm::platform::FileSettingsStore;
using qm::platform::PendingWrite;
using qm::platform::StoreWriter;
using qm::platform::StoreWriters;
using qm::platform::WriteResult;
using qm::platform::test::EventRecorder;
using qm::testing::TempDir;
using Strings = std::vector<std::string>;

TEST(StoreWriter, RunsWritesOneAtATimeInQueueOrderOnItsNamedThread) {
    StoreWriter writer("settings");
    std::mutex mutex;
    Strings log;
    std::vector<PendingWrite> pending;
    for (int i = 0; i < 50; ++i) {
        pending.push_back(writer.submit([&, i]() -> WriteResult {
            // The lock keeps the vector intact even if writes were to overlap, so a broken queue
            // shows up as a wrong order and not as a data race.
            std::lock_guard lock(mutex);
            log.push_back(std::to_string(i) + " on " + qm::current_thread_name());
            return {};
        }));
    }
    // Waiting for all the writes first is what allows the log to be read below without the mutex.
    for (auto& p : pending) {
        EXPECT_TRUE(p.wait());
    }
    // This stops the test on a short log, which the loop below would otherwise index past its end.
    ASSERT_EQ(log.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        // The name is cut to the 15 bytes Linux keeps of "quillmarsh-settings-writer".
        EXPECT_EQ(log[i], std::to_string(i) + " on quillmarsh-sett");
    }
}

TEST(StoreWriter, TwoSettingsSavesBothRunAndTheFileEndsWithTheSecond) {
    const TempDir dir;
    auto store = std::make_shared<FileSettingsStore>(dir / "settings.toml");
    StoreWriters writers;
    qm::domain::Settings first;
    first.streaming.obs_port = 4001;
    qm::domain::Settings second;
    second.streaming.obs_port = 4002;
    BackgroundWrite a = writers.save_settings(store, first);
    BackgroundWrite b = writers.save_settings(store, second);
    EXPECT_TRUE(a.pending.wait());
    EXPECT_TRUE(b.pending.wait());
    // Both saves go through one queue, so 4001 is written first and then replaced by 4002; the
    // reverse order would leave 4001 in the file.
    EXPECT_EQ(store->load()->streaming.obs_port, 4002);
}

TEST(StoreWriter, FailuresBecomeTextsAndTheWriterGoesOn) {
    EventRecorder events;
    StoreWriter writer("keychain", {.error = events.sink("error")});
    // A returned error reaches the waiter with its text unchanged, while a thrown exception is
    // replaced by a fixed text.
    PendingWrite failing = writer.submit([]() -> WriteResult {
        return std::unexpected(std::string("credential store error: platform failure"));
    });
    PendingWrite throwing =
        writer.submit([]() -> WriteResult { throw std::runtime_error("disk on fire"); });
    PendingWrite next = writer.submit([]() -> WriteResult { return {}; });
    EXPECT_EQ(
        failing.wait(),
        WriteResult(std::unexpected(std::string("credential store error: platform failure"))));
    EXPECT_EQ(throwing.wait(),
              WriteResult(std::unexpected(std::string("the store write panicked"))));
    EXPECT_TRUE(next.wait());
    // A single line is expected for the two failures: the exception's own message goes to the
    // error sink, and the returned error is left to its waiter and not logged.
    EXPECT_EQ(events.lines(),
              Strings{"error quillmarsh_desktop::writer: panic panic=disk on fire"});
}

TEST(StoreWriter, AWriterWhoseThreadCouldNotStartAnswersAtOnce) {
    EventRecorder events;
    // This has to come before the constructor, which is where the thread is started; the count of
    // 1 is used up by this writer.
    qm::fail_next_thread_starts_for_testing(1);
    StoreWriter writer("settings", {.error = events.sink("error")});
    EXPECT_EQ(events.lines(), Strings{"error quillmarsh_desktop::writer: could not start a store "
                                      "writer thread error=refused for testing name=settings"});
    bool ran = false;
    PendingWrite pending = writer.submit([&]() -> WriteResult {
        ran = true;
        return {};
    });
    // Polling, not waiting, shows that the answer is already there when submit returns.
    const auto result = pending.poll();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result,
              WriteResult(std::unexpected(std::string("the settings writer is not running"))));
    // The closure is dropped, not run on the calling thread as a fallback.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(writer.drain());
    EXPECT_EQ(qm::platform::failure_text(BackgroundWriteKind::SaveSettings),
              "Could not save the settings");
}

TEST(StoreWriter, AWriteWhoseResultNobodyWaitsForStillRuns) {
    StoreWriter writer("query-cache");
    std::promise<void> ran;
    (void)writer.submit([&]() -> WriteResult {
        ran.set_value();
        return {};
    });
    // The time limit turns a write that never runs into a failed test instead of a hang.
    EXPECT_EQ(ran.get_future().wait_for(60s), std::future_status::ready);
}

TEST(StoreWriter, WritersRunIndependentlyOfEachOther) {
    StoreWriters writers;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The keychain write waits until the settings write has finished.
    PendingWrite keychain = writers.keychain->submit([released]() -> WriteResult {
        released.wait();
        return {};
    });
    PendingWrite settings = writers.settings->submit([]() -> WriteResult { return {}; });
    // If both writers shared a thread, this wait would never return, because the keychain write
    // ahead of it is released only further down.
    EXPECT_TRUE(settings.wait());
    EXPECT_FALSE(keychain.poll());
    release.set_value();
    EXPECT_TRUE(keychain.wait());
}

TEST(StoreWriter, DrainingRunsWhatIsQueuedAndWaitsOnlyAsLongAsAllowed) {
    auto writer = std::make_shared<StoreWriter>("settings");
    std::atomic<int> done{0};
    std::vector<PendingWrite> pending;
    for (int i = 0; i < 20; ++i) {
        pending.push_back(writer->submit([&]() -> WriteResult {
            // The pause makes the 20 writes take at least 20 ms in all, so some are most likely
            // still queued when the drain begins.
            std::this_thread::sleep_for(1ms);
            ++done;
            return {};
        }));
    }
    EXPECT_TRUE(writer->drain(60s));
    EXPECT_EQ(done.load(), 20) << "the queued writes ran before the writer ended";
    // A drained writer stays closed and gives the same answer as one whose thread never started.
    EXPECT_EQ(writer->submit([]() -> WriteResult { return {}; }).wait(),
              WriteResult(std::unexpected(std::string("the settings writer is not running"))));

    // A write that does not end in time: the wait gives up, the write finishes on its own.
    StoreWriter stuck("keychain");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    PendingWrite blocked = stuck.submit([released]() -> WriteResult {
        released.wait();
        return {};
    });
    EXPECT_FALSE(stuck.drain(20ms));
    // The write is still blocked here, so even a zero limit has to report false.
    EXPECT_FALSE(stuck.drain(0ms)) << "a later wait does not wait again";
    // Without this the write could not end and the wait below would hang. Its successful result
    // shows that a drain that ran out of time does not cancel the write.
    release.set_value();
    EXPECT_TRUE(blocked.wait());
}

TEST(StoreWriter, EachKindOfWriteReportsItsStoresFailure) {
    const TempDir dir;
    // A regular file stands where the paths below need a directory, so opening anything beneath it
    // fails with ENOTDIR, number 20 in the expected text.
    qm::testing::write_bytes(dir / "file", "x");
    auto credentials = std::make_shared<FakeCredentialStore>();
    // Set and Delete fail in different ways, so a mix-up between storing and clearing the login
    // would show in the error text.
    credentials->fail_on(FakeCredentialStore::Op::Set, "twitch.access_token",
                         CredentialStoreFailure::NoStorageAccess);
    credentials->fail_on(FakeCredentialStore::Op::Delete, "twitch.access_token",
                         CredentialStoreFailure::PlatformFailure);
    const auto blocked = dir / "file" / "cache.json";  // below a file: cannot be written
    StoreWriters writers;
    const std::string io = "i/o error: Not a directory (os error 20)";
    struct Case {
        BackgroundWrite write;
        std::string error;
        std::string failure_text;
    };
    // Building the array already submits the writes, in the order listed, before the loop waits
    // for the first of them.
    Case cases[] = {
        {writers.store_login(credentials, {}), "credential store unavailable: no storage access",
         "Could not save the login in the keychain"},
        {writers.clear_stored_login(credentials), "credential store error: platform failure",
         "Could not remove the login from the keychain"},
        {writers.save_settings(std::make_shared<FileSettingsStore>(dir / "file" / "s.toml"), {}),
         io, "Could not save the settings"},
        {writers.save_query_cache(std::make_shared<qm::platform::QueryCacheFile>(blocked), {}), io,
         "Could not save the offline cache"},
        {writers.save_app_config_cache(std::make_shared<qm::platform::AppConfigCacheFile>(blocked),
                                       {}),
         io, "Could not save the app config cache"},
        {writers.save_profile_cache(std::make_shared<qm::platform::ProfileCacheFile>(blocked), {}),
         io, "Could not save the profile cache"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.failure_text);
        EXPECT_EQ(c.write.pending.wait(), WriteResult(std::unexpected(c.error)));
        EXPECT_EQ(qm::platform::failure_text(c.write.kind), c.failure_text);
    }
    // Failed writes do not count against the drain: it reports that the writers ended in time, not
    // that their writes succeeded.
    EXPECT_TRUE(writers.drain());
}

}  // namespace
