#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include <quillmarsh/audio-core/effect.hpp>

namespace qm::effects {

// Wraps an effect that runs an asynchronous host and holds one slot of the registry's count of
// live asynchronous effects. The slot was reserved before the effect was built; this wrapper
// takes it over and gives it back when it is destroyed, after the inner effect (and so its
// worker thread) is gone. Every Effect operation is forwarded unchanged.
class AsyncLaneEffect final : public audio::Effect {
  public:
    AsyncLaneEffect(std::unique_ptr<audio::Effect> inner,
                    std::shared_ptr<std::atomic<std::size_t>> live_async) noexcept
        : inner_(std::move(inner)), live_async_(std::move(live_async)) {}
    AsyncLaneEffect(const AsyncLaneEffect&) = delete;
    AsyncLaneEffect& operator=(const AsyncLaneEffect&) = delete;
    ~AsyncLaneEffect() override;

    std::expected<void, audio::AudioCoreError> prepare(
        const audio::ProcessConfig& config) override {
        return inner_->prepare(config);
    }
    void reset() noexcept override { inner_->reset(); }
    void set_active(bool active) noexcept override { inner_->set_active(active); }
    void set_param(std::uint16_t index, float value) noexcept override {
        inner_->set_param(index, value);
    }
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override {
        inner_->process(context, samples);
    }
    std::uint32_t latency() const noexcept override { return inner_->latency(); }
    std::uint32_t tail() const noexcept override { return inner_->tail(); }
    std::shared_ptr<audio::AsyncStatus> shared_status() const override {
        return inner_->shared_status();
    }

  private:
    std::unique_ptr<audio::Effect> inner_;
    std::shared_ptr<std::atomic<std::size_t>> live_async_;
};

}  // namespace qm::effects
