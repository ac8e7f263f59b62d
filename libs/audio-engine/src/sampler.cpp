/*
 * Holds the loaded sounds by id and the voices that play them. Loading, unloading and playing hand
 * any displaced or rejected sample pointer back, so the caller decides where that reference is
 * dropped. A voice shares ownership of its array, so unloading or replacing a sound does not cut a
 * voice already playing it.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include <quillmarsh/audio-engine/sampler.hpp>

namespace qm::engine {

SoundSamples sanitised_sound(SoundSamples samples) {
    // Written as a negated range test so that NaN, which fails both comparisons, counts as out of
    // range.
    const auto out_of_range = [](float s) { return !(s >= -1.0f && s <= 1.0f); };
    if (!samples || std::none_of(samples->begin(), samples->end(), out_of_range)) {
        return samples;
    }
    auto clean = std::make_shared<std::vector<float>>(*samples);
    for (float& s : *clean) {
        // NaN must be caught first because clamp would pass it through; infinities become 1 or -1.
        s = std::isnan(s) ? 0.0f : std::clamp(s, -1.0f, 1.0f);
    }
    return clean;
}

SoundSamples Sampler::load(std::uint32_t id, SoundSamples samples) noexcept {
    for (SoundEntry& entry : sounds_) {
        if (entry.id == id) {
            std::swap(entry.samples, samples);
            return samples;
        }
    }
    if (auto rejected = sounds_.push_back(SoundEntry{id, std::move(samples)})) {
        return std::move(rejected->samples);
    }
    return {};
}

SoundSamples Sampler::unload(std::uint32_t id) noexcept {
    for (std::size_t i = 0; i < sounds_.size(); ++i) {
        if (sounds_[i].id == id) {
            return sounds_.take_swap(i).samples;
        }
    }
    return {};
}

SoundSamples Sampler::play(std::uint32_t id, float volume) noexcept {
    if (!std::isfinite(volume)) {
        return {};
    }
    const SoundEntry* sound = nullptr;
    for (const SoundEntry& entry : sounds_) {
        if (entry.id == id) {
            sound = &entry;
            break;
        }
    }
    if (sound == nullptr) {
        return {};
    }
    SoundSamples stolen;
    if (voices_.full()) {
        std::size_t oldest = 0;
        for (std::size_t v = 1; v < voices_.size(); ++v) {
            // The furthest-played voice is stolen; with >=, a tie goes to the higher index.
            if (voices_[v].position >= voices_[oldest].position) {
                oldest = v;
            }
        }
        stolen = voices_.take_swap(oldest).samples;
    }
    // Room was made above, so nothing comes back.
    static_cast<void>(voices_.push_back(SamplerVoice{sound->samples, 0, id, volume}));
    return stolen;
}

std::vector<std::uint32_t> Sampler::sound_ids() const {
    std::vector<std::uint32_t> ids;
    ids.reserve(sounds_.size());
    for (const SoundEntry& entry : sounds_) {
        ids.push_back(entry.id);
    }
    return ids;
}

void Sampler::clear() {
    voices_.clear();
    sounds_.clear();
}

}  // namespace qm::engine
