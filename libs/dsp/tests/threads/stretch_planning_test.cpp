#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/stretch/stretch_pitch_shifter.hpp>
#include <quillmarsh/dsp/world/fft.hpp>

namespace {

using qm::dsp::StretchPitchShifter;

// Shifters (single-precision plans, made and destroyed per instance) and WORLD records
// (double-precision plans) built on several threads at once share one planner lock; every
// shifter still passes its input through unchanged, one block late, at 0 semitones.
TEST(StretchPlanning, ShiftersAndWorldRecordsBuiltOnManyThreadsAtOnceWorkCorrectly) {
    constexpr int kThreads = 4;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (const std::uint32_t block :
                 {256u, 512u, 1024u + 256u * static_cast<unsigned>(t)}) {
                const qm::dsp::world::ForwardRealFft world(block + 6u * static_cast<unsigned>(t));
                StretchPitchShifter shifter(
                    48000.0f, {.block_samples = block, .interval_samples = block / 4});
                std::vector<float> input(3 * block);
                for (std::size_t i = 0; i < input.size(); ++i) {
                    input[i] =
                        static_cast<float>(std::sin(0.01 * static_cast<double>(i * (t + 1))));
                }
                std::vector<float> output(input.size());
                shifter.process(input, output);
                for (std::size_t i = block; i < output.size(); ++i) {
                    if (std::abs(output[i] - input[i - block]) > 1e-4f) {
                        ++failures[t];
                    }
                }
                static_cast<void>(world.size());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

}  // namespace
