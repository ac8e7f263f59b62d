#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include <quillmarsh/audio-core/async_settings.hpp>
#include <quillmarsh/effects/effect_factory.hpp>

namespace qm::effects {

// The factory of the "baby" effect, the one effect that runs on an asynchronous host: create
// builds a baby::BabyProcessor from the settings, puts it into an audio::AsyncProcessor with the
// factory's host settings and prepares the host (which warms the processor up and starts its
// worker thread). Shared read-only between threads.
//
//     registry.register_factory(std::make_unique<BabyFactory>(BabyFactory::kHostSettings));
class BabyFactory final : public EffectFactory {
  public:
    static constexpr audio::AsyncSettings kHostSettings{.queue_hops = 1,
                                                        .fade_ms = 10.0f,
                                                        .latency_budget_ms = 65.0f,
                                                        .lag_window_ms = 2000,
                                                        .lag_limit = 3,
                                                        .lag_hold_ms = 5000,
                                                        .run_inline = 0};

    explicit BabyFactory(const audio::AsyncSettings& host_settings) noexcept
        : host_settings_(host_settings) {}

    std::string_view id() const override;
    std::expected<std::unique_ptr<audio::Effect>, audio::AudioCoreError> create(
        const JsonValue& settings, const audio::ProcessConfig& config) const override;
    ParamValues param_values(const JsonValue& settings) const override;
    // Only the style needs a new processor, read as the processor reads it (a missing "style"
    // is the child voice).
    bool needs_rebuild(const JsonValue& old_settings, const JsonValue& new_settings) const override;
    bool is_async() const override { return true; }

    const audio::AsyncSettings& host_settings() const noexcept { return host_settings_; }

  private:
    audio::AsyncSettings host_settings_;
};

}  // namespace qm::effects
