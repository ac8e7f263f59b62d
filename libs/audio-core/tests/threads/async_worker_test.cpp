// The host with its "qm-async-node" worker. Checks of exact output pace the test so that the
// worker has done every hop its input allows before each block (catch_up), which makes them
// independent of machine speed; everything that waits has a generous deadline.

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-core/async_processor.hpp>
#include <quillmarsh/audio-core/fixed_ratio_resampler.hpp>
#include <quillmarsh/concurrency/thread.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>

#include "fake_frame_processor.hpp"

namespace {

using namespace qm::audio;
using namespace std::chrono_literals;
using qm::audio::testing::FakeFrameProcessor;
using qm::audio::testing::Probe;
using State = AsyncProcessor::RunState;

constexpr AsyncSettings kBaby{1, 10.0f, 65.0f, 2000, 3, 5000, 0};
// 160 model samples are a whole number of samples at 44.1 kHz as well (147).
constexpr FrameSpec kSpec{48000, 240, 160, 1};
constexpr std::size_t kBlock = 128;
constexpr auto kDeadline = 20s;

class WorkerHost {
  public:
    explicit WorkerHost(AsyncSettings settings = kBaby, FrameSpec spec = kSpec)
        : probe(std::make_shared<Probe>()),
          spec_(spec),
          host(std::make_unique<FakeFrameProcessor>(spec, probe), settings) {}

    ~WorkerHost() { probe->stalled = false; }  // never leave the worker blocked in a hop

    std::expected<void, AudioCoreError> prepare(std::uint32_t rate = 48000) {
        rate_ = rate;
        return host.prepare(ProcessConfig{kBlock, static_cast<float>(rate), 256});
    }

    void activate() {
        host.set_active(true);
        restarted();
    }

    // The host counts its input afresh after an activation or a reset.
    void restarted() {
        fed_ = 0;
        hops_at_start_ = probe->hops.load();
    }

    // One block through the host, in place; `input` keeps the whole input stream for the dry
    // reference.
    void process_in_place(std::span<float> block) {
        input.insert(input.end(), block.begin(), block.end());
        host.process(ProcessContext{input.size() - block.size(), block.size(), float(rate_)},
                     block);
        fed_ += block.size();
    }

    std::vector<float> process(std::vector<float> block) {
        process_in_place(block);
        return block;
    }

    // Waits until the worker has started every hop that the input fed since activation allows;
    // the hops before are then delivered. Empty process calls let the host prime the worker.
    void catch_up() {
        const std::uint64_t allowed = fed_ * spec_.sample_rate / (std::uint64_t{rate_} * spec_.hop);
        const auto until = std::chrono::steady_clock::now() + kDeadline;
        while (static_cast<std::uint64_t>(probe->hops.load() - hops_at_start_) < allowed) {
            host.process(ProcessContext{input.size(), 0, float(rate_)}, {});
            std::this_thread::sleep_for(50us);
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the worker never caught up";
        }
    }

    // Feeds `seconds` of a test tone, caught up before every block; returns the output.
    std::vector<float> run_caught_up(double seconds) {
        std::vector<float> out;
        const auto blocks = static_cast<std::size_t>(seconds * rate_ / kBlock);
        for (std::size_t b = 0; b < blocks; ++b) {
            catch_up();
            const auto o = process(tone(kBlock));
            out.insert(out.end(), o.begin(), o.end());
        }
        return out;
    }

    // Feeds blocks paced roughly like a device until `done` holds.
    void run_until(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + kDeadline;
        while (!done()) {
            process(tone(kBlock));
            std::this_thread::sleep_for(1ms);
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "state never reached";
        }
    }

    // Two tones, continuing the input stream.
    std::vector<float> tone(std::size_t length) const {
        std::vector<float> out(length);
        for (std::size_t i = 0; i < length; ++i) {
            const double t = static_cast<double>(input.size() + i) / rate_;
            out[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 150 * t) +
                                        0.2 * std::sin(2 * std::numbers::pi * 410 * t));
        }
        return out;
    }

    // The dry input at stream position t, delayed by the host's latency.
    float dry(std::size_t t) const {
        const std::size_t latency = host.latency();
        return t >= latency ? input[t - latency] : 0.0f;
    }

    std::shared_ptr<AsyncStatus> status() const { return host.shared_status(); }

    // Holds the worker inside its next hop, with that hop's input already taken.
    void hold_in_next_hop() {
        probe->stalled = true;
        const std::int64_t entered = probe->entered.load();
        run_until([&] { return probe->entered.load() > entered; });
    }

