/*
 * Runs background jobs against a simulated application and checks which messages reach its update,
 * then exercises the thread pool directly. Jobs send through a `Sender` from other threads, and
 * the loop delivers to `update` while the test drives it with `wait_until` or `settle`. Values
 * that jobs write directly are therefore atomics or guarded by a mutex, while `seen` is a plain
 * vector. Latches and polling fix the order of steps wherever a result depends on it.
 */
#include <atomic>
#include <latch>
#include <mutex>

#include <gtest/gtest.h>

#include <quillmarsh/ui-testing/simulator.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

namespace qm::ui {
namespace {

using namespace std::chrono_literals;
using testing::AppSimulator;

// Records each message and takes its other behaviour from functions a test may set. They are
// checked before the call, since calling an empty `std::function` throws.
struct Collector {
    using Message = int;
    std::vector<int> seen;
    std::function<Task(int)> reply;
    std::function<Subscription()> subscribe;

    Task update(int m) {
        seen.push_back(m);
        return reply ? reply(m) : Task::none();
    }
    ElementOf<Message> view() const { return Space(Length::fixed(10), Length::fixed(10)); }
    // Evaluated afresh on each call, so a test can change the answer between updates.
    Subscription subscription() const { return subscribe ? subscribe() : Subscription{}; }
};

TEST(Tasks, ResultsArriveOnTheGuiThreadInTheOrderSent) {
    Collector app;
    const auto gui = std::this_thread::get_id();
    std::atomic<bool> ran_elsewhere{false};
    AppSimulator sim(app, {},
                     Task::batch({
                         Task::run([&](const Sender& sender) {
                             ran_elsewhere = std::this_thread::get_id() != gui;
                             for (int i = 1; i <= 200; ++i) {
                                 sender.send(i);
                             }
                         }),
                         Task::perform([] { return Message(1000); }),
                     }));
    // 200 numbers from the stream plus the single 1000. `ran_elsewhere` is written before the
    // first send, so it is settled once they have all arrived.
    ASSERT_TRUE(sim.wait_until([&] { return app.seen.size() == 201; }));
    EXPECT_TRUE(ran_elsewhere);
    std::vector<int> from_run;
    for (int v : app.seen) {
        // The two batched tasks have no order between them, so 1000 may land anywhere and is left
        // out of the order check.
        if (v != 1000) {
            from_run.push_back(v);
        }
    }
    EXPECT_TRUE(std::is_sorted(from_run.begin(), from_run.end()));
    EXPECT_EQ(from_run.size(), 200u);
}

TEST(Tasks, AnAbortedTaskDeliversNothing) {
    struct Case {
        const char* name;
        bool abort_after_sending;  // else: the job sends only after the abort
    };
    for (const Case c : {Case{"aborted while running, sends after", false},
                         Case{"sent but not yet delivered", true}}) {
        SCOPED_TRACE(c.name);
        Collector app;
        // The simulator delivers what is ready while it is built, so the job starts sending
        // only once it stands; from then on nothing runs the loop until the abort.
        std::latch built(1);
        // Together the latches force one order: simulator built, job running (with 1 already sent
        // in the second case), abort, then release. Without `release` the job could finish before
        // the abort.
        std::latch started(1);
        std::latch release(1);
        std::atomic<bool> saw_abort{false};
        auto [task, handle] = Task::run([&](const Sender& sender) {
                                  built.wait();
                                  if (c.abort_after_sending) {
                                      sender.send(1);
                                  }
                                  started.count_down();
                                  release.wait();
                                  saw_abort = sender.stop_requested();
                                  sender.send(2);
                              }).abortable();
        // The 99 comes from a task outside the abort handle; it shows that the loop still
        // delivers, so the missing 1 and 2 are due to the abort.
        AppSimulator sim(app, {},
                         Task::batch({std::move(task), Task::perform([] { return Message(99); })}));
        built.count_down();
        started.wait();
        handle.abort();
        release.count_down();
        ASSERT_TRUE(sim.wait_until([&] { return !app.seen.empty(); }));
        // Let the aborted job finish and anything it sent reach the loop.
        ASSERT_TRUE(sim.wait_until([&] { return saw_abort.load(); }));
        sim.settle();
        EXPECT_EQ(app.seen, std::vector<int>{99}) << "the other task is not affected";
    }
}

TEST(Subscriptions, AKeyedStreamRestartsOnlyWhenItsKeyChanges) {
    Collector app;
    std::string key = "a";
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::mutex keys_mutex;
    std::vector<std::string> started_keys;
    app.subscribe = [&] {
        // The key is copied into the job because the test changes `key` while the job's thread is
        // running.
        return Subscription::run(key, [&, k = key](const Sender& sender) {
            {
                std::lock_guard lock(keys_mutex);
                started_keys.push_back(k);
            }
            sender.send(++starts);
            // Stays alive until told to stop, so `stops` counts only streams that were asked to
            // end.
            while (!sender.stop_requested()) {
                std::this_thread::sleep_for(1ms);
            }
            ++stops;
        });
    };
    AppSimulator sim(app);
    Loop& loop = sim.loop();
    ASSERT_TRUE(sim.wait_until([&] { return app.seen.size() == 1; }));

    // Updates with the same key keep the stream.
    loop.queue(100);
    loop.queue(101);
    sim.settle();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 0);

