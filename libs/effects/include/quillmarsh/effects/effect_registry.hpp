#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/audio-core/process.hpp>
#include <quillmarsh/effects/effect_create_error.hpp>
#include <quillmarsh/effects/effect_factory.hpp>
#include <quillmarsh/effects/param_values.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::effects {

// A prepared effect from EffectRegistry::create.
struct CreatedEffect {
    std::unique_ptr<audio::Effect> effect;
    // The requested id when no factory knows it; the effect is then a PassThrough.
    std::optional<std::string> unknown_kind;
};

// The effect factories by id. Built once, then shared read-only by the lane builder and the
// engine handle: create and param_values may run on several threads at once. It enforces the
// one global limit of the effect set, at most two live asynchronous effects, over every effect
// it created, on whatever thread those are destroyed.
class EffectRegistry {
  public:
    static constexpr std::size_t kMaxAsyncLanes = 2;

    EffectRegistry();
    // The registry of every built-in effect kind this build has, in the catalogue's factory
    // order.
    static EffectRegistry with_builtin_effects();
    EffectRegistry(EffectRegistry&&) noexcept = default;
    EffectRegistry& operator=(EffectRegistry&&) noexcept = default;

    // Adds a factory; one with the same id is replaced in its position.
    void register_factory(std::unique_ptr<EffectFactory> factory);

    // The factories in registration order.
    std::span<const std::unique_ptr<EffectFactory>> factories() const noexcept {
        return factories_;
    }
    // The first factory whose id equals `id` byte for byte; null when none does.
    const EffectFactory* find(std::string_view id) const noexcept;

    // A prepared effect of kind `id`. An unknown id never fails: it gives a PassThrough and
    // names the id in `unknown_kind`. A third live asynchronous effect is refused before its
    // factory is called.
    std::expected<CreatedEffect, EffectCreateError> create(
        std::string_view id, const JsonValue& settings, const audio::ProcessConfig& config) const;

    // The live parameter values of kind `id`; nothing for an unknown id.
    std::optional<ParamValues> param_values(std::string_view id, const JsonValue& settings) const;

    // Asynchronous effects of this registry alive now.
    std::size_t live_async() const noexcept { return live_async_->load(); }

  private:
    bool reserve_async_slot() const noexcept;

    std::vector<std::unique_ptr<EffectFactory>> factories_;
    std::shared_ptr<std::atomic<std::size_t>> live_async_;
};

}  // namespace qm::effects
