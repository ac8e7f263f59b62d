// The two ends of a bridge on two threads, as on two device callbacks: the ring and the
// producer's published clock are exchanged without locks.
#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "clock_bridge.hpp"
#include "stream_clock.hpp"

namespace qm::audio {
namespace {

TEST(ClockBridgeThreads, EndsOnTwoThreadsCarryOnlyPushedSamples) {
    for (const bool same_device : {true, false}) {
        auto status = std::make_shared<engine::EngineStatus>();
        auto made = ClockBridge::create(BridgeTuning{}, BridgeKind::Input,
                                        {48000, 480, 48000, 480, same_device}, status);
        ASSERT_TRUE(made.has_value());
        BridgeProducer producer = std::move(made->first);
        BridgeConsumer consumer = std::move(made->second);
        constexpr int kBlocks = 3000;
        std::atomic<bool> done{false};

        // Every pushed sample is 1; through the resampler it stays close to 1, and silence,
        // fades and overflow restarts stay within [0, 1].
        std::thread mic([&] {
            std::vector<float> block(480, 1.0f);
            for (int i = 0; i < kBlocks; ++i) {
                producer.push(block, stream_clock_ns());
                if (i % 8 == 0) {
                    std::this_thread::yield();
                }
            }
            done.store(true);
        });
        float lowest = 0.0f, highest = 0.0f;
        bool finite = true;
        std::vector<float> out(480);
        while (!done.load()) {
            consumer.pull(out, stream_clock_ns());
            for (float s : out) {
                finite = finite && std::isfinite(s);
                lowest = std::min(lowest, s);
                highest = std::max(highest, s);
            }
            std::this_thread::yield();
        }
        mic.join();
        EXPECT_TRUE(finite);
        EXPECT_GE(lowest, -0.01f);
        EXPECT_LE(highest, 1.01f);
    }
}

}  // namespace
}  // namespace qm::audio