    // Changing the variable alone tells the loop nothing; the message queued next causes the
    // update after which the subscription is asked for again.
    key = "b";
    loop.queue(102);
    sim.settle();
    // The old stream notices the stop only after its sleep and the new one starts on its own, so
    // both counts are awaited together. A job records its key before raising `starts`, so "b" is
    // in the list by then.
    ASSERT_TRUE(sim.wait_until([&] { return starts == 2 && stops == 1; }));
    {
        std::lock_guard lock(keys_mutex);
        EXPECT_EQ(started_keys, (std::vector<std::string>{"a", "b"}));
    }
    EXPECT_EQ(loop.running_subscriptions(), std::vector<std::string>{"stream/b"});
}

TEST(Subscriptions, DestroyingTheLoopStopsStreamsAndDropsLateMessages) {
    // Declared outside the block because the job writes it after the simulator and the application
    // are gone.
    std::atomic<bool> stopped{false};
    {
        Collector app;
        app.subscribe = [&] {
            return Subscription::run("forever", [&](const Sender& sender) {
                while (!sender.stop_requested()) {
                    sender.send(1);
                    std::this_thread::sleep_for(1ms);
                }
                sender.send(2);  // after the loop is gone: dropped
                stopped = true;
            });
        };
        AppSimulator sim(app);
        ASSERT_TRUE(sim.wait_until([&] { return !app.seen.empty(); }));
    }
    // Gives up after 500 waits of 2 ms, about a second, so a stream that never stops fails the
    // test and does not hang it.
    for (int i = 0; i < 500 && !stopped; ++i) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(stopped);
}

TEST(ThreadPool, RunsEveryJobFromManyThreadsAndSurvivesAThrowingJob) {
    // Declared before the pool, so it is destroyed after it.
    std::atomic<int> ran{0};
    ThreadPool pool(3);
    std::vector<std::thread> submitters;
    for (int t = 0; t < 4; ++t) {
        submitters.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                pool.spawn([&] { ++ran; });
            }
        });
    }
    for (auto& s : submitters) {
        s.join();
    }
    // As many throwing jobs as the pool has threads: if each throw cost a thread, none would be
    // left to run the job that releases the latch.
    for (int i = 0; i < 3; ++i) {
        pool.spawn([] { throw std::runtime_error("a throwing job loses only itself"); });
    }
    std::latch after(1);
    pool.spawn([&] { after.count_down(); });
    after.wait();
    // The last job finishing does not mean the earlier ones have, as three threads work side by
    // side; the 4 × 250 increments are awaited separately.
    while (ran < 1000) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(ran, 1000);
}

}  // namespace
}  // namespace qm::ui