    struct Fit {
        std::size_t delay = 0;
        double squared_error = INFINITY;
    };
    // The delay within [low, high] of the inverted input that best explains out[skip..], where
    // out[i] was the output at stream position start + i.
    Fit best_wet_delay(const std::vector<float>& out, std::size_t start, std::size_t skip,
                       std::size_t low, std::size_t high) const {
        Fit best;
        for (std::size_t delay = low; delay <= high; ++delay) {
            double error = 0.0;
            for (std::size_t i = skip; i < out.size(); ++i) {
                const double e = out[i] + input[start + i - delay];
                error += e * e;
            }
            if (error < best.squared_error) {
                best = {delay, error};
            }
        }
        return best;
    }

    std::shared_ptr<Probe> probe;

  private:
    FrameSpec spec_;
    std::uint32_t rate_ = 48000;
    std::uint64_t fed_ = 0;
    std::int64_t hops_at_start_ = 0;

  public:
    AsyncProcessor host;
    std::vector<float> input;
};

TEST(AsyncWorker, WetLinesUpSampleForSampleAt48k) {
    WorkerHost w;
    ASSERT_TRUE(w.prepare(48000));
    EXPECT_EQ(w.host.latency(), 240u + 160u + 256u + 240u);
    w.activate();
    const auto out = w.run_caught_up(0.5);
    ASSERT_EQ(w.host.run_state(), State::Running);
    const std::size_t latency = w.host.latency();
    for (std::size_t t = 0; t < latency; ++t) {
        ASSERT_EQ(out[t], 0.0f) << t;  // the delayed dry of a line that started silent
    }
    for (std::size_t t = latency + 480; t < out.size(); ++t) {
        ASSERT_EQ(out[t], -w.dry(t)) << "sample " << t;
    }
    EXPECT_EQ(w.status()->missing_samples.load(), 0u);
    EXPECT_EQ(w.status()->median_f0_hz(), 150.0f);
    EXPECT_EQ(w.status()->state.load(), AsyncStatus::kNormal);
}

TEST(AsyncWorker, WetLinesUpThroughTheResamplersAt44k1) {
    WorkerHost w;
    ASSERT_TRUE(w.prepare(44100));
    w.activate();
    const auto out = w.run_caught_up(0.6);
    ASSERT_EQ(w.host.run_state(), State::Running);
    EXPECT_EQ(w.status()->missing_samples.load(), 0u);

    // The best-matching delay of the wet signal: the ceilings of the latency formula may put
    // it up to a sample before the reported latency, never after.
    const std::size_t latency = w.host.latency();
    const std::size_t from = latency + 2000;
    const auto best = w.best_wet_delay(out, 0, from, latency - 20, latency + 20);
    EXPECT_TRUE(best.delay == latency || best.delay + 1 == latency)
        << best.delay << " vs " << latency;
    const double rms = std::sqrt(best.squared_error / static_cast<double>(out.size() - from));
    EXPECT_LT(rms, 5e-3);
}

TEST(AsyncWorker, LatencyCountsTheResamplerDelaysAt44k1) {
    WorkerHost w(kBaby, FrameSpec{48000, 240, 1685, 1});
    ASSERT_TRUE(w.prepare(44100));
    using Fixed = FixedRatioResampler::Fixed;
    const auto to_model = FixedRatioResampler::create(44100, 48000, 240, Fixed::Output);
    const auto to_device = FixedRatioResampler::create(48000, 44100, 240, Fixed::Input);
    ASSERT_TRUE(to_model && to_device);
    // H = ceil(240 × 44100 / 48000), P = ceil(1685 × 44100 / 48000), then the resamplers.
    const std::uint32_t resampling =
        (to_model->output_delay() * 44100 + 47999) / 48000 + to_device->output_delay();
    EXPECT_EQ(w.host.latency(), 221u + 1549u + resampling + 256u + 221u);
    EXPECT_LT(w.host.latency() * 1000.0 / 44100, 65.0);
}

