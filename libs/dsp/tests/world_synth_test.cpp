/*
 * Checks the minimum-phase spectrum against a slow direct calculation, and the streaming
 * synthesizer through its public calls. Frames are pushed, each push places pulses on a running
 * sample axis, and rendering hands out whole blocks for as long as a later pulse is known. The
 * helpers build frames, push them and collect the samples, either after every push or at the end.
 * Many tests feed two synthesizers, or one before and after a reset, and demand equal samples, so
 * the noise has to be repeatable as well as the pulses.
 */
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/world/synth.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>

namespace {

using qm::dsp::world::Complex;
using qm::dsp::world::MinimumPhase;
using qm::dsp::world::WorldSynthesizer;

// The minimum-phase spectrum of amplitude sqrt(power) by the real cepstrum, term by term: the
// mirrored log-amplitude's DFT C, folded onto positive quefrencies (C[0], 2 C[k], C[n/2]),
// transformed again to M, and H[k] = e^(M[k] / n).
std::vector<Complex> direct_minimum_phase(const std::vector<double>& power) {
    // The input holds the bins 0 to n/2, so 33 bins give n = 64 and 6 bins give n = 10.
    const std::size_t n = 2 * (power.size() - 1);
    const auto dft = [n](const std::vector<Complex>& x) {
        std::vector<Complex> out(n);
        for (std::size_t k = 0; k < n; ++k) {
            for (std::size_t j = 0; j < n; ++j) {
                // Taking j * k modulo n keeps the angle within one turn, which changes nothing in
                // the factor but avoids the rounding of large angles; the caller compares to
                // 1e-12.
                out[k] += x[j] *
                          std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(j * k % n) /
                                              static_cast<double>(n));
            }
        }
        return out;
    };
    std::vector<Complex> log_amplitude(n);
    for (std::size_t j = 0; j < n; ++j) {
        // Indices above n/2 read the mirrored bin: with n = 10, j = 7 reads power[3]. Halving the
        // log takes the square root of the power, which must be above zero for the log to be
        // finite.
        log_amplitude[j] = std::log(power[j <= n / 2 ? j : n - j]) / 2.0;
    }
    const std::vector<Complex> c = dft(log_amplitude);
    std::vector<Complex> folded(n);
    folded[0] = c[0];
    // Indices above n/2 stay zero, their share carried by the doubled lower half. Indices 0 and
    // n/2 are their own mirror images and are therefore not doubled.
    for (std::size_t k = 1; k < n / 2; ++k) {
        folded[k] = 2.0 * c[k];
    }
    folded[n / 2] = c[n / 2];
    const std::vector<Complex> m = dft(folded);
    std::vector<Complex> h(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        // Neither DFT is scaled, so the factor n is removed here. For a constant power P only c[0]
        // = n ln(P) / 2 is non-zero, every m[k] equals it, and h[k] comes out as sqrt(P).
        h[k] = std::exp(m[k] / static_cast<double>(n));
    }
    return h;
}

TEST(WorldMinimumPhase, MatchesTheCepstralConstructionTermByTerm) {
    // A half of even size (the half-size transforms) and an odd one (whole-sequence transforms).
    for (const std::size_t n : {64, 10}) {
        std::vector<double> power(n / 2 + 1);
        for (std::size_t k = 0; k < power.size(); ++k) {
            // A resonance over a sloping floor, down to the 1e-12 of an empty bin.
            const double f = static_cast<double>(k) / static_cast<double>(n / 2);
            // f runs from 0 at the first bin to 1 at the last. The added 1e-12 keeps each power
            // above zero, as the logarithm requires.
            power[k] = 1e-12 + 0.5 / (1.0 + 40.0 * (f - 0.3) * (f - 0.3)) * std::exp(-6.0 * f);
        }
        MinimumPhase minimum_phase(n);
        // The input goes straight into the object's own buffer, which has to be filled before
        // compute is called.
        std::copy(power.begin(), power.end(), minimum_phase.power().begin());
        std::vector<Complex> spectrum(n / 2 + 1);
        minimum_phase.compute(spectrum);
        const std::vector<Complex> expected = direct_minimum_phase(power);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            // The tolerance scales with the bin's magnitude, not with the single part, so a real
            // or imaginary part close to zero is not held to an impossible relative precision.
            EXPECT_NEAR(spectrum[k].real(), expected[k].real(), 1e-12 * std::abs(expected[k]))
                << n << " " << k;
            EXPECT_NEAR(spectrum[k].imag(), expected[k].imag(), 1e-12 * std::abs(expected[k]))
                << n << " " << k;
        }
    }
}

