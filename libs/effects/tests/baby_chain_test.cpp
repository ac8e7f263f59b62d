// The baby chain's timing and gate on plain signals.
#include "baby/baby_chain.hpp"

#include <cmath>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/testing/speech.hpp>

namespace qm::effects::baby {
namespace {

const BabyParams kParams{.pitch = 470.0, .expression = 1.45, .size = 1.6, .breath = 0.2};

BabyChain make_chain(const BabyStyle& style = BabyStyle::child(BabyTuning{})) {
    return BabyChain(WorldAnalyzerConfig{}, BabyChainConfig{}, kParams, std::nullopt, style);
}

TEST(BabyChain, TheFirstFrameNeeds1019Samples) {
    BabyChain chain = make_chain();
    BabyOutputRing ring(100000);
    const std::vector<float> zeros(1019, 0.0f);
    chain.process_hop(std::span(zeros).first(59), ring);
    EXPECT_EQ(chain.frames(), 0u);
    chain.process_hop(std::span(zeros).subspan(59, 959), ring);
    EXPECT_EQ(chain.frames(), 0u);
    chain.process_hop(std::span(zeros).last(1), ring);
    EXPECT_EQ(chain.frames(), 1u);
    // Every further 240 samples make one more, however the input is cut.
    const std::vector<float> more(2400, 0.0f);
    chain.process_hop(more, ring);
    EXPECT_EQ(chain.frames(), 11u);
}

TEST(BabyChain, TheGateClosesOnSilence) {
    struct Case {
        bool speech_first;
        BabyStyle style;
        double gate_db;
    };
    // Digital silence from the start leaves the noise floors empty: both SNRs read 0 dB, 6 dB
    // under the threshold, three times that attenuation. After speech the floors know a level
    // and the SNRs of silence fall far below: the full 30 dB. (The gate is the same in both
    // styles.)
    const Case cases[] = {{false, BabyStyle::classic(), -18.0},
                          {true, BabyStyle::child(BabyTuning{}), -30.0}};
    for (const Case& c : cases) {
        BabyChain chain = make_chain(c.style);
        BabyOutputRing ring(1 << 20);
        if (c.speech_first) {
            const std::vector<float> voice = testing::speech(testing::SpeechVoice::Female);
            chain.process_hop(std::span(voice).first(48000 * 3), ring);
        }
        const std::vector<float> silence(48000 * 2, 0.0f);
        chain.process_hop(silence, ring);
        EXPECT_NEAR(20.0 * std::log10(chain.gate_gain()), c.gate_db, 0.1);
        EXPECT_EQ(chain.output_f0(), 0.0);
        EXPECT_EQ(chain.overflow_count(), 0u);
    }
}

TEST(BabyOutputRing, KeepsOrderAcrossItsEndAndDropsWhatFindsItFull) {
    BabyOutputRing ring(5);
    ring.prime(2);
    std::vector<float> out(5, -1.0f);
    const std::vector<float> first = {1.0f, 2.0f};
    ring.push(first);
    EXPECT_EQ(ring.pop(std::span(out).first(3)), 3u);  // the two zeros, then 1
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2], 1.0f);
    // 2 is held; four more wrap past the end and the last two of them find the ring full.
    const std::vector<float> second = {3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};
    ring.push(second);
    EXPECT_EQ(ring.size(), 5u);
    EXPECT_EQ(ring.overflow_count(), 2u);
    EXPECT_EQ(ring.pop(out), 5u);
    EXPECT_EQ(out, (std::vector<float>{2.0f, 3.0f, 4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(ring.pop(out), 0u);
}

}  // namespace
}  // namespace qm::effects::baby