TEST(AsyncWorker, StalledWorkerGlidesToDryAndBack) {
    WorkerHost w({1, 10.0f, 65.0f, 2000, 1000, 5000, 0});  // lag detection out of the way
    ASSERT_TRUE(w.prepare());
    w.activate();
    w.run_caught_up(0.25);
    ASSERT_EQ(w.host.run_state(), State::Running);

    w.probe->stalled = true;
    const std::size_t start = w.input.size();
    std::vector<float> out;
    for (int b = 0; b < 30; ++b) {
        const auto o = w.process(w.tone(kBlock));
        out.insert(out.end(), o.begin(), o.end());
    }
    EXPECT_EQ(w.host.run_state(), State::Recovering);
    EXPECT_EQ(w.status()->state.load(), AsyncStatus::kStarting);
    EXPECT_GT(w.status()->missing_samples.load(), 0u);
    std::size_t first_miss = 0;
    while (first_miss < out.size() && out[first_miss] == -w.dry(start + first_miss)) {
        ++first_miss;
    }
    ASSERT_LT(first_miss + 480, out.size());
    for (std::size_t i = first_miss + 480; i < out.size(); ++i) {
        ASSERT_EQ(out[i], w.dry(start + i)) << i;
    }

    w.probe->stalled = false;
    w.run_until([&] { return w.host.run_state() == State::Running; });
    // Wet again, still in line with the dry signal.
    const auto o = w.run_caught_up(0.05);
    for (std::size_t i = 0; i < o.size(); ++i) {
        const std::size_t t = w.input.size() - o.size() + i;
        ASSERT_EQ(o[i], -w.dry(t)) << i;
    }
}

// A worker held up inside a hop has that hop's input in hand, so once it resumes it can owe the
// output ring a full ring of samples plus that hop: the chunk that does not fit is lost. The
// wet signal must still come back in line with the dry one afterwards.
TEST(AsyncWorker, OutputRingOverflowIsCountedAndTheWetComesBackInLine) {
    WorkerHost w({1, 10.0f, 65.0f, 2000, 1000, 5000, 0});  // lag detection out of the way
    ASSERT_TRUE(w.prepare());
    w.activate();
    w.run_caught_up(0.25);
    ASSERT_EQ(w.host.run_state(), State::Running);

    w.hold_in_next_hop();
    // Fill the input ring (8192 samples at this latency) to the brim without losing any input:
    // it holds what was fed less what the worker took, one hop per hop begun.
    const auto waiting = [&] {
        return w.input.size() - 240 * std::size_t(w.probe->entered.load());
    };
    while (waiting() + kBlock <= 8192) {
        w.process(w.tone(kBlock));
    }
    if (waiting() < 8192) {
        w.process(w.tone(8192 - waiting()));
    }
    ASSERT_EQ(w.status()->input_overflow.load(), 0u);
    const std::int64_t hops = w.probe->hops.load();
    w.probe->stalled = false;
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (w.probe->hops.load() < hops + 8192 / 240) {
        std::this_thread::sleep_for(1ms);
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the worker never resumed";
    }
    std::this_thread::sleep_for(20ms);
    EXPECT_GT(w.status()->output_overflow.load(), 0u);

    // The host starts the worker over and fades back into a wet signal in line with the dry:
    // the delay that best explains the output is the reported latency, not a hop less.
    w.run_until([&] { return w.host.run_state() == State::Running; });
    std::vector<float> out;
    const std::size_t start = w.input.size();
    for (int b = 0; b < 100; ++b) {
        const auto o = w.process(w.tone(kBlock));
        out.insert(out.end(), o.begin(), o.end());
        std::this_thread::sleep_for(500us);
    }
    const std::size_t latency = w.host.latency();
    EXPECT_EQ(w.best_wet_delay(out, start, 0, latency - 300, latency + 300).delay, latency);
}

// The rings hold four latencies of samples once that is more than their 8192 minimum.
TEST(AsyncWorker, RingsHoldFourLatenciesForALongLatency) {
    // 240 + 3000 + 256 + 240 = 3736 samples of latency, so rings of 14944.
    WorkerHost w({1, 10.0f, 100.0f, 2000, 1000, 5000, 0}, FrameSpec{48000, 240, 3000, 1});
    ASSERT_TRUE(w.prepare());
    ASSERT_EQ(w.host.latency(), 3736u);
    w.activate();
    w.run_caught_up(0.25);
    ASSERT_EQ(w.host.run_state(), State::Running);

    w.hold_in_next_hop();
    std::size_t accepted = 0;
    while (w.status()->input_overflow.load() == 0 && accepted < 40000) {
        w.process(w.tone(kBlock));
        accepted += kBlock;
    }
    w.probe->stalled = false;
    accepted -= kBlock;  // the block that did not fit
    // What waited in the ring when the worker stopped is below one hop and a block.
    EXPECT_GT(accepted + 240 + kBlock, 4u * 3736u);
    EXPECT_LE(accepted, 4u * 3736u);
}

