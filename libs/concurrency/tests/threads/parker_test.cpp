/*
 * Checks that a parker keeps at most one wake-up token, which an unpark leaves and a successful
 * park uses up. A timed park returns true when it got the token and false when the time ran out.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <quillmarsh/concurrency/parker.hpp>

namespace {

using namespace std::chrono_literals;

TEST(Parker, TimesOutWithoutAToken) {
    qm::Parker parker;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(parker.park_for(5ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 5ms);
}

TEST(Parker, AnUnparkBeforeTheParkIsKeptAsOneToken) {
    qm::Parker parker;
    parker.unpark();
    parker.unpark();  // tokens do not add up
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(parker.park_for(10s));
    // A stored token should end the park at once; 5 s leaves room for a slow machine yet stays
    // well below the 10 s limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(parker.park_for(1ms));  // the token was used up
}

TEST(Parker, UnparkFromAnotherThreadWakesTheParkedOne) {
    qm::Parker parker;
    std::atomic<bool> woke{false};
    std::thread sleeper([&] { woke = parker.park_for(30s); });
    // Gives the other thread time to park. If it is late, the token waits for it and the result is
    // the same.
    std::this_thread::sleep_for(10ms);
    parker.unpark();
    sleeper.join();
    EXPECT_TRUE(woke);
}

TEST(Parker, ParkUntilADeadlineUsesTheSameToken) {
    qm::Parker parker;
    const auto past = std::chrono::steady_clock::now() - 1s;
    EXPECT_FALSE(parker.park_until(past));
    parker.unpark();
    EXPECT_TRUE(parker.park_until(past));  // a waiting token wins over a passed deadline
    // The call before took the token, so this one has to run into its deadline.
    EXPECT_FALSE(parker.park_until(std::chrono::steady_clock::now() + 1ms));

    std::atomic<bool> woke{false};
    std::thread sleeper([&] { woke = parker.park_until(std::chrono::steady_clock::now() + 30s); });
    std::this_thread::sleep_for(10ms);
    parker.unpark();
    sleeper.join();
    EXPECT_TRUE(woke);
}

}  // namespace
