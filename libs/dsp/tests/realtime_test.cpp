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

double soft_clip(double x, double drive) {
    return std::tanh(x * drive);
}

// Every block is built (and allocates) up front; what runs on the audio thread afterwards,
// including parameter changes and resets, must not touch the heap.
TEST(AudioThread, BlocksNeverAllocateAfterConstruction) {
    RampedBiquad biquad(BiquadKind::Peaking, 1000.0f, 1.0f, 3.0f, 48000.0f);
    RampedBiquadCascade cascade(BiquadKind::LowPass, 1500.0f, 3.0f, 0.0f, 48000.0f);
    RampedBiquadQuad quad(BiquadKind::BandPass, 3000.0f, 1.0f, 0.0f, 48000.0f);
    FractionalDelay delay(288.0f);
    DelayPitchShifter shifter(PitchShiftMode::Compat, 0.1f, 48000.0f);
    FdnReverb reverb(1.5f, 48000.0f);
    Waveshaper shaper(soft_clip, 1.0f, 1024, 64, 3840, true);
    Oversampler oversampler(2, 128);
    Compressor compressor(CompressorSettings{}, 48000.0f);
    PitchTracker tracker(48000.0f, 60.0f, 1000.0f);
    Psola psola(48000.0f, 60.0f, 1000.0f, 2, 0, 0);
    PhraseDetector phrase(48000.0f);
    SpeechGate gate(48000.0f);
    BandNoise crackle(800.0f, 8000.0f, 2.0f, 1, 48000.0f);
    SquelchBurst squelch(2, 48000.0f);
    SawCarrier carrier(48000.0);
    VocoderBand band{};
    std::vector<float> block(128, 0.25f);

    qm::testing::AllocationScope scope;
    biquad.freq.glide_to(2000.0f, 960);
    cascade.q.glide_to(1.0f, 960);
    quad.freq.glide_to(1000.0f, 960);
    shifter.set_pitch(7.0f);
    reverb.set_decay(1.0f, 3.0f, 1.2f);
    shaper.set_drive(5.0f);
    crackle.trigger(0.5f);
    squelch.render(0.3f);
    carrier.set_frequency(110.0f);
    for (std::uint32_t i = 0; i < 4800; ++i) {
        const float x = std::sin(0.03f * static_cast<float>(i));
        float y = biquad.process(i, x) + cascade.process(x) + cascade.process_at(i, x);
        y += delay.process(x, 100.5f) + shifter.process(i, x) + reverb.process(x);
        y += shaper.process(i, x) + compressor.process(i, x);
        tracker.process(i, x);
        phrase.process(i, x);
        gate.process(i, x);
        y += crackle.next_sample() + squelch.next_sample() + carrier.next_sample();
        y += band.filters[0].process_at(i, x);
        band.followers[0].process(y);
    }
    for (std::uint64_t start = 0; start < 4800; start += block.size()) {
        quad.process_block(start, block);
        oversampler.process(block, start, [&](std::uint64_t p, float x) {
            return shaper.process(static_cast<std::uint32_t>(p), x);
        });
    }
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
    EXPECT_EQ(scope.counts().frees, 0u);
}

}  // namespace