// The worker's 99th percentile of hop times and its over-budget flag reach the shared status.
TEST(AsyncWorker, HopTimesReachTheStatus) {
    WorkerHost w({1, 10.0f, 65.0f, 2000, 1000, 5000, 0});
    ASSERT_TRUE(w.prepare());
    w.activate();
    w.run_caught_up(0.1);
    // The worker stores the figure and then the flag, so a read between the two stores may
    // disagree for a moment: wait for a settled pair. The budget is 80 % of a 5 ms hop.
    const auto agrees = [&] {
        return w.status()->over_budget.load() == (w.status()->frame_time_p99_us.load() > 4000u);
    };
    const auto wait_for_agreement = [&] {
        const auto until = std::chrono::steady_clock::now() + kDeadline;
        while (!agrees()) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the flag never matched";
            std::this_thread::sleep_for(1ms);
        }
    };
    // How long the quick hops take depends on the machine's load, so only the flag's agreement
    // with the figure is checked here.
    wait_for_agreement();

    // Hops of at least 5 ms: once they reach the percentile, the flag is up.
    w.probe->hop_delay_us = 5000;
    w.run_until([&] { return w.status()->frame_time_p99_us.load() >= 5000u; });
    wait_for_agreement();
    EXPECT_TRUE(w.status()->over_budget.load());
    w.probe->hop_delay_us = 0;
}

TEST(AsyncWorker, RepeatedMissesMakeTheHostLagThenRestart) {
    WorkerHost w({1, 10.0f, 65.0f, 2000, 3, 200, 0});
    ASSERT_TRUE(w.prepare());
    w.activate();
    w.run_caught_up(0.25);
    ASSERT_EQ(w.host.run_state(), State::Running);
    const int resets = w.probe->resets.load();

    w.probe->stalled = true;
    for (int b = 0; b < 30; ++b) {  // about 13 hops missed
        w.process(w.tone(kBlock));
    }
    w.probe->stalled = false;
    w.run_until([&] { return w.host.run_state() == State::Lagging; });
    EXPECT_EQ(w.status()->state.load(), AsyncStatus::kLagging);
    // After the hold the worker is restarted (a fresh generation resets the processor) and
    // the wet signal comes back.
    w.run_until([&] { return w.host.run_state() == State::Running; });
    EXPECT_GT(w.probe->resets.load(), resets);
}

TEST(AsyncWorker, RecoverableHopIsMarkedMissingAndWetReturns) {
    using Fixed = FixedRatioResampler::Fixed;
    const auto to_device = FixedRatioResampler::create(48000, 44100, 240, Fixed::Input);
    ASSERT_TRUE(to_device);
    struct Case {
        std::uint32_t rate;
        std::uint64_t missing;
    };
    // At 44.1 kHz hop 20 comes out as 220 samples, and the filter smears the silenced hop over
    // about twice its delay after it.
    for (const Case c : {Case{48000, 240}, Case{44100, 220 + 2 * to_device->output_delay() + 2}}) {
        SCOPED_TRACE(c.rate);
        WorkerHost w;
        w.probe->recoverable_at = 20;
        ASSERT_TRUE(w.prepare(c.rate));
        w.activate();
        w.run_caught_up(0.4);
        EXPECT_EQ(w.status()->missing_samples.load(), c.missing);
        EXPECT_EQ(w.host.run_state(), State::Running);
    }
}

TEST(AsyncWorker, FullInputRingRestartsTheWorker) {
    WorkerHost w({1, 10.0f, 65.0f, 2000, 1000, 5000, 0});
    ASSERT_TRUE(w.prepare());
    w.activate();
    w.run_caught_up(0.1);
    const int resets = w.probe->resets.load();
    w.probe->stalled = true;
    for (int b = 0; b < 100; ++b) {  // 12800 samples into a ring of 8192
        w.process(w.tone(kBlock));
    }
    EXPECT_GT(w.status()->input_overflow.load(), 0u);
    w.probe->stalled = false;
    w.run_until([&] { return w.host.run_state() == State::Running; });
    EXPECT_GT(w.probe->resets.load(), resets);
}

