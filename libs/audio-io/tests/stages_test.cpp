/*
 * Drives the input, output and preview stages by calling process by hand with made-up times. An
 * InputStage turns interleaved samples into mono and feeds a bridge's producer. An OutputStage
 * takes that signal from the consumer, renders the engine and sends the preview into the main
 * output, nowhere, or into a second bridge that a PreviewStage empties. So a test builds the
 * bridge first, moves one end into a stage and keeps the other to feed or inspect. A bridge built
 * on an engine's status record reports its glitches there, where the test reads them.
 */
#include "stages.hpp"

#include <gtest/gtest.h>

#include <quillmarsh/testing/allocation_counter.hpp>

#include "bridge_simulation.hpp"

namespace qm::audio {
namespace {

// Both ends run at 48 kHz in blocks of 480 on a shared clock (the last field), so a constant comes
// out at its own level and the tests can compare it directly.
constexpr BridgeEnds kOneClock{48000, 480, 48000, 480, true};

// Both ends of a bridge sharing the given status record.
simulation::BridgePair bridge(std::shared_ptr<engine::EngineStatus> status,
                              BridgeKind kind = BridgeKind::Input, BridgeEnds ends = kOneClock) {
    return simulation::BridgePair(ends, kind, std::move(status));
}

// The value a one-clock bridge settles on for a constant input, past priming and fade-in.
float settled_value(BridgeConsumer& consumer) {
    // The caller must have pushed well over 1000 samples, or the last one pulled would not be the
    // steady level. The channel test pushes 4000 / 2 = 2000 frames.
    std::vector<float> out(1000);
    consumer.pull(out, 0);
    return out.back();
}

TEST(InputStage, ChannelChoiceAndMixdown) {
    // Without a choice the stage takes the mean, (0.2 + 0.6) / 2 = 0.4. Channel 5 does not exist
    // in a two-channel buffer and falls back to the same mean, not to silence.
    const struct {
        std::optional<std::size_t> channel;
        float expected;
    } cases[] = {{std::nullopt, 0.4f}, {1, 0.6f}, {0, 0.2f}, {5, 0.4f}};
    for (const auto& c : cases) {
        auto b = bridge(std::make_shared<engine::EngineStatus>());
        InputStage stage(c.channel, 2, 480, std::move(*b.producer));
        std::vector<float> stereo(4000);
        for (std::size_t i = 0; i < stereo.size(); i += 2) {
            stereo[i] = 0.2f;
            stereo[i + 1] = 0.6f;
        }
        stage.process(stereo, 0);
        EXPECT_FLOAT_EQ(settled_value(*b.consumer), c.expected) << c.channel.value_or(99);
    }
}

TEST(InputStage, WholeFramesOnlyInScratchSizedBlocks) {
    auto b = bridge(std::make_shared<engine::EngineStatus>());
    InputStage stage(std::nullopt, 3, 64, std::move(*b.producer));  // scratch of 128 frames
    std::vector<float> samples(1000, 0.1f);
    stage.process(samples, 0);
    // 1000 samples on 3 channels are 333 whole frames and one stray sample, which is not passed
    // on. The frames need three scratch blocks: 128 + 128 + 77.
    EXPECT_EQ(b.consumer->buffered(), 333u);
}

engine::EngineParts make_engine() {
    return engine::Engine::create_parts({.sample_rate = 48000.0f, .callback_frames = 480});
}

// Loads a sound of ones and starts it, so that the engine's preview signal is not silent.
void play_ones(engine::Engine& engine) {
    // The load goes before the play, which refers to the sound by its number 1. At 48 kHz 100000
    // samples last about two seconds, so the sound cannot end within the 1440 frames the longest
    // of these tests renders.
    engine.apply_command(engine::LoadSound{
        std::make_shared<const std::vector<float>>(std::vector<float>(100000, 1.0f)), 1});
    engine.apply_command(engine::PlaySound{engine::When::now(), 1, 1.0f});
}

TEST(OutputStage, WritesTheMainSignalToEveryChannelAndZeroesAPartialFrame) {
    auto parts = make_engine();
    OutputStage stage(std::move(parts.engine), 2, 480, std::nullopt, PreviewOff{});
    // Seven samples are three stereo frames and one left over. The 9.0 would show through wherever
    // the stage failed to write, the seventh sample included.
    std::vector<float> out(7, 9.0f);
    stage.process(out, 0);
    EXPECT_EQ(stage.engine().position(), 3u);
    for (float s : out) {
        EXPECT_EQ(s, 0.0f);  // no microphone: silence
    }

    // A microphone through the input bridge reaches both channels (dry, at the mix scale).
    auto with_mic = make_engine();
    auto mic = bridge(with_mic.ends.status);
    // 3000 samples outlast the 960 frames rendered below, so the last frame is checked at its
    // steady level, past the bridge's priming and fade-in.
    mic.producer->push(std::vector<float>(3000, 0.5f), 0);
    OutputStage voiced(std::move(with_mic.engine), 2, 480, std::move(*mic.consumer), PreviewOff{});
    std::vector<float> big(2 * 960);  // larger than the scratch: two renders
    voiced.process(big, 0);
    EXPECT_EQ(voiced.engine().position(), 960u);
    EXPECT_FLOAT_EQ(big[2 * 959], 0.5f * engine::kMixScale);
    EXPECT_FLOAT_EQ(big[2 * 959 + 1], 0.5f * engine::kMixScale);
}

TEST(OutputStage, PreviewRoutes) {
    const float preview_level = engine::kMixScale;  // the sound of ones on the preview
    {
        auto parts = make_engine();
        // The sound is started before the engine is moved into the stage, because parts.engine is
        // a moved-from object afterwards.
        play_ones(parts.engine);
        OutputStage stage(std::move(parts.engine), 1, 480, std::nullopt, MixIntoMain{});
        std::vector<float> out(480);
        stage.process(out, 0);
        EXPECT_FLOAT_EQ(out.back(), preview_level) << "mixed into the main output";
    }
    {
        auto parts = make_engine();
        play_ones(parts.engine);
        OutputStage stage(std::move(parts.engine), 1, 480, std::nullopt, PreviewOff{});
        std::vector<float> out(480);
        stage.process(out, 0);
        EXPECT_EQ(out.back(), 0.0f) << "lost";
    }
    {
        auto parts = make_engine();
        play_ones(parts.engine);
        auto preview = bridge(parts.ends.status, BridgeKind::Preview);
        OutputStage stage(std::move(parts.engine), 1, 480, std::nullopt,
                          std::move(*preview.producer));
        // Three callbacks' worth in one call: the main output stays silent while 3 · 480 = 1440
        // preview samples collect in the bridge, enough for the 1000 frames the preview device
        // takes below.
        std::vector<float> out(480 * 3);
        stage.process(out, 0);
        EXPECT_EQ(out.back(), 0.0f);
        EXPECT_EQ(preview.consumer->buffered(), 480u * 3);
        PreviewStage device(2, 480, std::move(*preview.consumer));
        std::vector<float> stereo(2 * 1000 + 1, 5.0f);
        device.process(stereo, 0);
        EXPECT_FLOAT_EQ(stereo[2 * 999], preview_level);
        EXPECT_FLOAT_EQ(stereo[2 * 999 + 1], preview_level);
        EXPECT_EQ(stereo.back(), 0.0f) << "partial frame";
    }
}

TEST(OutputStage, AnInputGlitchPostsOneEventPerBlock) {
    auto parts = make_engine();
    auto mic = bridge(parts.ends.status);
    // Four blocks of 480 need 1920 samples, so 1500 feed the first block but cannot last through
    // the next three.
    mic.producer->push(std::vector<float>(1500, 0.5f), 0);
    OutputStage stage(std::move(parts.engine), 1, 480, std::move(*mic.consumer), PreviewOff{});
    std::vector<float> out(480);
    stage.process(out, 0);  // primes and plays
    // Events posted while starting up are thrown away, so that the count below covers just the
    // later blocks.
    while (parts.ends.events.try_pop()) {
    }
    for (int i = 0; i < 3; ++i) {
        stage.process(out, 0);  // the ring runs dry during one of these
    }
    int glitches = 0;
    while (auto event = parts.ends.events.try_pop()) {
        if (event->kind == engine::EngineEventKind::Xrun) {
            EXPECT_EQ(event->word, 0u);
            ++glitches;
        }
    }
    EXPECT_EQ(glitches, 1);
    EXPECT_EQ(parts.ends.status->xruns_input.load(), 1u);
}

// Three samples on four channels hold no whole frame, so the entire buffer is remainder and must
// be zeroed.
TEST(PreviewStage, ABufferShorterThanAFrameIsSilent) {
    auto b = bridge(std::make_shared<engine::EngineStatus>(), BridgeKind::Preview);
    PreviewStage stage(4, 480, std::move(*b.consumer));
    std::vector<float> out(3, 1.0f);
    stage.process(out, 0);
    EXPECT_EQ(out, std::vector<float>(3, 0.0f));
}

TEST(Stages, ProcessNeverAllocates) {
    auto parts = make_engine();
    auto status = parts.ends.status;
    // Here the two ends have different rates and separate clocks, so the allocation check also
    // covers bridges that must convert between 44.1 and 48 kHz, one in each direction.
    auto mic = bridge(status, BridgeKind::Input, {44100, 441, 48000, 480, false});
    auto preview = bridge(status, BridgeKind::Preview, {48000, 480, 44100, 441, false});
    InputStage input(std::nullopt, 2, 441, std::move(*mic.producer));
    OutputStage output(std::move(parts.engine), 2, 480, std::move(*mic.consumer),
                       std::move(*preview.producer));
    PreviewStage preview_stage(2, 441, std::move(*preview.consumer));
    std::vector<float> in(882, 0.1f), out(960), prev(882);
    std::uint64_t now = 0;
    const auto round = [&] {
        input.process(in, now);
        // A round is 10 ms of sound on each side: 441 frames at 44.1 kHz or 480 at 48 kHz. The
        // stages are called 1 ms apart, and the time advances by the same 10 ms, so the clocks
        // agree with the amount of data.
        output.process(out, now + 1'000'000);
        preview_stage.process(prev, now + 2'000'000);
        now += 10'000'000;
    };
    // Half a second of warm-up outside the counted scope lets the bridges get going first; the 100
    // rounds after it must neither allocate nor free.
    for (int i = 0; i < 50; ++i) {
        round();
    }
    qm::testing::AllocationScope allocations;
    for (int i = 0; i < 100; ++i) {
        round();
    }
    EXPECT_EQ(allocations.counts().allocations, 0u);
    EXPECT_EQ(allocations.counts().frees, 0u);
}

}  // namespace
}  // namespace qm::audio
