/*
 * Proves that the audio blocks do no heap work once they are built. All objects and the sample
 * buffer are created first, then an allocation counter is opened, and under it come parameter
 * changes, 4800 samples one by one, block processing and resets. The computed sound isn't checked;
 * only the counts of allocations and frees are, at the very end.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/band_noise.hpp>
#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/compressor.hpp>
#include <quillmarsh/dsp/delay_pitch_shifter.hpp>
#include <quillmarsh/dsp/fdn_reverb.hpp>
#include <quillmarsh/dsp/fractional_delay.hpp>
#include <quillmarsh/dsp/oversampler.hpp>
#include <quillmarsh/dsp/phrase_detector.hpp>
#include <quillmarsh/dsp/pitch_tracker.hpp>
#include <quillmarsh/dsp/psola.hpp>
#include <quillmarsh/dsp/saw_carrier.hpp>
#include <quillmarsh/dsp/speech_gate.hpp>
#include <quillmarsh/dsp/squelch_burst.hpp>
#include <quillmarsh/dsp/vocoder_band.hpp>
#include <quillmarsh/dsp/waveshaper.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>

namespace {

using namespace qm::dsp;

// The shaping curve, a plain function with no captured state.
double soft_clip(double x, double drive) {
    return std::tanh(x * drive);
}

// Every block is built (and allocates) up front; what runs on the audio thread afterwards,
// including parameter changes and resets, must not touch the heap.
TEST(AudioThread, BlocksNeverAllocateAfterConstruction) {
    RampedBiquad biquad(
        48000.0f, {.kind = BiquadKind::Peaking, .freq_hz = 1000.0f, .q = 1.0f, .gain_db = 3.0f});
    RampedBiquadCascade cascade(
        48000.0f, {.kind = BiquadKind::LowPass, .freq_hz = 1500.0f, .resonance_db = 3.0f});
    RampedBiquadQuad quad(48000.0f, {.kind = BiquadKind::BandPass, .freq_hz = 3000.0f, .q = 1.0f});
    FractionalDelay delay(288.0f);
    DelayPitchShifter shifter(48000.0f, PitchShiftMode::Compat, 0.1f);
    FdnReverb reverb(48000.0f, 1.5f);
    Waveshaper shaper({.curve = soft_clip,
                       .drive = 1.0f,
                       .table_length = 1024,
                       .slice = 64,
                       .xfade_samples = 3840,
                       .linear_xfade = true});
    Oversampler oversampler(2, 128);
    Compressor compressor(48000.0f, CompressorSettings{});
    PitchTracker tracker(48000.0f, 60.0f, 1000.0f);
    Psola psola(48000.0f, {.lowest_hz = 60.0f,
                           .highest_hz = 1000.0f,
                           .voices = 2,
                           .extra_samples = 0,
                           .min_history_samples = 0});
    PhraseDetector phrase(48000.0f);
    SpeechGate gate(48000.0f);
    BandNoise crackle(48000.0f,
                      {.low_hz = 800.0f, .high_hz = 8000.0f, .burst_ms = 2.0f, .seed = 1});
    SquelchBurst squelch(48000.0f, 2);
    SawCarrier carrier(48000.0);
    VocoderBand band{};
    // Has to stand before the scope, because the vector allocates its storage here.
    std::vector<float> block(128, 0.25f);

    // Counting starts here, so anything that allocates must be built above this line. A new block
    // needs its construction above, and its setters, processing and reset below.
    qm::testing::AllocationScope scope;
    // The changes are made inside the scope, so the work they cause in the loop, such as new
    // filter coefficients, is counted as well.
    biquad.freq_hz.glide_to(2000.0f, 960);
    cascade.resonance_db.glide_to(1.0f, 960);
    quad.freq_hz.glide_to(1000.0f, 960);
    shifter.set_pitch(7.0f);
    reverb.set_decay(1.0f, 3.0f, 1.2f);
    shaper.set_drive(5.0f);
    crackle.trigger(0.5f);
    squelch.render(0.3f);
    carrier.set_frequency(110.0f);
    // 4800 samples are 100 ms. That is longer than the crackle's 96 samples and the squelch's
    // 1536, so both the playing and the finished state are run.
    for (std::uint32_t i = 0; i < 4800; ++i) {
        const float x = std::sin(0.03f * static_cast<float>(i));
        // The cascade is called in both its forms, with and without a position.
        float y = biquad.process(i, x) + cascade.process(x) + cascade.process(i, x);
        y += delay.process(x, 100.5f) + shifter.process(i, x) + reverb.process(x);
        y += shaper.process(i, x) + compressor.process(i, x);
        tracker.process(i, x);
        phrase.process(i, x);
        gate.process(i, x);
        y += crackle.next_sample() + squelch.next_sample() + carrier.next_sample();
        y += band.filters[0].process(i, x);
        band.followers[0].process(y);
    }
    // 4800 / 128 = 37.5, so 38 full blocks run and the last one starts at 4736.
    for (std::uint64_t start = 0; start < 4800; start += block.size()) {
        quad.process(start, block);
        // The lambda runs at four times the rate. Its positions stay below 4 * 4864 = 19456, so
        // the cast to 32 bits loses nothing.
        oversampler.process(start, block, [&](std::uint64_t p, float x) {
            return shaper.process(static_cast<std::uint32_t>(p), x);
        });
    }
    // Claims 4000 samples as written, though the ring holds none of the signal. With too few
    // samples the search would return its prediction at once and its main path wouldn't be run.
    psola.written = 4000;
    psola.find_epoch(1000, 1500, 480.0f);
    biquad.reset();
    cascade.reset();
    quad.reset();
    delay.reset();
    shifter.reset();
    shaper.reset();
    oversampler.reset();
    compressor.reset();
    tracker.reset();
    phrase.reset();
    gate.reset();
    squelch.reset();
    band.reset();
    EXPECT_EQ(scope.counts().allocations, 0u);
    // Frees are counted separately, because releasing memory on the audio thread can block just as
    // allocating can.
    EXPECT_EQ(scope.counts().frees, 0u);
}

}  // namespace