// The baby chain's settings: 48 kHz, 5 ms frames, FFT 4096, blocks of 64, 64 queued frames.
WorldSynthesizer chain_synthesizer() {
    return WorldSynthesizer(48000, 5.0, 4096, 64, 64);
}

// The arguments of one push_frame call: f0 in Hz, where 0 means unvoiced, then the power and the
// aperiodicity of each bin.
struct Frame {
    double f0;
    std::vector<double> spectrum;
    std::vector<double> aperiodicity;
};

// 2049 bins are 4096 / 2 + 1, so these frames match the FFT size of chain_synthesizer.
Frame flat_frame(double f0, double power = 1e-4, double aperiodicity = 0.001) {
    return {f0, std::vector<double>(2049, power), std::vector<double>(2049, aperiodicity)};
}

// A frame whose power falls off above 1 kHz, as a voice's does.
Frame sloped_frame(double f0, double aperiodicity = 0.001) {
    Frame frame = flat_frame(f0, 0.0, aperiodicity);
    for (std::size_t b = 0; b < frame.spectrum.size(); ++b) {
        const double f = static_cast<double>(b) * 48000.0 / 4096.0;
        // Bin 128 lies at 128 * 48000 / 4096 = 1500 Hz and gets 1e-4 / (1 + 2.25), about 3.1e-5.
        frame.spectrum[b] = 1e-4 / (1.0 + (f / 1000.0) * (f / 1000.0));
    }
    return frame;
}

// True means that the queue was full and the frame was refused; false means that it was taken.
bool push(WorldSynthesizer& synth, const Frame& frame) {
    return synth.push_frame(frame.f0, frame.spectrum, frame.aperiodicity);
}

// Every pulse placed for frames 0 … frames-1, in order.
std::vector<std::int64_t> pulses_after(WorldSynthesizer& synth, const Frame& frame, int frames) {
    // Frame numbers count from the synthesizer's start, so it must be fresh for k to match.
    // Nothing is rendered here, so the frames pile up and their number must stay within the
    // queue's 64.
    std::vector<std::int64_t> pulses;
    for (int k = 0; k < frames; ++k) {
        push(synth, frame);
        const auto placed = synth.pulses_of(k);
        pulses.insert(pulses.end(), placed.begin(), placed.end());
    }
    return pulses;
}

