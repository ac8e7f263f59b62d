// What the asynchronous host itself costs, with a frame processor that only copies: at 48 kHz
// the worker runs the processor directly, at 44.1 kHz it also resamples both ways. Figures are
// fractions of real time (1.0 would be one CPU core fully busy).

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <quillmarsh/audio-core/async_processor.hpp>

namespace {

using namespace qm::audio;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlock = 128;
constexpr FrameSpec kSpec{48000, 240, 0, 1};

class PassThrough final : public FrameProcessor {
  public:
    explicit PassThrough(std::atomic<std::int64_t>& hops) : hops_(hops) {}
    FrameSpec spec() const override { return kSpec; }
    std::expected<void, FrameError> warm_up() override { return {}; }
    std::expected<void, FrameError> process_frame(std::span<const float> input,
                                                  std::span<float> output) override {
        hops_.fetch_add(1, std::memory_order_relaxed);
        std::copy(input.begin(), input.end(), output.begin());
        return {};
    }
    void reset() override {}
    void set_param(std::uint16_t, float) override {}

  private:
    std::atomic<std::int64_t>& hops_;
};

struct Bench {
    explicit Bench(std::uint32_t rate)
        : rate(rate),
          host(std::make_unique<PassThrough>(hops),
               AsyncSettings{1, 10.0f, 65.0f, 2000, 3, 5000, 0}),
          block(kBlock) {
        if (!host.prepare(ProcessConfig{kBlock, static_cast<float>(rate), 256})) {
            std::abort();
        }
        host.set_active(true);
    }

    void fill() {
        for (std::size_t i = 0; i < kBlock; ++i) {
            block[i] = 0.3f * std::sin(0.02f * static_cast<float>(fed + i));
        }
    }

    void process() {
        host.process(ProcessContext{fed, kBlock, static_cast<float>(rate)}, block);
        fed += kBlock;
        benchmark::DoNotOptimize(block.data());
    }

    // Waits (off the clock) until the worker has taken every hop the input allows.
    void catch_up() {
        const std::int64_t allowed =
            static_cast<std::int64_t>(fed * kSpec.sample_rate / (std::uint64_t{rate} * kSpec.hop));
        while (hops.load(std::memory_order_relaxed) < allowed) {
            host.process(ProcessContext{fed, 0, static_cast<float>(rate)}, {});
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }

    std::uint32_t rate;
    std::atomic<std::int64_t> hops{0};
    AsyncProcessor host;
    std::vector<float> block;
    std::uint64_t fed = 0;
};

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The audio thread's share: one process() call of a 128-frame block, with the worker kept
// caught up between calls.
void BM_AudioThreadBlock(benchmark::State& state) {
    Bench bench(static_cast<std::uint32_t>(state.range(0)));
    double total = 0.0;
    for (auto _ : state) {
        bench.catch_up();
        bench.fill();
        const auto start = Clock::now();
        bench.process();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double block_seconds = static_cast<double>(kBlock) / bench.rate;
    state.counters["rt_fraction"] = total / static_cast<double>(state.iterations()) / block_seconds;
    state.counters["missing"] = static_cast<double>(bench.host.shared_status()->missing_samples);
}
BENCHMARK(BM_AudioThreadBlock)->Arg(48000)->Arg(44100)->UseManualTime();

// Calls `block` once per 128-frame period of `rate` for about a second per iteration and reports
// the CPU time of the whole process per second of audio.
template <class F>
void paced(benchmark::State& state, std::uint32_t rate, F block) {
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(kBlock) / rate));
    const std::size_t blocks = rate / kBlock;
    double cpu = 0.0;
    double audio = 0.0;
    for (auto _ : state) {
        const double cpu_start = process_cpu_seconds();
        auto next = Clock::now();
        for (std::size_t b = 0; b < blocks; ++b) {
            block();
            next += period;
            std::this_thread::sleep_until(next);
        }
        cpu += process_cpu_seconds() - cpu_start;
        audio += static_cast<double>(blocks * kBlock) / rate;
    }
    state.counters["rt_fraction"] = cpu / audio;
}

// The whole host, worker included (its idle polling too), paced like a device.
void BM_HostRealTime(benchmark::State& state) {
    Bench bench(static_cast<std::uint32_t>(state.range(0)));
    paced(state, bench.rate, [&] {
        bench.fill();
        bench.process();
    });
    state.counters["missing"] = static_cast<double>(bench.host.shared_status()->missing_samples);
}
BENCHMARK(BM_HostRealTime)
    ->Arg(48000)
    ->Arg(44100)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The yardstick for the figure above: the pacing loop alone, without a host.
void BM_PacingAlone(benchmark::State& state) {
    std::vector<float> block(kBlock);
    std::uint64_t fed = 0;
    paced(state, 48000, [&] {
        for (std::size_t i = 0; i < kBlock; ++i) {
            block[i] = 0.3f * std::sin(0.02f * static_cast<float>(fed + i));
        }
        fed += kBlock;
        benchmark::DoNotOptimize(block.data());
    });
}
BENCHMARK(BM_PacingAlone)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
