/*
 * Tests the sampler alone first, then inside the engine. Sounds are shared sample arrays held in a
 * table by id, and each playing voice holds a reference of its own. Whatever the sampler stops
 * holding is handed back to the caller, through a return value or the finish callback, instead of
 * being released inside it. The engine passes such references on to the collector, which the last
 * test counts.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-engine/sampler.hpp>

#include "engine_harness.hpp"

namespace qm::engine::testing {
namespace {

TEST(Sampler, SanitisedSoundsHoldOnlyFullScaleSamples) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const auto broken = sound_of({std::nanf(""), kInf, -kInf, 1e30f, -1e30f, 1.5f, 0.5f, -1.0f});
    // NaN becomes silence, while values beyond full scale, infinities included, are clamped to the
    // nearer limit: 1.5 becomes 1.0.
    const SoundSamples clean = sanitised_sound(broken);
    ASSERT_NE(clean, nullptr);
    EXPECT_EQ(*clean, (std::vector<float>{0.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 0.5f, -1.0f}));
    EXPECT_TRUE(std::isnan((*broken)[0]));  // the caller's array is left alone

    const auto fine = sound_of({0.0f, 1.0f, -1.0f, 0.25f});
    EXPECT_EQ(sanitised_sound(fine), fine);  // nothing to change: no copy
    EXPECT_EQ(sanitised_sound(nullptr), nullptr);
}

TEST(Sampler, TheTableHoldsSixteenSoundsButAlwaysTakesAReplacement) {
    Sampler sampler;
    std::vector<SoundSamples> sounds;
    for (std::uint32_t id = 0; id < 17; ++id) {
        sounds.push_back(sound_of({static_cast<float>(id)}));
    }
    for (std::uint32_t id = 0; id < 16; ++id) {
        // A null result means the sound was stored and displaced nothing. Otherwise the result is
        // the reference the table did not keep: the refused sound or the replaced one.
        EXPECT_EQ(sampler.load(id, sounds[id]), nullptr);
    }
    EXPECT_EQ(sampler.load(16, sounds[16]), sounds[16]);  // refused: handed back
    EXPECT_EQ(sampler.sound_count(), 16u);
    const auto replacement = sound_of({99.0f});
    EXPECT_EQ(sampler.load(3, replacement), sounds[3]);  // replaced even when full
    EXPECT_EQ(sampler.unload(0), sounds[0]);
    EXPECT_EQ(sampler.unload(0), nullptr);
    // Removal moves the last sound into the gap.
    EXPECT_EQ(sampler.sound_ids(),
              (std::vector<std::uint32_t>{15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
}

TEST(Sampler, VoicesMixAtTheirVolumeAndFinishAtTheEnd) {
    Sampler sampler;
    const auto sound = sound_of({1.0f, 2.0f, 3.0f});
    sampler.load(7, sound);
    // Play returns the samples of a voice it had to steal, so null does not tell a started voice
    // from a refused one; the voice count does.
    EXPECT_EQ(sampler.play(7, std::nanf("")), nullptr);
    EXPECT_EQ(sampler.play(8, 1.0f), nullptr);  // unknown id
    EXPECT_EQ(sampler.voice_count(), 0u);
    sampler.play(7, 0.5f);
    sampler.unload(7);  // a playing voice keeps its own reference

    std::vector<float> out(2);
    std::vector<std::uint32_t> finished;
    const auto on_finished = [&](std::uint32_t id, SoundSamples&& samples) {
        finished.push_back(id);
        EXPECT_EQ(samples, sound);
    };
    sampler.mix(out, on_finished);
    EXPECT_EQ(out, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_TRUE(finished.empty());
    sampler.mix(out, on_finished);
    // The last sample gives 3.0 * 0.5 = 1.5 and the rest of the buffer is silent. Mixing
    // overwrites the buffer: the 1.0 left by the first call is gone.
    EXPECT_EQ(out, (std::vector<float>{1.5f, 0.0f}));
    EXPECT_EQ(finished, std::vector<std::uint32_t>{7});
    EXPECT_EQ(sampler.voice_count(), 0u);
}

TEST(Sampler, ANinthVoiceStealsTheOneThatHasPlayedLongest) {
    Sampler sampler;
    std::vector<SoundSamples> sounds;
    for (std::uint32_t id = 0; id < 9; ++id) {
        sounds.push_back(sound_of(std::vector<float>(1000, 1.0f)));
        sampler.load(id, sounds.back());
    }
    std::vector<float> out(10);
    const auto ignore = [](std::uint32_t, SoundSamples&&) { FAIL() << "nothing ends here"; };
    sampler.play(0, 1.0f);
    sampler.play(1, 1.0f);  // voices 0 and 1 tie for the longest play: the later one goes
    // Voices 0 and 1 are now 10 frames in, and the six started next are at 0, so the first steal
    // has to choose between the two oldest.
    sampler.mix(out, ignore);
    for (std::uint32_t id = 2; id < 8; ++id) {
        sampler.play(id, 1.0f);
    }
    EXPECT_EQ(sampler.play(8, 1.0f), sounds[1]);
    EXPECT_EQ(sampler.voice_count(), 8u);
    // With voice 1 gone, voice 0 alone has played longest.
    EXPECT_EQ(sampler.play(8, 1.0f), sounds[0]);
}

TEST(Sampler, TheEnginePlaysSoundsOnThePreviewOutputAndCollectsWhatFinished) {
    Harness h;
    h.send(LoadSound{sound_of(std::vector<float>(300, 0.5f)), 4});
    h.send(PlaySound{When::at(10), 4, 0.5f});
    h.send(PlaySound{When::now(), 5, 1.0f});  // not loaded: nothing
    h.render_constant(1.0f, 512);
    for (std::size_t j = 0; j < 512; ++j) {
        // The sound starts at frame 10 and lasts 300 frames, so it ends before frame 310. Its
        // level is 0.5 * 0.5 = 0.25 before the mix scale, and none of it reaches the main output.
        ASSERT_EQ(h.preview[j], j >= 10 && j < 310 ? 0.25f * kMixScale : 0.0f) << j;
        ASSERT_EQ(h.main[j], kMixScale) << j;
    }
    EXPECT_EQ(h.events(), std::vector<EngineEvent>{EngineEvent::sound_finished(4)});
    EXPECT_EQ(h.collected().size(), 1u);  // the voice's reference

    h.send(UnloadSound{4});
    // Unloading needs no frames, only a render call to take in the command.
    h.render_constant(1.0f, 0);
    EXPECT_EQ(h.collected().size(), 1u);  // the table's reference
}

}  // namespace
}  // namespace qm::engine::testing
