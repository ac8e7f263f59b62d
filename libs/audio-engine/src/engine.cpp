/*
 * Creates the engine together with the rings that join it to its handle, keeps the slot lookup and
 * role bookkeeping that the command code relies on, and converts an engine to a new format.
 * Whatever the audio thread gives up goes through collect: to the collector first, then to the
 * pending list, and as a last resort it is leaked. reconfigure takes the engine by value, drains
 * its commands under the clock lock, and returns it with empty slots but with the active and
 * preview roles remembered as pending lane ids.
 */
#include <memory>
#include <new>
#include <utility>

#include <quillmarsh/audio-engine/engine.hpp>
#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/time_units.hpp>

#include "crossfade.hpp"
#include "lane_slot.hpp"

namespace qm::engine {
namespace {

std::uint32_t samples_for_ms(float sample_rate, double ms) noexcept {
    return dsp::ms_to_samples<std::uint32_t>(ms, static_cast<double>(sample_rate));
}

// Keeps an item alive for ever without freeing it: the last resort when neither the collector
// ring, its stash nor the pending list has room, because the audio thread must not free.
void leak(CollectorItem&& item) noexcept {
    // A union does not destroy its members by itself, and the empty destructor leaves it so: the
    // pointer moved into `item` is never released when `forgotten` goes out of scope.
    union Forgotten {
        Forgotten() noexcept {}
        ~Forgotten() {}
        CollectorItem item;
    } forgotten;
    std::construct_at(&forgotten.item, std::move(item));
}

}  // namespace

RampLengths ramp_lengths(float sample_rate) noexcept {
    // At 48000 Hz this gives 720, 240 and 960 samples. The crossfade is at least 1 because
    // crossfade_gain tests the counter for 0 first: with a length of 0, a finished fade would have
    // gain 0 and not 1.
    return {std::max<std::uint32_t>(1, samples_for_ms(sample_rate, 15.0)),
            samples_for_ms(sample_rate, 5.0), samples_for_ms(sample_rate, 20.0)};
}

EngineParts Engine::create_parts(const EngineConfig& config) {
    auto status = std::make_shared<EngineStatus>();
    auto [command_producer, command_consumer] = make_ring<EngineCommand>(config.command_capacity);
    auto [event_producer, event_consumer] = make_ring<EngineEvent>(config.event_capacity);
    auto [collector_producer, collector_consumer] =
        make_ring<CollectorItem>(config.collector_capacity);
    const audio::ProcessConfig format{kMaxSubBlock, config.sample_rate, config.callback_frames};
    auto clock = std::make_shared<EngineClock>(format);

    // The engine gets the reading end of the commands and the writing ends of events and
    // collector; the opposite ends go to the handle. Status and clock are copied here because both
    // sides share them.
    Engine engine(std::move(command_consumer), EventSender(std::move(event_producer), status),
                  CollectorProducer(std::move(collector_producer)), status, clock, format);
    return EngineParts{std::move(engine),
                       EngineEnds{std::move(command_producer), std::move(event_consumer),
                                  CollectorConsumer(std::move(collector_consumer)),
                                  std::move(status), std::move(clock)}};
}

Engine::Engine(RingConsumer<EngineCommand> commands, EventSender events,
               CollectorProducer collector, std::shared_ptr<EngineStatus> status,
               std::shared_ptr<EngineClock> clock, const audio::ProcessConfig& config)
    : commands_(std::move(commands)),
      events_(std::move(events)),
      collector_(std::move(collector)),
      status_(std::move(status)),
      clock_(std::move(clock)),
      slots_(std::make_unique<Slots>()),
      config_(config) {
    // Must run before the next line, which reads the crossfade length computed here.
    set_format(config);
    // Starts at the end of its range, where the fade gain is 1, so no fade-in is pending.
    dry_fade_ = lengths_.crossfade;
}

void Engine::set_format(const audio::ProcessConfig& config) {
    // Tables up to this length cover every real device rate (a 15 ms fade at 4 MHz).
    constexpr std::uint32_t kMaxTable = 1u << 16;
    config_ = config;
    lengths_ = ramp_lengths(config.sample_rate);
    fade_gains_.clear();
    if (lengths_.crossfade <= kMaxTable) {
        // One entry more than the length, because the counter runs from 0 up to and including it:
        // a length of 720 needs 721 gains. A longer fade than kMaxTable leaves the table empty,
        // and computed_fade_gain gives the same values one at a time.
        fade_gains_.resize(lengths_.crossfade + 1);
        for (std::uint32_t c = 0; c <= lengths_.crossfade; ++c) {
            fade_gains_[c] = crossfade_gain(c, lengths_.crossfade);
        }
    }
}

// Defaulted in this file, where the slot types are complete: a unique_ptr can destroy only a
// complete type.
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;
Engine::~Engine() = default;

float Engine::computed_fade_gain(std::uint32_t counter) const noexcept {
    return crossfade_gain(counter, lengths_.crossfade);
}

// --- Slots -------------------------------------------------------------------------------

std::optional<Engine::SlotIndex> Engine::find_lane(LaneId lane) const noexcept {
    for (SlotIndex i = 0; i < kLaneSlots; ++i) {
        const LaneSlot& slot = (*slots_)[i];
        // Only live slots match: after a replacement, a lane's old slot may still carry the same
        // id while it fades out.
        if (slot.live() && slot.lane == lane) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<Engine::SlotIndex> Engine::free_slot() const noexcept {
    for (SlotIndex i = 0; i < kLaneSlots; ++i) {
        // Asks for occupied, not live, so a slot that is still fading out is not reused under its
        // own sound.
        if (!(*slots_)[i].occupied()) {
            return i;
        }
    }
    return std::nullopt;
}

std::size_t Engine::live_lanes() const noexcept {
    std::size_t count = 0;
    for (SlotIndex i = 0; i < kLaneSlots; ++i) {
        count += (*slots_)[i].live() ? 1 : 0;
    }
    return count;
}

void Engine::activate(SlotIndex index) noexcept {
    LaneSlot& slot = (*slots_)[index];
    // A playing lane is left alone, so giving it a second role does not reset its chain in the
    // middle of a sound.
    if (slot.playing()) {
        return;
    }
    if (slot.chain) {
        slot.chain->reset_all();
        slot.chain->set_active_all(true);
        slot.latency_remaining = slot.chain->latency();
    }
    slot.start_playing();
}

void Engine::set_status_lane(std::optional<LaneId> lane, std::uint64_t token) noexcept {
    // Lane and token are two independent relaxed stores, so a reader must not count on seeing a
    // matching pair.
    status_->active_lane.store(lane ? lane->value : EngineStatus::kNoLane,
                               std::memory_order_relaxed);
    status_->token.store(token, std::memory_order_relaxed);
}

// --- Collector -----------------------------------------------------------------------------

void Engine::collect(CollectorItem item) noexcept {
    if (collector_.offer(item)) {
        return;
    }
    // A refused offer leaves the item here, so it can still be moved on. push_back in turn returns
    // an item it has no room for.
    if (auto rejected = pending_collect_.push_back(std::move(item))) {
        leak(std::move(*rejected));
    }
}

void Engine::collect_chain(std::unique_ptr<audio::EffectChain> chain) noexcept {
    // An empty pointer is dropped here, so it does not use up room in the collector.
    if (chain) {
        collect(CollectorItem(std::move(chain)));
    }
}

void Engine::collect_samples(SoundSamples samples) noexcept {
    if (samples) {
        collect(CollectorItem(std::move(samples)));
    }
}

void Engine::retry_collection() noexcept {
    // Goes first, so that the offers below find the room this makes.
    collector_.flush_stash();
    // Newest first: an item that does not fit stays at the end of the list for the next call.
    while (!pending_collect_.empty() && collector_.offer(pending_collect_.back())) {
        pending_collect_.take_back();  // moved from: destroying it frees nothing
    }
}

// --- Reconfiguration -------------------------------------------------------------------------

ReconfigureOutcome Engine::reconfigure(Engine engine, const audio::ProcessConfig& config) {
    // With an equal format the engine goes back untouched, its queued commands included.
    if (config == engine.config_) {
        return {ReconfigureOutcome::Unchanged{std::move(engine)}};
    }
    {
        // A lane builder reading the format meanwhile waits and then sees the new one, so no
        // build for the old format can be installed after the commands drained here.
        auto locked = engine.clock_->lock();
        locked.config() = config;
        // Applied and not discarded, so that queued installs, removals and role changes count in
        // the state saved below.
        while (auto command = engine.commands_.try_pop()) {
            engine.apply_command(std::move(*command));
        }
    }
    Slots& slots = *engine.slots_;
    // Slot indices mean nothing once the slots are cleared, so a role is saved as a lane id. A
    // role still waiting for its lane keeps the id it waits for.
    const auto lane_of = [&](std::optional<SlotIndex> index, std::optional<LaneId> pending) {
        return index ? std::optional<LaneId>(slots[*index].lane) : pending;
    };
    const std::optional<LaneId> active = lane_of(engine.active_, engine.pending_active_);
    const std::optional<LaneId> preview = lane_of(engine.preview_, engine.pending_preview_);

    std::vector<LaneId> lanes;
    lanes.reserve(4);
    for (LaneSlot& slot : slots.slot) {
        if (slot.live()) {
            lanes.push_back(slot.lane);
        }
        // Chains are freed right here and do not go through the collector, so this must not run on
        // the audio thread.
        slot.chain.reset();
        slot.clear();
    }
    const bool had_main_chain = engine.main_chain_ != nullptr;
    engine.main_chain_.reset();
    std::vector<std::uint32_t> sounds = engine.sampler_.sound_ids();
    engine.sampler_.clear();
    // Drops every waiting action, including those the drain above has just scheduled for a later
    // position.
    engine.schedule_.clear();
    engine.pending_collect_.clear();

    engine.set_format(config);
    engine.active_.reset();
    engine.preview_.reset();
    engine.dry_fade_ = engine.lengths_.crossfade;
    // install_lane hands the roles back when the rebuilt lanes arrive.
    engine.pending_active_ = active;
    engine.pending_preview_ = preview;
    engine.input_gain_.snap();
    engine.mute_.snap();
    engine.main_gain_.snap();
    engine.preview_gain_.snap();

    // Read before the return, whose initialiser list moves the engine away first.
    const std::uint64_t token = engine.token_;
    return {ReconfigureOutcome::Reconfigured{std::move(engine), std::move(lanes), had_main_chain,
                                             std::move(sounds), active, preview, config, token}};
}

}  // namespace qm::engine
