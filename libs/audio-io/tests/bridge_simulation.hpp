#pragma once

// Drives a clock bridge with two simulated device clocks, as fast as the machine allows: the
// producer's clock runs `producer_ppm` fast against its nominal rate, the consumer's
// `consumer_ppm`; each callback's timestamp carries a little deterministic jitter.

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

// Both ends of one bridge, built with the default tuning, for tests that drive them by hand.
struct BridgePair {
    std::shared_ptr<engine::EngineStatus> status;
    std::optional<BridgeProducer> producer;
    std::optional<BridgeConsumer> consumer;
    explicit BridgePair(BridgeEnds ends, BridgeKind kind = BridgeKind::Input,
                        std::shared_ptr<engine::EngineStatus> shared_status =
                            std::make_shared<engine::EngineStatus>())
        : status(std::move(shared_status)) {
        auto made = ClockBridge::create(BridgeTuning{}, kind, ends, status);
        producer.emplace(std::move(made->first));
        consumer.emplace(std::move(made->second));
    }
};

struct SimulatedClocks {
    BridgeEnds ends{48000, 480, 48000, 480, false};
    double producer_ppm = 0.0;
    double consumer_ppm = 0.0;
    double jitter_ns = 100'000.0;  // callbacks arrive up to this late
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
        producer_.emplace(std::move(ends->first));
        consumer_.emplace(std::move(ends->second));
        in_.resize(clocks.ends.producer_period);
        out_.resize(clocks.ends.consumer_period);
        producer_step_ns_ = 1e9 * clocks.ends.producer_period /
                            (clocks.ends.producer_rate * (1 + clocks.producer_ppm * 1e-6));
        consumer_step_ns_ = 1e9 * clocks.ends.consumer_period /
                            (clocks.ends.consumer_rate * (1 + clocks.consumer_ppm * 1e-6));
        next_producer_ns_ = 1e6;  // the microphone starts 1 ms after the output
    }

    // Runs until `seconds` of simulated time; the observer sees every consumer callback and may
    // stop the run by returning false.
    void run(double seconds, const std::function<bool(const BridgeSample&)>& observe = {}) {
        const double end_ns = seconds * 1e9;
        while (std::min(next_producer_ns_, next_consumer_ns_) < end_ns) {
            if (next_producer_ns_ <= next_consumer_ns_) {
                for (float& s : in_) {
                    s = static_cast<float>(0.5 * std::sin(phase_));
                    phase_ += 2 * std::numbers::pi * 440.0 / clocks_.ends.producer_rate;
                }
                phase_ = std::fmod(phase_, 2 * std::numbers::pi);
                producer_->push(in_, timestamp(next_producer_ns_));
                next_producer_ns_ += producer_step_ns_;
            } else {
                consumer_->pull(out_, timestamp(next_consumer_ns_));
                const double now = next_consumer_ns_;
                next_consumer_ns_ += consumer_step_ns_;
                if (observe && !observe({now * 1e-9, &*consumer_, status_.get(), out_})) {
                    return;
                }
            }
        }
    }

    BridgeProducer& producer() { return *producer_; }
    BridgeConsumer& consumer() { return *consumer_; }
    engine::EngineStatus& status() { return *status_; }

  private:
    std::uint64_t timestamp(double ideal_ns) {
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 17;
        seed_ ^= seed_ << 5;
        return static_cast<std::uint64_t>(ideal_ns + clocks_.jitter_ns * (seed_ >> 8) * 0x1p-24);
    }

    SimulatedClocks clocks_;
    std::shared_ptr<engine::EngineStatus> status_;
    std::optional<BridgeProducer> producer_;
    std::optional<BridgeConsumer> consumer_;
    std::vector<float> in_, out_;
    double producer_step_ns_ = 0.0, consumer_step_ns_ = 0.0;
    double next_producer_ns_ = 0.0, next_consumer_ns_ = 0.0;
    double phase_ = 0.0;
    std::uint32_t seed_ = 0x9e3779b9u;
};

}  // namespace qm::audio::simulation
