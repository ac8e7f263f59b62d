#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include <quillmarsh/audio-core/async_status.hpp>
#include <quillmarsh/audio-core/audio_core_error.hpp>
#include <quillmarsh/audio-core/process.hpp>

namespace qm::audio {

// A lane processor driven by the engine on the audio callback thread. An effect is created and
// prepared on the lane-building thread, moved to the audio thread inside a chain, and destroyed
// on the engine's collector thread; one thread uses it at a time. Everything but prepare runs on
// the audio thread and must not allocate, free, lock, log or wait.
//
// Thread tags: "[builder thread]" is the lane-building thread before the effect is handed over;
// "[audio thread]" is whichever thread holds the engine (the audio callback while the streams
// run, the audio host's thread while it reconfigures); "[collector thread]" destroys it. Every
// method that runs on the audio thread is noexcept: an exception there could only end the
// program.
class Effect {
  public:
    // [collector thread] (or the builder thread when the effect was never handed over)
    virtual ~Effect() = default;

    // [builder thread] Sizes buffers, ramps and coefficients for the format; called by the
    // factory only. A rate that is not positive and finite is refused with
    // UnsupportedSampleRate.
    virtual std::expected<void, AudioCoreError> prepare(const ProcessConfig& config) = 0;
    // [audio thread] Clears all signal state and snaps ramped parameters to their targets.
    virtual void reset() noexcept = 0;
    // [audio thread] The lane starts (true) or stops (false) being heard.
    virtual void set_active(bool /*active*/) noexcept {}
    // [audio thread] Changes one live parameter by its index in the effect's parameter list.
    // Non-finite values and unknown indices are ignored; values outside the range are clamped.
    virtual void set_param(std::uint16_t index, float value) noexcept = 0;
    // [audio thread] Transforms one mono block in place; samples.size() == context.frames.
    virtual void process(const ProcessContext& context, std::span<float> samples) noexcept = 0;
    // [builder thread] [audio thread] Delay of the output behind the input, in device samples.
    virtual std::uint32_t latency() const noexcept { return 0; }
    // [builder thread] [audio thread] Samples of output after the input stops (decay plus
    // latency).
    virtual std::uint32_t tail() const noexcept { return 0; }
    // [builder thread] A status record other threads may read while the effect runs; only
    // asynchronous hosts have one.
    virtual std::shared_ptr<AsyncStatus> shared_status() const { return nullptr; }
};

}  // namespace qm::audio