// Renders every block the synthesizer will give and returns the samples.
std::vector<double> drain(WorldSynthesizer& synth) {
    std::vector<double> out;
    std::vector<double> block(synth.block());
    // The first refusal ends the loop, so samples not yet covered by a later pulse stay in the
    // synthesizer for the next call.
    while (synth.render(block)) {
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Pushes the frames one by one, rendering after each as the baby chain does.
std::vector<double> stream(WorldSynthesizer& synth, const std::vector<Frame>& frames) {
    std::vector<double> out;
    for (const Frame& frame : frames) {
        // The result of the push is ignored: a frame refused by a full queue would simply be
        // missing from the output. Draining after each push releases the frames already passed.
        push(synth, frame);
        const std::vector<double> rendered = drain(synth);
        out.insert(out.end(), rendered.begin(), rendered.end());
    }
    return out;
}

double energy(std::span<const double> x) {
    return std::inner_product(x.begin(), x.end(), x.begin(), 0.0);
}

// Compares x with itself lag samples later over the overlapping part. Dividing by both energies
// bounds the result to -1 … 1, with values near 1 for a signal that repeats every lag samples. The
// lag must be below the length, and neither part may be all zero.
double normalised_correlation(std::span<const double> x, std::size_t lag) {
    const std::span<const double> a = x.first(x.size() - lag);
    const std::span<const double> b = x.subspan(lag);
    return std::inner_product(a.begin(), a.end(), b.begin(), 0.0) /
           std::sqrt(energy(a) * energy(b));
}

TEST(WorldSynthesizer, ClampsItsConfiguration) {
    const WorldSynthesizer chain = chain_synthesizer();
    EXPECT_EQ(chain.bins(), 2049u);
    EXPECT_EQ(chain.max_interval(), 242u);
    EXPECT_EQ(chain.frame_period(), 0.005);

    // Each argument here is out of range or uneven: rate 0 becomes 1, a period of 0.01 ms becomes
    // 0.1 ms (the getter answers in seconds), FFT size 4095 becomes 4096, and block and queue go
    // from 1 to 2.
    const WorldSynthesizer odd(0, 0.01, 4095, 1, 1);
    EXPECT_EQ(odd.sample_rate(), 1.0);
    EXPECT_EQ(odd.frame_period(), 0.0001);
    EXPECT_EQ(odd.fft_size(), 4096u);
    EXPECT_EQ(odd.block(), 2u);
    EXPECT_EQ(odd.queue_frames(), 2u);
    EXPECT_EQ(WorldSynthesizer(48000, 5.0, 0, 64, 64).fft_size(), 2u);
}

TEST(WorldSynthesizer, PlacesPulsesOnePeriodApart) {
    struct Case {
        double f0;
        double period;  // samples
    };
    // An unvoiced stream runs its pulses at 500 Hz.
    for (const Case c : {Case{100.0, 480.0}, Case{200.0, 240.0}, Case{0.0, 96.0}}) {
        WorldSynthesizer synth = chain_synthesizer();
        // The first frame places no pulse, so 41 frames span 40 steps of 240 samples, 9600 in all.
        // Even the longest period, 480 samples, gives about 20 pulses.
        const std::vector<std::int64_t> pulses = pulses_after(synth, flat_frame(c.f0), 41);
        ASSERT_GE(pulses.size(), 10u) << c.f0;
        // The first pulse comes where the running phase first wraps, a period after the start.
        EXPECT_NEAR(static_cast<double>(pulses.front()), c.period - 2.0, 1.0) << c.f0;
        for (std::size_t i = 1; i < pulses.size(); ++i) {
            ASSERT_NEAR(static_cast<double>(pulses[i] - pulses[i - 1]), c.period, 1.0) << c.f0;
        }
        // Single gaps may be off by a sample because positions are whole numbers. The mean over
        // all gaps has a tighter limit and exposes a steady drift that the check above would let
        // through.
        const double mean_spacing = static_cast<double>(pulses.back() - pulses.front()) /
                                    static_cast<double>(pulses.size() - 1);
        EXPECT_NEAR(mean_spacing, c.period, 0.1) << c.f0;
    }
}

TEST(WorldSynthesizer, RendersABlockOnlyOnceAPulseBeyondItIsKnown) {
    WorldSynthesizer synth = chain_synthesizer();
    std::vector<double> block(64);
    // The first frame places no pulse.
    EXPECT_FALSE(push(synth, flat_frame(100.0)));
    EXPECT_TRUE(synth.pulses_of(0).empty());
    EXPECT_FALSE(synth.render(block));

    std::int64_t last_pulse = 0;
    for (int frame = 1; frame < 12; ++frame) {
        push(synth, flat_frame(100.0));
        // A 100 Hz period is twice as long as a frame, so some frames place no pulse and
        // last_pulse keeps its earlier value.
        for (const std::int64_t p : synth.pulses_of(frame)) {
            last_pulse = p;
        }
        while (true) {
            const std::int64_t before = synth.rendered();
            const bool rendered = synth.render(block);
            // The block's end must lie strictly before the newest pulse. With that pulse at 478,
            // the block starting at 384 is given, since 448 < 478, but the one starting at 448
            // would end at 512 and is refused.
            EXPECT_EQ(rendered, before + 64 < last_pulse) << frame;
            if (!rendered) {
                EXPECT_EQ(synth.rendered(), before);
                break;
            }
            EXPECT_EQ(synth.rendered(), before + 64);
        }
    }
    EXPECT_GT(synth.rendered(), 0);
}

TEST(WorldSynthesizer, RefusesFramesWhileItsQueueIsFull) {
    WorldSynthesizer full = chain_synthesizer();
    WorldSynthesizer reference = chain_synthesizer();
    for (int k = 0; k < 64; ++k) {
        EXPECT_FALSE(push(full, flat_frame(150.0)));
        push(reference, flat_frame(150.0));
    }
    EXPECT_TRUE(full.queue_full());
    // This frame differs from the queued ones in f0, power and aperiodicity, so any effect it had
    // on the state would show in the comparison of the samples.
    EXPECT_TRUE(push(full, flat_frame(300.0, 1.0, 0.5)));
    EXPECT_TRUE(full.queue_full());
    // The refused frame left no trace.
    EXPECT_EQ(drain(full), drain(reference));
    // Rendering released the frames it passed, so pushing works again.
    EXPECT_FALSE(full.queue_full());
    EXPECT_FALSE(push(full, flat_frame(150.0)));
}

TEST(WorldSynthesizer, ResetRecoversAStalledStream) {
    // 0.1 ms frames hold no pulse of a 50 Hz voice: two queued frames stall the stream.
    WorldSynthesizer synth(48000, 0.1, 256, 64, 2);
    std::vector<double> block(64);
    EXPECT_FALSE(push(synth, flat_frame(50.0)));
    EXPECT_FALSE(synth.push_frame(50.0, {}, {}));
    // Two frames fill this queue. Only rendering releases frames, and rendering waits for a pulse
    // that no queued frame holds, so reset is the way out.
    EXPECT_TRUE(synth.push_frame(50.0, {}, {}));
    EXPECT_FALSE(synth.render(block));
    EXPECT_TRUE(synth.queue_full());
    synth.reset();
    EXPECT_FALSE(synth.queue_full());
    EXPECT_FALSE(synth.push_frame(50.0, {}, {}));
    EXPECT_EQ(synth.rendered(), 0);
}

TEST(WorldSynthesizer, AShortOutputStillAdvancesAWholeBlock) {
    WorldSynthesizer whole = chain_synthesizer();
    WorldSynthesizer partial = chain_synthesizer();
    for (int k = 0; k < 4; ++k) {
        push(whole, flat_frame(120.0));
        push(partial, flat_frame(120.0));
    }
    std::vector<double> full_block(64);
    // The 9.0 marks samples that render must not touch: it is given only the first 10 of 20, and
    // element 10 is checked afterwards.
    std::vector<double> short_block(20, 9.0);
    ASSERT_TRUE(whole.render(full_block));
    ASSERT_TRUE(partial.render(std::span(short_block).first(10)));
    EXPECT_EQ(partial.rendered(), 64);
    EXPECT_TRUE(std::equal(short_block.begin(), short_block.begin() + 10, full_block.begin()));
    EXPECT_EQ(short_block[10], 9.0);
    ASSERT_TRUE(whole.render(full_block));
    // This matches the second block of the whole-block synthesizer, which shows that the 54
    // samples left out of the first output were skipped, not delivered late.
    ASSERT_TRUE(partial.render(short_block));
    EXPECT_TRUE(std::equal(short_block.begin(), short_block.begin() + 10, full_block.begin()));
}

TEST(WorldSynthesizer, VoicedFramesArePeriodicAndUnvoicedFramesAreNoise) {
    WorldSynthesizer voiced = chain_synthesizer();
    const std::vector<double> tone = stream(voiced, std::vector<Frame>(60, sloped_frame(200.0)));
    WorldSynthesizer unvoiced = chain_synthesizer();
    const std::vector<double> noise = stream(unvoiced, std::vector<Frame>(60, sloped_frame(0.0)));
    ASSERT_GT(tone.size(), 8000u);
    ASSERT_GT(noise.size(), 8000u);
    // Skipping the first 2000 samples leaves out the start of the stream, where no pulse has
    // sounded yet.
    const std::span<const double> steady_tone = std::span(tone).subspan(2000, 6000);
    const std::span<const double> steady_noise = std::span(noise).subspan(2000, 6000);
    EXPECT_GT(normalised_correlation(steady_tone, 240), 0.95);
    // 96 samples is the pulse spacing of an unvoiced stream, so this shows that the 500 Hz pulse
    // rate is not audible as a pitch; 240 is the period of the voiced tone.
    EXPECT_LT(std::abs(normalised_correlation(steady_noise, 96)), 0.2);
    EXPECT_LT(std::abs(normalised_correlation(steady_noise, 240)), 0.2);
    EXPECT_GT(energy(steady_noise), 0.0);
}

TEST(WorldSynthesizer, AperiodicFirstBinSilencesThePeriodicPart) {
    const auto render_with_first_bin = [](double first) {
        WorldSynthesizer synth = chain_synthesizer();
        Frame frame = flat_frame(150.0, 1e-4, 0.0);
        frame.aperiodicity[0] = first;
        return energy(stream(synth, std::vector<Frame>(20, frame)));
    };
    // The other bins (0, clamped to 0.001) would let the periodic part through at full level.
    const double periodic = render_with_first_bin(0.999);         // squared 0.998
    // 0.9996 squared is about 0.9992. Only bin 0 differs between the two runs, so the drop in
    // energy by more than 10000 comes from that bin alone.
    const double aperiodic_only = render_with_first_bin(0.9996);  // squared above 0.999
    EXPECT_GT(periodic, 0.0);
    EXPECT_LT(aperiodic_only, 1e-4 * periodic);
}

TEST(WorldSynthesizer, SynthesisesNonFiniteInputsAsSilenceAndNoise) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<Frame> odd;
    std::vector<Frame> clean;
    for (int k = 0; k < 20; ++k) {
        Frame frame = flat_frame(k % 3 == 0 ? nan : 140.0);
        Frame expected = flat_frame(k % 3 == 0 ? 0.0 : 140.0);
        // Every seventh bin is spoiled, even ones with NaN and odd ones with infinity. Bin 0 is
        // among them, and its full aperiodicity also silences the periodic part of these frames.
        for (std::size_t b = 0; b < 2049; b += 7) {
            frame.spectrum[b] = b % 2 == 0 ? nan : inf;
            expected.spectrum[b] = 0.0;
            frame.aperiodicity[b] = nan;
            expected.aperiodicity[b] = 1.0;
        }
        odd.push_back(frame);
        clean.push_back(expected);
    }
    // Short slices count as missing bins: empty spectrum, full aperiodicity.
    odd.push_back({140.0, {}, {}});
    clean.push_back({140.0, std::vector<double>(2049, 0.0), std::vector<double>(2049, 1.0)});
    odd.push_back(flat_frame(-20.0));
    clean.push_back(flat_frame(0.0));
    // Ordinary voiced frames at the end show that the odd values left nothing behind in the
    // synthesizer's state.
    odd.insert(odd.end(), 5, flat_frame(140.0));
    clean.insert(clean.end(), 5, flat_frame(140.0));

    WorldSynthesizer with_odd_values = chain_synthesizer();
    WorldSynthesizer with_clean_values = chain_synthesizer();
    const std::vector<double> a = stream(with_odd_values, odd);
    const std::vector<double> b = stream(with_clean_values, clean);
    // Two empty outputs would compare equal and prove nothing.
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    // The comparison already fails on NaN, which never equals itself, but equal infinities on both
    // sides would pass it.
    for (const double v : a) {
        ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(WorldSynthesizer, ResetStartsOverExactlyAndNothingAllocates) {
    std::vector<Frame> frames;
    for (int k = 0; k < 30; ++k) {
        // The stream crosses the changes of state: ten unvoiced frames, five voiced but very
        // aperiodic ones, then nearly periodic ones, with f0 rising from 140 Hz at k = 10 to 197
        // Hz at k = 29.
        frames.push_back(flat_frame(k < 10 ? 0.0 : 110.0 + 3.0 * k, 1e-4, k < 15 ? 0.9 : 0.01));
    }
    WorldSynthesizer synth = chain_synthesizer();
    const std::vector<double> first = stream(synth, frames);

    std::vector<double> again;
    // The output and the block get their memory before the counting starts, so that an allocation
    // counted below can only come from the synthesizer.
    again.reserve(first.size());
    std::vector<double> block(64);
    {
        qm::testing::AllocationScope scope;
        synth.reset();
        for (const Frame& frame : frames) {
            push(synth, frame);
            // The loop is written out because drain and stream build vectors of their own, which
            // would be counted.
            while (synth.render(block)) {
                again.insert(again.end(), block.begin(), block.end());
            }
        }
        EXPECT_EQ(scope.counts().allocations, 0u);
    }
    EXPECT_EQ(again, first);
}

}  // namespace
