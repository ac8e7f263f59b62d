/*
 * Times a single-producer, single-consumer ring in three ways: alternating push and pop on one
 * thread, a spinning producer thread against a spinning consumer, and whole blocks of floats
 * written and then read back. The single-threaded cases take out what they put in within the same
 * iteration, so the ring's fill does not grow as iterations add up.
 */
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include <benchmark/benchmark.h>

#include <quillmarsh/concurrency/spsc_ring.hpp>

namespace {

// One thread pushing and popping: the cost of the index bookkeeping alone.
void BM_RingPushPopSameThread(benchmark::State& state) {
    qm::SpscRing<std::uint64_t> ring(1024);
    std::uint64_t value = 0;
    for (auto _ : state) {
        ring.try_push(value++);
        std::uint64_t out = 0;
        ring.try_pop(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RingPushPopSameThread);

// A producer and a consumer thread moving 64-bit values through a ring of 1,024 entries.
void BM_RingTwoThreadThroughput(benchmark::State& state) {
    constexpr std::uint64_t kPerIteration = 1 << 16;
    for (auto _ : state) {
        qm::SpscRing<std::uint64_t> ring(1024);
        std::thread producer([&] {
            for (std::uint64_t i = 0; i < kPerIteration;) {
                // The index advances only after a successful push, so a full ring makes the
                // producer retry the same value and the consumer's count can reach 65,536.
                if (ring.try_push(i)) {
                    ++i;
                }
            }
        });
        std::uint64_t sum = 0;
        for (std::uint64_t received = 0; received < kPerIteration;) {
            std::uint64_t out = 0;
            if (ring.try_pop(out)) {
                sum += out;
                ++received;
            }
        }
        producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPerIteration);
}
// Wall-clock time is used because the producer works on its own thread, outside the main thread's
// CPU time.
BENCHMARK(BM_RingTwoThreadThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// Block writes and reads of audio-sized chunks of samples.
void BM_RingSampleBlocks(benchmark::State& state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    qm::SpscRing<float> ring(8192);
    std::array<float, 1024> buffer{};
    for (auto _ : state) {
        // The block may be at most 1,024, the buffer's length, since first() needs that many
        // elements.
        ring.write_all(std::span(buffer).first(block));
        ring.read_all(std::span(buffer).first(block));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block));
}
BENCHMARK(BM_RingSampleBlocks)->Arg(128)->Arg(256)->Arg(1024);

}  // namespace
