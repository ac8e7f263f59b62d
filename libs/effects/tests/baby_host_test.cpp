// The baby processor inside the asynchronous host in inline mode, where every hop runs inside
// process(): the host's output is the processor's, placed exactly at the reported latency.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-core/async_processor.hpp>
#include <quillmarsh/effects/baby_factory.hpp>
#include <quillmarsh/testing/speech.hpp>

#include "baby/baby_processor.hpp"
#include "effect_bench.hpp"

namespace qm::effects::baby {
namespace {

TEST(BabyHost, InlineOutputIsTheProcessorsAtTheReportedLatency) {
    audio::AsyncSettings host_settings = BabyFactory::kHostSettings;
    host_settings.run_inline = 1;
    audio::AsyncProcessor host(BabyProcessor::from_settings(bench::settings("{}")), host_settings);
    ASSERT_TRUE(host.prepare({.max_block = 256, .sample_rate = 48000.0f, .callback_frames = 256}));
    // One hop gathered, the processor's delay, a callback and the queue hop.
    const std::size_t latency = host.latency();
    EXPECT_EQ(latency, 240u + 1685u + 256u + 240u);

    const std::vector<float> voice = testing::speech(testing::SpeechVoice::Female);
    const std::vector<float> input(voice.begin(), voice.begin() + 48000 * 2);
    BabyProcessor direct(BabyParams::from_settings(bench::settings("{}")), std::nullopt,
                         BabyStyle::from_settings(bench::settings("{}")));
    std::vector<float> expected(input.size(), 0.0f);
    for (std::size_t at = 0; at + 240 <= input.size(); at += 240) {
        ASSERT_TRUE(direct.process_frame(std::span(input).subspan(at, 240),
                                         std::span(expected).subspan(at, 240)));
    }

    host.set_active(true);
    std::vector<float> output = input;
    bench::render(host, output, 256);
    EXPECT_EQ(host.run_state(), audio::AsyncProcessor::RunState::Running);
    // The processor's output of input sample n is its sample n + 1685, the host's n + latency.
    const std::size_t shift = latency - BabyProcessor::kLatency;
    const std::size_t faded = latency + 480;  // the 10 ms crossfade from the dry signal
    for (std::size_t n = faded; n < output.size(); ++n) {
        ASSERT_EQ(output[n], expected[n - shift]) << n;
    }
    EXPECT_GT(bench::peak(std::span(output).subspan(faded)), 0.1f);
}

}  // namespace
}  // namespace qm::effects::baby
