/*
 * Keeps the effect factories by id and creates effects from them under a limit on live async
 * lanes. Creation looks up the factory, and an async one must first reserve a slot in a shared
 * atomic counter. A guard holds that slot while the effect is built and gives it back if building
 * fails. On success the wrapped effect receives the counter and the guard lets go.
 */
#include <algorithm>
#include <utility>

#include <quillmarsh/effects/effect_registry.hpp>

#include "async_lane_effect.hpp"
#include "pass_through.hpp"

namespace qm::effects {
namespace {

// Gives a reserved slot back unless the effect that holds it was handed out.
class SlotGuard {
  public:
    // Takes over a slot that is already counted: the constructor does not raise the count, so a
    // guard made without a reservation would lower it wrongly.
    explicit SlotGuard(std::atomic<std::size_t>& live) noexcept : live_(&live) {}
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;
    ~SlotGuard() {
        if (live_) {
            live_->fetch_sub(1, std::memory_order_acq_rel);
        }
    }
    void handed_out() noexcept { live_ = nullptr; }

  private:
    std::atomic<std::size_t>* live_;
};

}  // namespace

// The counter is shared, so it can outlive the registry for effects that still refer to it.
EffectRegistry::EffectRegistry() : live_async_(std::make_shared<std::atomic<std::size_t>>(0)) {}

// A factory with a known id replaces the old one in place, which keeps its position but
// invalidates pointers that find() gave out for it. The factory must not be null, as its id is
// read.
void EffectRegistry::register_factory(std::unique_ptr<EffectFactory> factory) {
    const auto same_id = std::find_if(factories_.begin(), factories_.end(),
                                      [&](const auto& f) { return f->id() == factory->id(); });
    if (same_id != factories_.end()) {
        *same_id = std::move(factory);
    } else {
        factories_.push_back(std::move(factory));
    }
}

const EffectFactory* EffectRegistry::find(std::string_view id) const noexcept {
    for (const auto& factory : factories_) {
        if (factory->id() == id) {
            return factory.get();
        }
    }
    return nullptr;
}

// Raises the count only from 0 or 1, so concurrent creations can never pass the limit together.
bool EffectRegistry::reserve_async_slot() const noexcept {
    std::size_t live = live_async_->load(std::memory_order_acquire);
    while (live < kMaxAsyncLanes) {
        // A failed exchange loads the current count into live, so the loop checks the limit again
        // before the next try. The weak form may also fail without a change, which the loop
        // absorbs.
        if (live_async_->compare_exchange_weak(live, live + 1, std::memory_order_acq_rel)) {
            return true;
        }
    }
    return false;
}

// An unknown id is not an error: the caller gets a pass-through effect along with the id that was
// not found.
std::expected<CreatedEffect, EffectCreateError> EffectRegistry::create(
    std::string_view id, const JsonValue& settings, const audio::ProcessConfig& config) const {
    const EffectFactory* factory = find(id);
    if (!factory) {
        return CreatedEffect{std::make_unique<PassThrough>(), std::string(id)};
    }
    if (!factory->is_async()) {
        auto effect = factory->create(settings, config);
        if (!effect) {
            return std::unexpected(EffectCreateError{EffectCreateError::Prepare{effect.error()}});
        }
        return CreatedEffect{std::move(*effect), std::nullopt};
    }

    if (!reserve_async_slot()) {
        return std::unexpected(
            EffectCreateError{EffectCreateError::TooManyAsyncLanes{kMaxAsyncLanes}});
    }
    // The guard stands before the factory call, so an error return or an exception gives the slot
    // back.
    SlotGuard slot(*live_async_);
    auto effect = factory->create(settings, config);
    if (!effect) {
        return std::unexpected(EffectCreateError{EffectCreateError::Prepare{effect.error()}});
    }
    auto lane_effect = std::make_unique<AsyncLaneEffect>(std::move(*effect), live_async_);
    // Released only once the wrapper exists. Earlier, a failed allocation would leak the slot;
    // without this call the slot would be freed while the effect is still alive.
    slot.handed_out();
    return CreatedEffect{std::move(lane_effect), std::nullopt};
}

// An empty result means that the id has no factory.
std::optional<ParamValues> EffectRegistry::param_values(std::string_view id,
                                                        const JsonValue& settings) const {
    if (const EffectFactory* factory = find(id)) {
        return factory->param_values(settings);
    }
    return std::nullopt;
}

}  // namespace qm::effects
