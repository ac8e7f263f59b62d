#pragma once

// A scriptable FrameProcessor for the host tests. It delays its input by exactly its declared
// latency and scales it by `gain` (−1 by default, so the wet signal is easy to tell from the
// dry one). The test keeps a shared Probe to steer it and to see what the host did with it,
// also while the processor lives on the worker thread.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <quillmarsh/audio-core/frame_processor.hpp>

namespace qm::audio::testing {

struct Probe {
    // Steering.
    std::atomic<bool> stalled{false};              // process_frame waits while set
    std::atomic<std::int64_t> hop_delay_us{0};     // each hop takes at least this long
    std::atomic<std::int64_t> throw_at{-1};        // hop index whose process_frame throws
    std::atomic<std::int64_t> recoverable_at{-1};  // hop index that fails recoverably
    std::atomic<std::int64_t> fatal_at{-1};        // hop index that fails fatally
    std::atomic<bool> warm_up_fails{false};
    std::atomic<bool> reset_throws{false};
    std::atomic<bool> set_param_throws{false};

    // Observations.
    std::atomic<std::int64_t> hops{0};     // process_frame calls since construction
    std::atomic<std::int64_t> entered{0};  // process_frame calls begun, stalled ones included
    std::atomic<int> resets{0};
    std::atomic<int> warm_ups{0};
    std::atomic<int> params{0};
    std::atomic<std::uint16_t> last_index{0};
    std::atomic<float> last_value{0.0f};
};

class FakeFrameProcessor final : public FrameProcessor {
  public:
    FakeFrameProcessor(FrameSpec spec, std::shared_ptr<Probe> probe, float gain = -1.0f)
        : spec_(spec), probe_(std::move(probe)), gain_(gain), delay_(spec.latency, 0.0f) {}

    FrameSpec spec() const override { return spec_; }

    std::expected<void, FrameError> warm_up() override {
        probe_->warm_ups.fetch_add(1);
        if (probe_->warm_up_fails.load()) {
            return std::unexpected(FrameError::fatal("warm-up refused"));
        }
        reset();
        return {};
    }

    std::expected<void, FrameError> process_frame(std::span<const float> input,
                                                  std::span<float> output) override {
        probe_->entered.fetch_add(1);
        while (probe_->stalled.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (const std::int64_t delay = probe_->hop_delay_us.load(); delay > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
        }
        const std::int64_t hop = probe_->hops.fetch_add(1);
        if (hop == probe_->throw_at.load()) {
            throw std::runtime_error("processor blew up");
        }
        for (std::size_t i = 0; i < input.size(); ++i) {
            float delayed = input[i];
            if (!delay_.empty()) {
                delayed = delay_[position_];
                delay_[position_] = input[i];
                position_ = (position_ + 1) % delay_.size();
            }
            output[i] = gain_ * delayed;
        }
        if (hop == probe_->recoverable_at.load()) {
            return std::unexpected(FrameError::recoverable("hop lost"));
        }
        if (hop == probe_->fatal_at.load()) {
            return std::unexpected(FrameError::fatal("gave up"));
        }
        return {};
    }

    void reset() override {
        probe_->resets.fetch_add(1);
        if (probe_->reset_throws.load()) {
            throw std::runtime_error("reset blew up");
        }
        std::fill(delay_.begin(), delay_.end(), 0.0f);
        position_ = 0;
    }

    void set_param(std::uint16_t index, float value) override {
        if (probe_->set_param_throws.load()) {
            throw std::runtime_error("parameter blew up");
        }
        probe_->last_index.store(index);
        probe_->last_value.store(value);
        probe_->params.fetch_add(1);
    }

    std::optional<float> median_f0_hz() const override { return 150.0f; }

  private:
    FrameSpec spec_;
    std::shared_ptr<Probe> probe_;
    float gain_;
    std::vector<float> delay_;
    std::size_t position_ = 0;
};

}  // namespace qm::audio::testing
