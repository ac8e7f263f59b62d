#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include <quillmarsh/audio-core/effect_chain.hpp>
#include <quillmarsh/audio-core/process.hpp>
#include <quillmarsh/audio-engine/collector.hpp>
#include <quillmarsh/audio-engine/engine_clock.hpp>
#include <quillmarsh/audio-engine/engine_command.hpp>
#include <quillmarsh/audio-engine/engine_config.hpp>
#include <quillmarsh/audio-engine/engine_event.hpp>
#include <quillmarsh/audio-engine/engine_status.hpp>
#include <quillmarsh/audio-engine/event_sender.hpp>
#include <quillmarsh/audio-engine/sampler.hpp>
#include <quillmarsh/audio-engine/schedule.hpp>
#include <quillmarsh/concurrency/fixed_list.hpp>
#include <quillmarsh/concurrency/ring_ends.hpp>
#include <quillmarsh/concurrency/thread.hpp>
#include <quillmarsh/dsp/linear_ramp.hpp>
#include <quillmarsh/dsp/rms_window.hpp>

namespace qm::engine {

inline constexpr std::size_t kLaneSlots = 40;
inline constexpr std::size_t kMaxLiveLanes = 32;
inline constexpr std::size_t kMaxSubBlock = 128;  // the max_block every effect is prepared for
inline constexpr std::size_t kMaxCommandsPerRender = 256;
inline constexpr std::size_t kPendingCapacity = 64;
// Both outputs are scaled by −3.01 dB so that a crossfade's equal-power sum has headroom.
inline constexpr float kMixScale = 0.70710677f;

// The engine's glide lengths in samples for a sample rate: the 15 ms crossfade (at least one
// sample), the 5 ms mute ramp and the 20 ms gain ramps.
struct RampLengths {
    std::uint32_t crossfade = 1;
    std::uint32_t mute = 0;
    std::uint32_t gain = 0;
    bool operator==(const RampLengths&) const = default;
};
RampLengths ramp_lengths(float sample_rate) noexcept;

// Why an engine could not be created: a background thread it needs did not start.
using EngineStartError = ThreadStartError;

struct EngineParts;
struct ReconfigureOutcome;

// The real-time mixer. It holds every lane, the main chain, the sampler, the schedule and the
// gain stages, and is used by one thread at a time: the audio thread while the streams run, the
// audio host's thread while it creates or reconfigures the engine. Everything the engine learns
// arrives through the command ring; everything it gives away leaves through the event ring and
// the collector ring. Render neither allocates, frees, locks, logs nor waits.
//
// An engine that was moved from may only be destroyed or assigned to.
//
// Thread tags: "[audio thread]" is whichever thread holds the engine (the audio callback while
// the streams run, the audio host's thread while it creates or reconfigures it).
class Engine {
  public:
    // [any thread] Builds the engine and the ends of its rings without starting any thread.
    // Allocates. start_engine
    // (beside the handle) hands the ends to a new handle; a test may drive them itself.
    static EngineParts create_parts(const EngineConfig& config);

    // [audio thread] Turns the engine over to a new stream format. The same format gives the engine
    // back untouched; otherwise the engine is emptied (lanes, main chain, sounds and schedule are
    // destroyed on the calling thread) and remembers which lanes to make active and preview
    // again when they are installed anew. Call it only while no render runs.
    static ReconfigureOutcome reconfigure(Engine engine, const audio::ProcessConfig& config);

    // [audio thread]
    Engine(Engine&&) noexcept;
    Engine& operator=(Engine&&) noexcept;
    // [audio thread] Only while no render runs: destroys what the engine still holds here.
    ~Engine();

    // [audio thread] Renders min(input, main, preview sizes) frames; the rest of both outputs is
    // zeroed.
    void render(std::span<const float> input, std::span<float> main,
                std::span<float> preview) noexcept;

    // [audio thread] Applies one command (render does this for every command it takes from the
    // ring).
    void apply_command(EngineCommand command) noexcept;

    // [audio thread] The event producer, for the audio host's own events while it holds the
    // engine.
    EventSender& event_sender() noexcept { return events_; }

    // [audio thread]
    const audio::ProcessConfig& config() const noexcept { return config_; }
    // [audio thread] Frames rendered since creation; never reset.
    std::uint64_t position() const noexcept { return position_; }
    // [audio thread] The shared records themselves may then be read from any thread.
    const std::shared_ptr<EngineStatus>& status() const noexcept { return status_; }
    // [audio thread]
    const std::shared_ptr<EngineClock>& clock() const noexcept { return clock_; }

  private:
    struct Slots;
    struct MixList;
    using SlotIndex = std::size_t;

    Engine(RingConsumer<EngineCommand> commands, EventSender events, CollectorProducer collector,
           std::shared_ptr<EngineStatus> status, std::shared_ptr<EngineClock> clock,
           const audio::ProcessConfig& config);

