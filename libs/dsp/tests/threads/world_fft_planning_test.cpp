#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/world/fft.hpp>

namespace {

using qm::dsp::world::ForwardRealFft;
using qm::dsp::world::InverseRealFft;

// Records made on several threads at once share the process's plans: each plan is made once,
// under the planner lock, and every thread's transforms come out right.
TEST(WorldFftPlanning, RecordsBuiltOnManyThreadsAtOnceTransformCorrectly) {
    constexpr int kThreads = 4;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            // Sizes shared between threads and sizes of this thread alone.
            for (const std::uint64_t size : {96u, 250u, 512u, 730u + 2u * t, 1000u}) {
                ForwardRealFft forward(size);
                InverseRealFft inverse(size);
                for (std::size_t i = 0; i < forward.input().size(); ++i) {
                    forward.input()[i] = std::sin(0.01 * static_cast<double>(i * (t + 1)));
                }
                forward.process();
                std::copy(forward.spectrum().begin(), forward.spectrum().end(),
                          inverse.spectrum().begin());
                inverse.process();
                const double n = static_cast<double>(forward.size());
                for (std::size_t i = 0; i < forward.input().size(); ++i) {
                    if (std::abs(inverse.output()[i] / n - forward.input()[i]) > 1e-9) {
                        ++failures[t];
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

}  // namespace
