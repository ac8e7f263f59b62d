/*
 * Builds the audio blocks with lengths at the edges of what they accept and checks the outcome at
 * construction, before a sample is processed. Oversized requests must throw, while unusable
 * half-band lengths are quietly corrected.
 */
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/compressor.hpp>
#include <quillmarsh/dsp/delay_pitch_shifter.hpp>
#include <quillmarsh/dsp/delay_ring.hpp>
#include <quillmarsh/dsp/fdn_reverb.hpp>
#include <quillmarsh/dsp/fractional_delay.hpp>
#include <quillmarsh/dsp/halfband.hpp>
#include <quillmarsh/dsp/oversampler.hpp>
#include <quillmarsh/dsp/psola.hpp>

namespace {

using namespace qm::dsp;

// Absurd rates, sizes and delays derive buffer lengths beyond anything allocatable. They must be
// refused when the block is built, not wrap round to a tiny buffer that later calls overrun.
TEST(BlockSizes, LengthsNoMemoryCanHoldAreRefusedAtConstruction) {
    // Finite, so a check for NaN or infinity lets it through, yet far above 2^64 (about 1.8e19),
    // where converting a float to a 64-bit integer is undefined.
    constexpr float kHuge = 1e30f;
    EXPECT_THROW(DelayRing{std::numeric_limits<std::size_t>::max()}, std::length_error);
    EXPECT_THROW(DelayRing{std::size_t{1} << 63}, std::length_error);
    EXPECT_THROW(FractionalDelay{kHuge}, std::length_error);
    EXPECT_THROW(Compressor(kHuge, CompressorSettings{}), std::length_error);
    EXPECT_THROW(Psola(kHuge, {.lowest_hz = 60.0f, .highest_hz = 1000.0f}), std::length_error);
    // Four times 2^63 wraps to 0 in 64 bits, whereas twice 2^62 is 2^63, which fits but is still
    // too large.
    EXPECT_THROW(Oversampler(Oversampler::Times4, std::uint64_t{1} << 63), std::length_error);
    EXPECT_THROW(Oversampler(Oversampler::Times2, std::uint64_t{1} << 62), std::length_error);
    EXPECT_THROW(FdnReverb(kHuge, 1.0f), std::length_error);
    EXPECT_THROW(FdnReverb(48000.0f, kHuge), std::length_error);
    EXPECT_THROW(DelayPitchShifter(kHuge, PitchShiftMode::Exact, 0.1f), std::length_error);
}

TEST(BlockSizes, HalfbandLengthsBelowThreeOrEvenAreMadeOddAndAtLeastThree) {
    struct Case {
        std::uint64_t asked, made;
    };
    for (const Case c : {Case{0, 3}, Case{1, 3}, Case{2, 3}, Case{3, 3}, Case{22, 23}}) {
        SCOPED_TRACE(c.asked);
        const HalfbandStage stage = design_halfband_fir(c.asked);
        EXPECT_EQ(stage.length(), c.made);
        // The stored taps leave out the centre: length 23 gives 12, length 3 gives 2. They must
        // sum to 0.5 for unity gain at 0 Hz.
        ASSERT_EQ(stage.taps().size(), (c.made + 1) / 2);
        double dc = 0.5;  // the centre tap
        for (const float tap : stage.taps()) {
            dc += tap;
        }
        EXPECT_NEAR(dc, 1.0, 1e-6);
    }
}

}  // namespace