    // Commands and timed actions.
    void set_lane_param(const SetParam& command) noexcept;
    void set_preview_lane(std::optional<LaneId> lane) noexcept;
    void set_output_gain(Output output, float gain) noexcept;
    void set_input_gain_db(float db) noexcept;
    void replace_main_chain(std::unique_ptr<audio::EffectChain> chain) noexcept;
    void schedule(When when, const TimedAction& action) noexcept;
    void run_timed_action(const TimedAction& action) noexcept;
    void install_lane(std::unique_ptr<audio::EffectChain> chain, LaneId lane) noexcept;
    void remove_lane(LaneId lane) noexcept;
    void clear_active_lane(std::uint64_t token) noexcept;

    // Slots.
    std::optional<SlotIndex> find_lane(LaneId lane) const noexcept;
    std::optional<SlotIndex> free_slot() const noexcept;
    std::size_t live_lanes() const noexcept;
    void activate(SlotIndex slot) noexcept;
    void set_status_lane(std::optional<LaneId> lane, std::uint64_t token) noexcept;

    // Render steps.
    void retry_collection() noexcept;
    void render_sub_block(std::span<const float> input, std::span<float> main,
                          std::span<float> preview) noexcept;
    void condition_input(std::span<const float> input, std::span<float> work) noexcept;
    void run_main_chain(const audio::ProcessContext& context, std::span<float> work) noexcept;
    void run_lanes(const audio::ProcessContext& context, std::span<const float> work,
                   MixList& mix) noexcept;
    void mix_sounds(std::span<float> sounds) noexcept;
    void mix_voices(std::span<const float> work, const MixList& mix, std::span<float> main,
                    std::span<float> preview) noexcept;
    void finish_outputs(std::span<const float> sounds, std::span<float> main,
                        std::span<float> preview) noexcept;
    void advance_slots(std::size_t frames) noexcept;
    void publish_meters() noexcept;
    void set_format(const audio::ProcessConfig& config);
    float fade_gain(std::uint32_t counter) const noexcept {
        return counter < fade_gains_.size() ? fade_gains_[counter] : computed_fade_gain(counter);
    }
    float computed_fade_gain(std::uint32_t counter) const noexcept;

    // Giving away: never frees on the calling thread.
    void collect(CollectorItem item) noexcept;
    void collect_chain(std::unique_ptr<audio::EffectChain> chain) noexcept;
    void collect_samples(SoundSamples samples) noexcept;
    void post(const EngineEvent& event) noexcept { events_.push(event); }

    std::optional<SlotIndex> active_;
    std::optional<SlotIndex> preview_;
    std::optional<LaneId> pending_active_;
    std::optional<LaneId> pending_preview_;
    RingConsumer<EngineCommand> commands_;
    EventSender events_;
    CollectorProducer collector_;
    FixedList<CollectorItem, kPendingCapacity> pending_collect_;
    std::shared_ptr<EngineStatus> status_;
    std::shared_ptr<EngineClock> clock_;
    std::unique_ptr<Slots> slots_;
    audio::ProcessConfig config_;
    std::uint64_t position_ = 0;
    std::uint64_t token_ = 0;
    std::unique_ptr<audio::EffectChain> main_chain_;
    dsp::LinearRamp main_gain_ = dsp::LinearRamp::at_rest(1.0f);
    dsp::LinearRamp preview_gain_ = dsp::LinearRamp::at_rest(1.0f);
    dsp::RmsWindow rms_;
    float input_peak_ = 0.0f;
    Sampler sampler_;
    Schedule schedule_;
    std::array<float, kMaxSubBlock> work_{};
    std::array<float, kMaxSubBlock> preview_mix_{};
    float main_peak_ = 0.0f;
    float preview_peak_ = 0.0f;
    RampLengths lengths_;
    // The crossfade gain of every counter value 0 to lengths_.crossfade, so the audio thread
    // looks gains up instead of computing a sine per lane and frame. Empty for absurdly long
    // crossfades, whose gains are then computed.
    std::vector<float> fade_gains_;
    std::uint32_t dry_fade_ = 0;
    dsp::LinearRamp input_gain_ = dsp::LinearRamp::at_rest(1.0f);
    dsp::LinearRamp mute_ = dsp::LinearRamp::at_rest(1.0f);
};

// The ends of the engine's rings and the records it shares, for the threads that are not the
// audio thread: the command producer and the event consumer belong to the engine handle, the
// collector consumer to the collector thread.
struct EngineEnds {
    RingProducer<EngineCommand> commands;
    RingConsumer<EngineEvent> events;
    CollectorConsumer collector;
    std::shared_ptr<EngineStatus> status;
    std::shared_ptr<EngineClock> clock;
};

struct EngineParts {
    Engine engine;
    EngineEnds ends;
};

// The result of Engine::reconfigure.
struct ReconfigureOutcome {
    // The format was the same; the engine comes back exactly as it was given.
    struct Unchanged {
        Engine engine;
    };
    // The engine was emptied and set to the new format.
    struct Reconfigured {
        Engine engine;
        std::vector<LaneId> lanes;  // the live lanes, in slot order
        bool had_main_chain = false;
        std::vector<std::uint32_t> sounds;  // ids of the sound table, in table order
        std::optional<LaneId> active;       // to be made active again when installed
        std::optional<LaneId> preview;      // to be made preview again when installed
        audio::ProcessConfig config;
        std::uint64_t token = 0;
    };

    std::variant<Unchanged, Reconfigured> kind;
};

}  // namespace qm::engine
