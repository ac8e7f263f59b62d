/*
 * Renders one audio callback of the engine. Pending commands are applied first, then the block is
 * cut into sub-blocks so that scheduled actions land on their exact frame. Within a sub-block the
 * conditioned input passes the main chain, and that result feeds both the dry voice and a private
 * copy for each running lane. Per-source fade counters then mix these into the main and preview
 * outputs. Slot countdowns move only after the mix has used them, and meters gather over the whole
 * call before being published at its end.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <quillmarsh/audio-engine/engine.hpp>
#include <quillmarsh/dsp/numeric.hpp>

#include "crossfade.hpp"
#include "lane_slot.hpp"

namespace qm::engine {
namespace {

// A counter above `length` drops straight to `length`, so a shortened crossfade cannot leave it
// out of range.
std::uint32_t fade_in(std::uint32_t counter, std::uint32_t length) noexcept {
    return counter < length ? counter + 1 : length;
}
std::uint32_t fade_out(std::uint32_t counter) noexcept {
    return counter > 0 ? counter - 1 : 0;
}

// Comparing before subtracting keeps the unsigned value from wrapping: 300 less 256 frames gives
// 44, while 100 less 256 gives 0.
std::uint32_t count_down(std::uint32_t counter, std::size_t frames) noexcept {
    return counter > frames ? static_cast<std::uint32_t>(counter - frames) : 0;
}

// Zeroes the block when any sample is not finite; true when it did.
bool silence_if_not_finite(std::span<float> block) noexcept {
    const bool bad =
        std::any_of(block.begin(), block.end(), [](float s) { return !std::isfinite(s); });
    if (bad) {
        std::fill(block.begin(), block.end(), 0.0f);
    }
    return bad;
}

float peak_of(float peak, std::span<const float> block) noexcept {
    for (const float s : block) {
        // The argument order matters: std::max returns its first argument when the comparison is
        // false, as it is for NaN, so swapping them would let NaN into the meter.
        peak = std::max(peak, std::fabs(s));  // a NaN sample is passed over
    }
    return peak;
}

}  // namespace

void Engine::render(std::span<const float> input, std::span<float> main,
                    std::span<float> preview) noexcept {
    // Only the frames all three spans share are rendered; the rest of a longer output is zeroed so
    // it holds no stale samples.
    const std::size_t n = std::min({input.size(), main.size(), preview.size()});
    std::fill(main.begin() + static_cast<std::ptrdiff_t>(n), main.end(), 0.0f);
    std::fill(preview.begin() + static_cast<std::ptrdiff_t>(n), preview.end(), 0.0f);

    retry_collection();
    // The cap bounds the time spent on commands in one call; those beyond it stay in the ring for
    // the next render.
    for (std::size_t i = 0; i < kMaxCommandsPerRender; ++i) {
        auto command = commands_.try_pop();
        if (!command) {
            break;
        }
        apply_command(std::move(*command));
    }

    for (std::size_t offset = 0; offset < n;) {
        // Actions run at the first frame of the sub-block that starts at their position, and a
        // sub-block never runs past the next action.
        while (!schedule_.empty() && schedule_.front().at <= position_) {
            run_timed_action(schedule_.pop_front().action);
        }
        std::size_t m = std::min(n - offset, kMaxSubBlock);
        if (!schedule_.empty()) {
            // The loop above left only actions later than `position_`, so the subtraction cannot
            // wrap and `m` is at least 1. With `position_` at 1000 and the next action at 1100,
            // the sub-block has at most 100 frames.
            m = static_cast<std::size_t>(
                std::min<std::uint64_t>(m, schedule_.front().at - position_));
        }
        render_sub_block(input.subspan(offset, m), main.subspan(offset, m),
                         preview.subspan(offset, m));
        // Advanced only after rendering, so the process context carries the position of the
        // sub-block's first frame.
        position_ += m;
        offset += m;
    }
    publish_meters();
}

void Engine::render_sub_block(std::span<const float> input, std::span<float> main,
                              std::span<float> preview) noexcept {
    const std::size_t m = input.size();
    const audio::ProcessContext context{position_, m, config_.sample_rate};
    const std::span<float> work(work_.data(), m);
    const std::span<float> sounds(preview_mix_.data(), m);

    condition_input(input, work);
    run_main_chain(context, work);
    MixList mix;
    run_lanes(context, work, mix);
    mix_sounds(sounds);
    mix_voices(work, mix, main, preview);
    finish_outputs(sounds, main, preview);
    advance_slots(m);
}

// Input: gain, mute and meters, on finite samples only.
void Engine::condition_input(std::span<const float> input, std::span<float> work) noexcept {
    for (std::size_t j = 0; j < work.size(); ++j) {
        const float sample = std::isfinite(input[j]) ? input[j] : 0.0f;
        // Both ramps step on each frame, even when the sample was replaced by 0, so their timing
        // does not depend on the signal.
        const float gain = input_gain_.step();
        const float open = mute_.step();
        const float x = sample * gain * open;
        rms_.push(x);
        input_peak_ = std::max(input_peak_, std::fabs(x));
        work[j] = x;
    }
}

void Engine::run_main_chain(const audio::ProcessContext& context, std::span<float> work) noexcept {
    if (main_chain_) {
        main_chain_->for_each([&](audio::Effect& effect) { effect.process(context, work); });
        // Zeroing the block only mends this output; the reset keeps bad values held inside the
        // effects from spoiling later blocks.
        if (silence_if_not_finite(work)) {
            main_chain_->reset_all();
        }
    }
}

// Every playing lane and every lane in its tail runs on a copy of the input; the playing ones
// are listed in `mix`.
void Engine::run_lanes(const audio::ProcessContext& context, std::span<const float> work,
                       MixList& mix) noexcept {
    Slots& slots = *slots_;
    for (std::size_t i = 0; i < kLaneSlots; ++i) {
        LaneSlot& slot = slots[i];
        if (!slot.runs()) {
            continue;
        }
        const std::span<float> block(slot.buffer.data(), work.size());
        // The effects work in place, so each lane needs its own copy: `work` must stay intact for
        // the next lane and for the dry voice.
        std::copy(work.begin(), work.end(), block.begin());
        slot.chain->for_each([&](audio::Effect& effect) { effect.process(context, block); });
        if (silence_if_not_finite(block)) {
            slot.chain->reset_all();
            post(EngineEvent::lane_failed(slot.lane));
        }
        if (slot.playing()) {
            mix.slots[mix.size++] = static_cast<std::uint8_t>(i);
        }
    }
}

void Engine::mix_sounds(std::span<float> sounds) noexcept {
    sampler_.mix(sounds, [this](std::uint32_t sound, SoundSamples&& samples) {
        post(EngineEvent::sound_finished(sound));
        collect_samples(std::move(samples));
    });
}

// Fades wait while the latency of the lane they fade towards runs down. The mix is summed
// source by source into the outputs (the dry voice, then each lane in slot order), which adds
// the same terms in the same order as a frame-by-frame sum.
void Engine::mix_voices(std::span<const float> work, const MixList& mix, std::span<float> main,
                        std::span<float> preview) noexcept {
    Slots& slots = *slots_;
    const std::size_t m = work.size();
    // These are the values at the start of the sub-block. With 100 remaining and 256 frames, fades
    // hold for frames 0 to 99 and move from frame 100.
    const std::uint32_t active_wait = active_ ? slots[*active_].latency_remaining : 0;
    const std::uint32_t preview_wait = preview_ ? slots[*preview_].latency_remaining : 0;
    const std::uint32_t length = lengths_.crossfade;

    for (std::size_t j = 0; j < m; ++j) {
        if (j >= active_wait) {
            dry_fade_ = active_ ? fade_out(dry_fade_) : fade_in(dry_fade_, length);
        }
        // Assigns rather than adds, which clears the previous contents of `main`; the lanes below
        // add to it.
        main[j] = fade_gain(dry_fade_) * work[j];
    }
    std::fill(preview.begin(), preview.end(), 0.0f);
    for (std::size_t k = 0; k < mix.size; ++k) {
        LaneSlot& slot = slots[mix.slots[k]];
        // An empty `active_` equals no index, so without an active lane every listed lane fades
        // out of main while the dry voice fades in.
        const bool is_active = active_ == mix.slots[k];
        const bool is_preview = preview_ == mix.slots[k];
        for (std::size_t j = 0; j < m; ++j) {
            if (j >= active_wait) {
                slot.main_fade =
                    is_active ? fade_in(slot.main_fade, length) : fade_out(slot.main_fade);
            }
            if (j >= preview_wait) {
                slot.preview_fade =
                    is_preview ? fade_in(slot.preview_fade, length) : fade_out(slot.preview_fade);
            }
            const float s = slot.buffer[j];
            main[j] += fade_gain(slot.main_fade) * s;
            preview[j] += fade_gain(slot.preview_fade) * s;
        }
    }
}

// Headroom, output gains and the output meters; the sounds join the preview here.
void Engine::finish_outputs(std::span<const float> sounds, std::span<float> main,
                            std::span<float> preview) noexcept {
    for (std::size_t j = 0; j < main.size(); ++j) {
        main[j] = main[j] * kMixScale * main_gain_.step();
        preview[j] = (preview[j] + sounds[j]) * kMixScale * preview_gain_.step();
    }
    // The peaks carry over from one sub-block to the next until publish_meters resets them.
    main_peak_ = peak_of(main_peak_, main);
    preview_peak_ = peak_of(preview_peak_, preview);
}

// Countdowns, and lanes that have faded out stop (and are freed when removed).
void Engine::advance_slots(std::size_t frames) noexcept {
    Slots& slots = *slots_;
    for (std::size_t i = 0; i < kLaneSlots; ++i) {
        LaneSlot& slot = slots[i];
        if (slot.state == SlotState::Tail) {
            slot.run_down_tail(frames);
            continue;
        }
        if (!slot.playing()) {
            continue;
        }
        slot.latency_remaining = count_down(slot.latency_remaining, frames);
        // A lane just started has both fades at 0 while it waits out its latency; without this
        // check it would be stopped before it was ever heard.
        const bool held = active_ == i || preview_ == i;
        if (held || slot.main_fade != 0 || slot.preview_fade != 0) {
            continue;
        }
        // Read before stop(), which overwrites the state with Tail or Idle.
        const bool removing = slot.state == SlotState::Removing;
        std::uint32_t tail = 0;
        if (slot.chain) {
            slot.chain->set_active_all(false);
            tail = slot.chain->tail();
        }
        slot.stop(tail);
        if (removing) {
            // The chain is handed over before clear(), which does not release it. A removed lane
            // therefore gets no tail, whatever stop() was given.
            collect_chain(std::move(slot.chain));
            slot.clear();
        }
    }
}

void Engine::publish_meters() noexcept {
    // Relaxed order suffices for separate readings, but a reader may see values from two different
    // renders together.
    status_->input_rms_db.store(rms_.level_db(), std::memory_order_relaxed);
    status_->input_peak_db.store(dsp::amplitude_db(input_peak_), std::memory_order_relaxed);
    status_->main_peak_db.store(dsp::amplitude_db(main_peak_), std::memory_order_relaxed);
    status_->preview_peak_db.store(dsp::amplitude_db(preview_peak_), std::memory_order_relaxed);
    input_peak_ = 0.0f;
    main_peak_ = 0.0f;
    preview_peak_ = 0.0f;
    clock_->store_position(position_);
}

}  // namespace qm::engine
