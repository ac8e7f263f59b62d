#pragma once

// Drives a clock bridge with two simulated device clocks, as fast as the machine allows: the
// producer's clock runs `producer_ppm` fast against its nominal rate, the consumer's
// `consumer_ppm`; each callback's timestamp carries a little deterministic jitter. An end may
// gather its callbacks into bursts, as a sound server that asks for audio in large blocks does:
// `burst` callbacks `burst_gap_ns` apart, once every `burst` periods. An end may also come late
// now and then, as a thread the scheduler held back does: every `late_every`-th callback
// `late_ns` late, and the callbacks after it as soon as they are due.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include <quillmarsh/audio-engine/engine_status.hpp>

#include "clock_bridge.hpp"

namespace qm::audio::simulation {

// Both ends of one bridge, for tests that drive them by hand.
struct BridgePair {
    std::shared_ptr<engine::EngineStatus> status;
    std::optional<BridgeProducer> producer;
    std::optional<BridgeConsumer> consumer;
    explicit BridgePair(BridgeEnds ends, BridgeKind kind = BridgeKind::Input,
                        std::shared_ptr<engine::EngineStatus> shared_status =
                            std::make_shared<engine::EngineStatus>(),
                        const BridgeTuning& tuning = BridgeTuning{})
        : status(std::move(shared_status)) {
        auto made = ClockBridge::create(tuning, kind, ends, status);
        producer.emplace(std::move(made->first));
        consumer.emplace(std::move(made->second));
    }
};

struct SimulatedClocks {
    BridgeEnds ends{48000, 480, 48000, 480, false};
    double producer_ppm = 0.0;
    double consumer_ppm = 0.0;
    double jitter_ns = 100'000.0;  // callbacks arrive up to this late
    std::uint32_t producer_burst = 1;
    std::uint32_t consumer_burst = 1;
    double burst_gap_ns = 20'000.0;
    std::uint32_t producer_late_every = 0;  // 0: never late
    std::uint32_t consumer_late_every = 0;
    double late_ns = 0.0;
};

// What the observer sees after every consumer callback.
struct BridgeSample {
    double seconds = 0.0;  // simulated time
    const BridgeConsumer* consumer = nullptr;
    const engine::EngineStatus* status = nullptr;
    std::span<const float> output;
};

class BridgeSimulation {
  public:
    explicit BridgeSimulation(const SimulatedClocks& clocks, BridgeKind kind = BridgeKind::Input)
        : clocks_(clocks), status_(std::make_shared<engine::EngineStatus>()) {
        auto ends = ClockBridge::create(BridgeTuning{}, kind, clocks.ends, status_);
        producer_end_.emplace(std::move(ends->first));
        consumer_end_.emplace(std::move(ends->second));
        in_.resize(clocks.ends.producer_period);
        out_.resize(clocks.ends.consumer_period);
        producer_.schedule(clocks.ends.producer_rate, clocks.ends.producer_period,
                           clocks.producer_ppm, clocks.producer_burst, clocks.burst_gap_ns);
        consumer_.schedule(clocks.ends.consumer_rate, clocks.ends.consumer_period,
                           clocks.consumer_ppm, clocks.consumer_burst, clocks.burst_gap_ns);
        producer_.late(clocks.producer_late_every, clocks.late_ns);
        consumer_.late(clocks.consumer_late_every, clocks.late_ns);
        producer_.start_ns = 1e6;  // the microphone starts 1 ms after the output
    }

    // Runs until `seconds` of simulated time; the observer sees every consumer callback and may
    // stop the run by returning false.
    void run(double seconds, const std::function<bool(const BridgeSample&)>& observe = {}) {
        const double end_ns = seconds * 1e9;
        while (std::min(producer_.next(), consumer_.next()) < end_ns) {
            if (producer_.next() <= consumer_.next()) {
                for (float& s : in_) {
                    s = static_cast<float>(0.5 * std::sin(phase_));
                    phase_ += 2 * std::numbers::pi * 440.0 / clocks_.ends.producer_rate;
                }
                phase_ = std::fmod(phase_, 2 * std::numbers::pi);
                producer_end_->push(in_, timestamp(producer_.next()));
                producer_.advance();
            } else {
                const double now = consumer_.next();
                consumer_end_->pull(out_, timestamp(now));
                consumer_.advance();
                if (observe && !observe({now * 1e-9, &*consumer_end_, status_.get(), out_})) {
                    return;
                }
            }
        }
    }

    BridgeProducer& producer() { return *producer_end_; }
    BridgeConsumer& consumer() { return *consumer_end_; }
    engine::EngineStatus& status() { return *status_; }

  private:
    // When one end's callbacks come: bursts of `burst` callbacks `gap_ns` apart, one burst every
    // `burst` periods of its (possibly fast or slow) clock.
    struct Schedule {
        double start_ns = 0.0;  // of the current burst
        double step_ns = 0.0;   // one period
        double gap_ns = 0.0;
        std::uint32_t burst = 1;
        std::uint32_t index = 0;  // within the burst
        std::uint32_t late_every = 0;
        double late_ns = 0.0;
        std::uint64_t count = 0;  // callbacks so far
        double previous_ns = 0.0;

        void schedule(std::uint32_t rate, std::uint32_t period, double ppm, std::uint32_t n,
                      double gap) {
            step_ns = 1e9 * period / (rate * (1 + ppm * 1e-6));
            burst = std::max<std::uint32_t>(n, 1);
            gap_ns = gap;
        }
        void late(std::uint32_t every, double ns) {
            late_every = every;
            late_ns = ns;
        }
        double next() const {
            const double due = start_ns + index * gap_ns;
            const bool is_late = late_every > 0 && count % late_every == late_every - 1;
            return std::max(due + (is_late ? late_ns : 0.0), previous_ns);
        }
        void advance() {
            previous_ns = next();
            ++count;
            if (++index == burst) {
                index = 0;
                start_ns += burst * step_ns;
            }
        }
    };

    std::uint64_t timestamp(double ideal_ns) {
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 17;
        seed_ ^= seed_ << 5;
        return static_cast<std::uint64_t>(ideal_ns + clocks_.jitter_ns * (seed_ >> 8) * 0x1p-24);
    }

    SimulatedClocks clocks_;
    std::shared_ptr<engine::EngineStatus> status_;
    std::optional<BridgeProducer> producer_end_;
    std::optional<BridgeConsumer> consumer_end_;
    std::vector<float> in_, out_;
    Schedule producer_, consumer_;
    double phase_ = 0.0;
    std::uint32_t seed_ = 0x9e3779b9u;
};

}  // namespace qm::audio::simulation
