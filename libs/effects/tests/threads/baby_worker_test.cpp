// The "baby" effect as the engine gets it from the registry: the frame processor on the
// asynchronous host's worker thread, with resamplers where the device rate is not 48 kHz. The
// wet voice must arrive exactly where the reported latency says.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-core/async_processor.hpp>
#include <quillmarsh/effects/baby_factory.hpp>
#include <quillmarsh/effects/effect_registry.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>
#include <quillmarsh/testing/pitch_track.hpp>
#include <quillmarsh/testing/signals.hpp>

#include "../effect_bench.hpp"
#include "baby/baby_processor.hpp"

namespace qm::effects::baby {
namespace {

constexpr std::size_t kBlock = 256;

// Syllables of a 150 Hz vowel-like tone (harmonics falling as 1/k up to 4 kHz): 250 ms on,
// 50 ms off, with sharp onsets that mark where the voice starts, over a faint noise floor.
std::vector<float> syllables(double rate, double seconds) {
    const auto length = static_cast<std::size_t>(rate * seconds);
    std::vector<float> x = bench::noise(length, 3e-4f, 11);
    const auto period = static_cast<std::size_t>(rate * 0.3);
    const auto on = static_cast<std::size_t>(rate * 0.25);
    for (int k = 1; k * 150 < 4000; ++k) {
        const std::vector<float> harmonic = testing::sine(150.0 * k, rate, length, 0.2 / k);
        for (std::size_t i = 0; i < length; ++i) {
            if (i % period < on) {
                x[i] += harmonic[i];
            }
        }
    }
    return x;
}

// Level per millisecond-long frame.
std::vector<double> envelope(std::span<const float> x, std::size_t frame) {
    std::vector<double> out(x.size() / frame);
    for (std::size_t f = 0; f < out.size(); ++f) {
        double sum = 0.0;
        for (std::size_t i = 0; i < frame; ++i) {
            sum += std::fabs(x[f * frame + i]);
        }
        out[f] = sum / static_cast<double>(frame);
    }
    return out;
}

// The delay of `output` behind `input` in samples, from their envelopes, to a frame.
std::size_t envelope_delay(std::span<const float> input, std::span<const float> output,
                           std::size_t frame, std::size_t max_delay) {
    const std::vector<double> a = envelope(input, frame);
    const std::vector<double> b = envelope(output, frame);
    const auto mean = [](const std::vector<double>& v) {
        double sum = 0.0;
        for (const double x : v) {
            sum += x;
        }
        return sum / static_cast<double>(v.size());
    };
    const double ma = mean(a);
    const double mb = mean(b);
    std::size_t best_lag = 0;
    double best = -1e300;
    for (std::size_t lag = 0; lag * frame <= max_delay; ++lag) {
        double sum = 0.0;
        for (std::size_t n = 0; n + lag < b.size(); ++n) {
            sum += (a[n] - ma) * (b[n + lag] - mb);
        }
        if (sum > best) {
            best = sum;
            best_lag = lag;
        }
    }
    return best_lag * frame;
}

// The baby voice's own output for `input` at 48 kHz, hop by hop, as the host would place it
// with `host` (inline mode, so every hop runs inside process()); with no host, the processor's
// output itself.
std::vector<float> reference(std::span<const float> input, bool through_inline_host) {
    if (!through_inline_host) {
        auto processor = BabyProcessor::from_settings(bench::settings("{}"));
        std::vector<float> out(input.size(), 0.0f);
        for (std::size_t at = 0; at + BabyProcessor::kHop <= input.size();
             at += BabyProcessor::kHop) {
            EXPECT_TRUE(processor->process_frame(input.subspan(at, BabyProcessor::kHop),
                                                 std::span(out).subspan(at, BabyProcessor::kHop)));
        }
        return out;
    }
    audio::AsyncSettings settings = BabyFactory::kHostSettings;
    settings.run_inline = 1;
    audio::AsyncProcessor host(BabyProcessor::from_settings(bench::settings("{}")), settings);
    EXPECT_TRUE(
        host.prepare({.max_block = kBlock, .sample_rate = 48000.0f, .callback_frames = kBlock}));
    host.set_active(true);
    std::vector<float> out(input.begin(), input.end());
    bench::render(host, out, kBlock);
    return out;
}

struct WorkerRun {
    std::vector<float> output;
    std::size_t latency = 0;
    std::uint64_t missing_samples = 0;
    std::uint64_t allocations = 0;  // by the worker, once running
};

// `input` through the "baby" effect of the built-in registry at `rate`, activated, in blocks
// that come `slowdown` times slower than a device would send them.
WorkerRun run_through_registry(float rate, std::span<const float> input, double slowdown) {
    WorkerRun run;
    const EffectRegistry registry = EffectRegistry::with_builtin_effects();
    auto created =
        registry.create("baby", bench::settings("{}"),
                        {.max_block = kBlock, .sample_rate = rate, .callback_frames = kBlock});
    EXPECT_TRUE(created) << rate;
    if (!created) {
        return run;
    }
    audio::Effect& effect = *created->effect;
    run.latency = effect.latency();
    run.output.assign(input.begin(), input.end());
    testing::ThreadAllocationWatch watch("qm-async-node");
    effect.set_active(true);
    const auto pause = std::chrono::duration<double>(slowdown * kBlock / rate);
    for (std::size_t at = 0; at < run.output.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, run.output.size() - at);
        effect.process({.position = at, .frames = n, .sample_rate = rate},
                       std::span(run.output).subspan(at, n));
        std::this_thread::sleep_for(pause);
    }
    run.allocations = watch.counts().allocations + watch.counts().frees;
    run.missing_samples = effect.shared_status()->missing_samples.load();
    return run;
}

TEST(BabyWorker, TheWetVoiceArrivesAtTheReportedLatencyAtEitherRate) {
    // The voice's level follows the input's a little late (voicing is decided on evidence, the
    // gate opens over 2 ms): that lag, measured on the processor alone, is the part of the
    // envelopes' delay that is not latency.
    const std::vector<float> at_48k = syllables(48000.0, 1.5);
    const double own_lag_s =
        (static_cast<double>(envelope_delay(at_48k, reference(at_48k, false), 48, 4000)) -
         BabyProcessor::kLatency) /
        48000.0;
    EXPECT_GE(own_lag_s, 0.0);
    EXPECT_LT(own_lag_s, 0.01);

    for (const float rate : {48000.0f, 44100.0f}) {
        const std::vector<float> input = rate == 48000.0f ? at_48k : syllables(rate, 1.5);
        // Slower than real time, so that the worker keeps up even under a sanitizer on a busy
        // machine (the host counts its timing in samples, not seconds); slower still when it
        // did not.
        WorkerRun run;
        for (const double slowdown : {3.0, 8.0, 20.0}) {
            run = run_through_registry(rate, input, slowdown);
            if (run.missing_samples == 0) {
                break;
            }
        }
        ASSERT_EQ(run.missing_samples, 0u) << rate << ": the worker never kept up";
        EXPECT_EQ(run.allocations, 0u) << rate;
        const std::size_t latency = run.latency;
        const std::vector<float>& output = run.output;

        // Millisecond frames: the syllables' onsets and ends mark the delay.
        const auto frame = static_cast<std::size_t>(rate / 1000.0f);
        const double delay_s =
            static_cast<double>(envelope_delay(input, output, frame, 2 * latency)) / rate;
        const double expected_s = static_cast<double>(latency) / rate + own_lag_s;
        EXPECT_NEAR(delay_s, expected_s, 0.0015) << rate;

        // It is the baby voice, not the dry 150 Hz the host falls back on.
        const auto frames = testing::yin_pitch_track(std::span(output).subspan(latency), rate,
                                                     {.silence_rms = 0.02});
        const std::optional<double> pitch = testing::median_f0_hz(frames);
        ASSERT_TRUE(pitch) << rate;
        EXPECT_LT(std::fabs(testing::cents(*pitch, 470.0)), 300.0) << rate << ": " << *pitch;

        // Without resamplers, and with every wet sample in time, the worker's output is the
        // inline host's sample for sample once the crossfade from the dry signal is over.
        if (rate == 48000.0f) {
            const std::vector<float> inline_output = reference(input, true);
            for (std::size_t n = latency + 480; n < output.size(); ++n) {
                ASSERT_EQ(output[n], inline_output[n]) << n;
            }
        }
    }
}

}  // namespace
}  // namespace qm::effects::baby
