/*
 * Checks thread starts through the public calls: join returns the body's result or its exception,
 * long names are cut, and a refused start is an error value. The last test requests realtime
 * scheduling and compares the thread's policy before, during and after. Each handle is checked
 * before it is joined, since a failed start leaves nothing to join.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <quillmarsh/concurrency/realtime_priority.hpp>
#include <quillmarsh/concurrency/thread.hpp>

namespace {

TEST(Thread, ReturnsTheBodysResultAndCarriesMoveOnlyState) {
    auto owned = std::make_unique<int>(20);
    // The captured unique_ptr makes this lambda move-only, so the test would not compile if
    // starting a thread copied its body.
    auto handle = qm::spawn_thread("adder", [owned = std::move(owned)] { return *owned + 1; });
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->join(), 21);
}

TEST(Thread, NamesAreCutToFifteenBytesAtACharacterBoundary) {
    struct Case {
        std::string name;
        std::string kept;
    };
    // The first name has 12 bytes and stays whole, the second has 20 and loses five, and the third
    // keeps only 14 because its fifteenth byte begins a two-byte character.
    const Case cases[] = {
        {"lane-builder", "lane-builder"},
        {"qm-async-node-worker", "qm-async-node-w"},
        {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},  // the two-byte é would straddle byte 15
    };
    for (const auto& c : cases) {
        auto handle = qm::spawn_thread(c.name, [] { return qm::current_thread_name(); });
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle->join(), c.kept);
    }
}

TEST(Thread, AnExceptionOfTheBodyIsCaughtAndReported) {
    // The lambda has no return statement, so its type must be written out for the thread to have
    // an int result.
    auto handle = qm::spawn_thread("thrower", []() -> int { throw std::runtime_error("boom"); });
    ASSERT_TRUE(handle);
    auto outcome = handle->join();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().what, "boom");

    // An int is not a std::exception, so there is no message to carry and the fixed text is
    // reported.
    auto odd = qm::spawn_thread("odd-thrower", [] { throw 7; });
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->join().error().what, "unknown exception");
}

TEST(Thread, AStartThatFailsIsAnError) {
    // The counter is shared by the whole process; the refused start below uses it up, so later
    // starts are not affected.
    qm::fail_next_thread_starts_for_testing(1);
    auto refused = qm::spawn_thread("engine-gc", [] {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().name, "engine-gc");
    EXPECT_TRUE(qm::spawn_thread("engine-gc", [] {}));  // only the one start was refused
}

TEST(RealtimePriority, UndoRestoresThePreviousScheduling) {
    // Runs in a thread of its own, so the scheduling change does not touch the thread running the
    // tests.
    auto handle = qm::spawn_thread("rt-probe", [] {
        int policy_before = 0;
        sched_param before{};
        pthread_getschedparam(pthread_self(), &policy_before, &before);
        bool granted = false;
        {
            // The system may refuse the request, so both outcomes are accepted. The inner block
            // ends the guard's life before the scheduling is read again.
            auto guard = qm::RealtimePriority::request(256, 48000);
            granted = guard.active();
            int policy = 0;
            sched_param now{};
            pthread_getschedparam(pthread_self(), &policy, &now);
            if (granted) {
                EXPECT_EQ(policy, SCHED_FIFO);
            } else {
                EXPECT_EQ(policy, policy_before);  // a refusal changes nothing
            }
        }
        int policy_after = 0;
        sched_param after{};
        pthread_getschedparam(pthread_self(), &policy_after, &after);
        EXPECT_EQ(policy_after, policy_before);
        EXPECT_EQ(after.sched_priority, before.sched_priority);
        return granted;
    });
    ASSERT_TRUE(handle);
    // Asks only whether the body finished without an exception; a refused priority also passes.
    EXPECT_TRUE(handle->join().has_value());
}

}  // namespace
