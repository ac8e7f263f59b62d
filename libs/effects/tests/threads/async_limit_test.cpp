/*
 * Four threads share one registry and each asks it 2000 times for an asynchronous probe effect,
 * dropping it again at the end of the loop pass. The effects count themselves in a shared Tally,
 * from which the threads keep the highest number seen alive. The totals are checked only after
 * every thread has joined.
 */
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/effects/effect_registry.hpp>

#include "test_factories.hpp"

namespace qm::effects::test_factories {
namespace {

// Threads create and destroy asynchronous effects as fast as they can; the limit holds at every
// moment and every slot comes back.
TEST(EffectRegistryThreads, ConcurrentCreationsNeverPassTheAsyncLimit) {
    EffectRegistry registry;
    auto tally = std::make_shared<Tally>();
    registry.register_factory(
        std::make_unique<ProbeFactory>(ProbeFactoryOptions{.id = "baby", .async = true}, tally));
    std::atomic<int> most_alive{0};
    std::atomic<int> refused{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto created = registry.create("baby", JsonValue(), {});
                if (!created) {
                    ++refused;
                    continue;
                }
                int seen = tally->alive.load();
                int most = most_alive.load();
                // A failed exchange reloads most, so the loop ends as soon as another thread has
                // stored a value at least as high.
                while (seen > most && !most_alive.compare_exchange_weak(most, seen)) {
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_LE(most_alive.load(), 2);
    EXPECT_EQ(registry.live_async(), 0u);
    EXPECT_EQ(tally->alive.load(), 0);
    // A refused request must not reach the factory, or it would be counted twice and push the sum
    // past 8000.
    EXPECT_EQ(tally->creates.load() + refused.load(), 4 * 2000);
}

}  // namespace
}  // namespace qm::effects::test_factories
