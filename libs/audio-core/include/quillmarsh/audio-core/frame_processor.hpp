#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace qm::audio {

// What a frame processor declares about itself; constant for the object's life.
struct FrameSpec {
    std::uint32_t sample_rate = 0;       // model rate in Hz (0: whatever the device runs at)
    std::uint32_t hop = 0;               // samples taken and given by one process_frame call
    std::uint32_t latency = 0;           // the processor's own delay in model-rate samples
    std::uint32_t equal_power_fade = 0;  // 1: equal-power crossfade in the host, else linear

    bool operator==(const FrameSpec&) const = default;
};

// Why a hop (or the warm-up) failed. The text is for debugging only; nothing shows it.
struct FrameError {
    enum class Kind {
        Recoverable,  // this hop's output is unusable; the host plays silence and goes on
        Fatal,        // the host stops using the processor
    };

    static FrameError recoverable(std::string text) { return {Kind::Recoverable, std::move(text)}; }
    static FrameError fatal(std::string text) { return {Kind::Fatal, std::move(text)}; }

    Kind kind = Kind::Recoverable;
    std::string text;
};

// Processing that works on fixed hops at its own sample rate, too heavy or too uneven for the
// audio callback. An AsyncProcessor runs it on a worker thread (or inline) and presents it to
// the engine as an Effect.
class FrameProcessor {
  public:
    virtual ~FrameProcessor() = default;

    // Asked once, when the host is made.
    virtual FrameSpec spec() const = 0;
    // Runs synthetic input through the processor, then resets it; called while preparing, off
    // the audio thread.
    virtual std::expected<void, FrameError> warm_up() = 0;
    // One hop at the model rate: input.size() == output.size() == spec().hop.
    virtual std::expected<void, FrameError> process_frame(std::span<const float> input,
                                                          std::span<float> output) = 0;
    // Clears all signal state.
    virtual void reset() = 0;
    // Same contract as Effect::set_param.
    virtual void set_param(std::uint16_t index, float value) = 0;
    // The speaker's median fundamental frequency in Hz, once the processor knows it.
    virtual std::optional<float> median_f0_hz() const { return std::nullopt; }
};

}  // namespace qm::audio
