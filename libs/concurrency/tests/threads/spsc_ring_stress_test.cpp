/*
 * Runs a producer thread against the test thread as consumer, on rings far smaller than the number
 * of values sent, so that a side finding the ring full or empty yields and tries again. The values
 * are consecutive integers, so a lost, repeated or reordered one fails a comparison.
 */
#include <array>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/concurrency/spsc_ring.hpp>

namespace {

constexpr std::uint32_t kCount = 200'000;

TEST(SpscRingStress, EveryValueArrivesOnceAndInOrder) {
    qm::SpscRing<std::unique_ptr<std::uint32_t>> ring(17);
    std::thread producer([&] {
        for (std::uint32_t i = 0; i < kCount; ++i) {
            auto value = std::make_unique<std::uint32_t>(i);
            // A refused push leaves the pointer in `value`, which is what lets the loop move from
            // it again.
            while (!ring.try_push(std::move(value))) {
                std::this_thread::yield();
            }
        }
    });
    std::uint32_t expected = 0;
    std::unique_ptr<std::uint32_t> out;
    while (expected < kCount) {
        if (ring.try_pop(out)) {
            ASSERT_EQ(*out, expected);
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(ring.readable(), 0u);
}

TEST(SpscRingStress, BlocksOfUnevenSizesArriveIntact) {
    qm::SpscRing<std::uint32_t> ring(1000);
    std::thread producer([&] {
        std::array<std::uint32_t, 97> block{};
        std::uint32_t next = 0;
        std::size_t size = 1;
        while (next < kCount) {
            // Sizes run 2, 3 and so on to 97, then 1 again; the minimum below trims the last block
            // so that it ends at kCount.
            size = size % block.size() + 1;
            const std::size_t n = std::min<std::size_t>(size, kCount - next);
            for (std::size_t i = 0; i < n; ++i) {
                block[i] = next + static_cast<std::uint32_t>(i);
            }
            while (!ring.write_all(std::span(block).first(n))) {
                std::this_thread::yield();
            }
            next += static_cast<std::uint32_t>(n);
        }
    });
    std::array<std::uint32_t, 64> block{};
    std::uint32_t expected = 0;
    std::size_t size = 7;
    while (expected < kCount) {
        // The reader's sizes cycle up to 64 and the writer's up to 97, so reads regularly begin
        // and end inside written blocks. After a failed read nothing was taken, and the next try
        // uses the next size.
        size = size % block.size() + 1;
        const std::size_t n = std::min<std::size_t>(size, kCount - expected);
        if (!ring.read_all(std::span(block).first(n))) {
            std::this_thread::yield();
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(block[i], expected++);
        }
    }
    producer.join();
}

}  // namespace