TEST(AsyncWorker, FailuresOfTheProcessor) {
    struct Case {
        const char* name;
        bool throws;  // an exception poisons; a fatal error does not
    };
    for (const Case c : {Case{"exception", true}, Case{"fatal error", false}}) {
        SCOPED_TRACE(c.name);
        WorkerHost w;
        (c.throws ? w.probe->throw_at : w.probe->fatal_at) = 0;
        ASSERT_TRUE(w.prepare());
        w.activate();
        w.run_until([&] { return w.host.run_state() == State::Failed; });
        EXPECT_EQ(w.status()->state.load(), AsyncStatus::kFailed);
        EXPECT_EQ(w.probe->hops.load(), 1);
        for (int b = 0; b < 4; ++b) {  // past the fade
            w.process(w.tone(kBlock));
        }
        const auto out = w.process(w.tone(kBlock));
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], w.dry(w.input.size() - kBlock + i)) << i;
        }

        const int warm_ups = w.probe->warm_ups.load();
        w.probe->throw_at = w.probe->fatal_at = -1;
        ASSERT_TRUE(w.prepare());
        if (c.throws) {
            EXPECT_EQ(w.host.run_state(), State::Failed);
            EXPECT_EQ(w.probe->warm_ups.load(), warm_ups);
        } else {
            EXPECT_EQ(w.host.run_state(), State::Inactive);
            EXPECT_EQ(w.probe->warm_ups.load(), warm_ups + 1);
        }
    }
}

TEST(AsyncWorker, RefusedThreadFailsPrepareAndLosesTheProcessor) {
    WorkerHost w;
    qm::fail_next_thread_starts_for_testing(1);
    const auto prepared = w.prepare();
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().message(),
              "resource unavailable: worker thread: refused for testing");
    EXPECT_EQ(w.host.run_state(), State::Failed);
    EXPECT_EQ(w.status()->state.load(), AsyncStatus::kFailed);
    ASSERT_TRUE(w.prepare());  // nothing left to run: a host that plays the dry signal
    EXPECT_EQ(w.host.run_state(), State::Failed);
}

TEST(AsyncWorker, ParametersReachTheProcessorOnTheWorker) {
    WorkerHost w;
    ASSERT_TRUE(w.prepare());
    w.host.set_param(1, 0.25f);
    w.host.set_param(3, 0.75f);
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (w.probe->params.load() < 2) {
        std::this_thread::sleep_for(1ms);
        ASSERT_LT(std::chrono::steady_clock::now(), until);
    }
    EXPECT_EQ(w.probe->last_index.load(), 3);
    EXPECT_EQ(w.probe->last_value.load(), 0.75f);
}

TEST(AsyncWorker, AudioThreadOperationsDoNotAllocate) {
    for (const std::uint32_t rate : {48000u, 44100u}) {
        SCOPED_TRACE(rate);
        WorkerHost w;
        ASSERT_TRUE(w.prepare(rate));
        w.input.reserve(rate);
        std::array<float, kBlock> block{};
        const auto drive = [&](int blocks, bool caught_up) {
            for (int b = 0; b < blocks; ++b) {
                if (caught_up) {
                    w.catch_up();
                }
                block.fill(0.25f);
                w.process_in_place(block);
            }
        };
        qm::testing::AllocationScope scope;
        w.activate();
        drive(60, true);  // priming, fading in, running
        EXPECT_EQ(w.host.run_state(), State::Running);
        w.host.set_param(0, 1.0f);
        w.host.reset();
        w.restarted();
        drive(30, true);
        w.host.set_active(false);
        drive(10, false);
        EXPECT_EQ(scope.counts().allocations, 0u);
        EXPECT_EQ(scope.counts().frees, 0u);
    }
}

TEST(AsyncWorker, WorkerHopsDoNotAllocate) {
    for (const std::uint32_t rate : {48000u, 44100u}) {
        SCOPED_TRACE(rate);
        WorkerHost w;
        ASSERT_TRUE(w.prepare(rate));
        w.input.reserve(2 * rate);
        w.activate();
        w.run_caught_up(0.2);
        ASSERT_EQ(w.host.run_state(), State::Running);

        qm::testing::ThreadAllocationWatch watch("qm-async-node");
        w.host.set_param(0, 1.0f);
        w.run_caught_up(0.3);
        w.host.reset();  // a new generation: the worker resets its processor and resamplers
        w.restarted();
        w.run_caught_up(0.3);
        EXPECT_GT(w.probe->params.load(), 0);
        EXPECT_EQ(watch.counts().allocations, 0u);
        EXPECT_EQ(watch.counts().frees, 0u);
    }
}

}  // namespace
