#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <quillmarsh/audio-engine/engine_types.hpp>
#include <quillmarsh/concurrency/fixed_list.hpp>

namespace qm::engine {

// A loaded sound's samples as the engine may play them: NaN becomes 0 and everything else is
// clamped to full scale [-1, 1], so a broken file can never put NaN, infinity or a huge value
// on the preview output. The same array comes back when nothing needed changing. Allocates:
// not for the audio thread (the handle applies it to every LoadSound it sends).
SoundSamples sanitised_sound(SoundSamples samples);

struct SoundEntry {
    std::uint32_t id = 0;
    SoundSamples samples;
};

struct SamplerVoice {
    SoundSamples samples;      // the voice's own reference, taken when it started
    std::size_t position = 0;  // next sample to play
    std::uint32_t sound = 0;   // the id it was started with
    float volume = 0.0f;       // linear
};

// The sound player of the preview output: up to 16 loaded sounds and 8 voices. It never frees:
// every operation that lets go of samples hands them back to the caller, who sends them to the
// collector.
class Sampler {
  public:
    static constexpr std::size_t kMaxSounds = 16;
    static constexpr std::size_t kMaxVoices = 8;

    // Stores `samples` under `id`, replacing a sound of that id even when the table is full.
    // Returns what the table gives up: the replaced samples, or `samples` themselves when the
    // table is full; empty when nothing was given up.
    SoundSamples load(std::uint32_t id, SoundSamples samples) noexcept;

    // Forgets a sound and returns its samples (empty for an unknown id). Voices already playing
    // it keep their own reference.
    SoundSamples unload(std::uint32_t id) noexcept;

    // Starts a voice of a loaded sound; nothing for an unknown id or a volume that is not finite.
    // With 8 voices playing, the voice that has played longest (the later one on a tie) is
    // stolen; its samples are returned (empty when no voice was stolen).
    SoundSamples play(std::uint32_t id, float volume) noexcept;

    // Writes the voices' next out.size() samples into `out` (cleared first). Each voice that
    // reaches the end of its sound is removed and handed to `on_finished(sound id, samples)`.
    template <class OnFinished>
    void mix(std::span<float> out, OnFinished&& on_finished) noexcept {
        std::fill(out.begin(), out.end(), 0.0f);
        for (std::size_t v = 0; v < voices_.size();) {
            SamplerVoice& voice = voices_[v];
            const std::size_t size = voice.samples ? voice.samples->size() : 0;
            const std::size_t left = voice.position < size ? size - voice.position : 0;
            const std::size_t count = std::min(left, out.size());
            if (count > 0) {
                const float* source = voice.samples->data() + voice.position;
                for (std::size_t i = 0; i < count; ++i) {
                    out[i] += source[i] * voice.volume;
                }
            }
            voice.position += count;
            if (voice.position >= size) {
                SamplerVoice done = voices_.take_swap(v);  // the last voice is looked at next
                on_finished(done.sound, std::move(done.samples));
            } else {
                ++v;
            }
        }
    }

    std::size_t sound_count() const noexcept { return sounds_.size(); }
    std::size_t voice_count() const noexcept { return voices_.size(); }

    // The ids of the sound table in table order. Allocates: not for the audio thread.
    std::vector<std::uint32_t> sound_ids() const;
    // Releases every voice, then every sound, on the calling thread. Not for the audio thread.
    void clear();

  private:
    FixedList<SoundEntry, kMaxSounds> sounds_;
    FixedList<SamplerVoice, kMaxVoices> voices_;
};

}  // namespace qm::engine
