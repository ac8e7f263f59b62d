// The host in inline mode: the processor runs inside process(), so every check is exact and
// independent of timing. The worker mode has its own tests under threads/.

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-core/async_processor.hpp>
#include <quillmarsh/testing/allocation_counter.hpp>

#include "fake_frame_processor.hpp"

namespace {

using namespace qm::audio;
using qm::audio::testing::FakeFrameProcessor;
using qm::audio::testing::Probe;
using State = AsyncProcessor::RunState;

// The expected numbers below rest on these settings: the 10 ms fade gives kFade, and 65 ms is the
// budget quoted in the error text. Changing either means working out those constants again.
constexpr AsyncSettings kInline{1, 10.0f, 65.0f, 2000, 3, 5000, 1};
// In order: model rate, hop, processor latency and crossfade curve. The fake builds a delay line
// of the third value, 100 samples, so the declared latency is also the real one.
constexpr FrameSpec kSpec{48000, 240, 100, 1};
// H 240 + P 100 + callback 256 + one queued hop 240.
constexpr std::uint32_t kLatency = 836;
// Hop k is due at output sample k × 240 + 736. The processor's own 100 samples are left out
// because they already sit inside the hop: its first sample is input k × 240 − 100, which plays
// 836 samples after it came in.
constexpr std::uint32_t kPrefill = 736;  // kLatency − P
constexpr std::uint32_t kFade = 480;     // 10 ms at 48 kHz

// Couples a host with the probe that steers its processor, and keeps the stream position so that
// successive run() calls form one continuous signal. How the input is cut into calls therefore
// decides at which sample a test can look at the state.
struct Host {
    explicit Host(FrameSpec spec = kSpec, AsyncSettings settings = kInline, float gain = -1.0f)
        : probe(std::make_shared<Probe>()),
          host(std::make_unique<FakeFrameProcessor>(spec, probe, gain), settings) {}

    std::expected<void, AudioCoreError> prepare(float rate = 48000.0f,
                                                std::uint32_t callback = 256) {
        return host.prepare(ProcessConfig{128, rate, callback});
    }

    // Runs `input` through in one call and returns the result.
    std::vector<float> run(std::vector<float> block) {
        // The host works in place on the by-value copy, so the caller's input stays intact as the
        // reference for the comparison.
        host.process(ProcessContext{position, block.size(), 48000.0f}, block);
        position += block.size();
        return block;
    }

    std::uint8_t status() const { return host.shared_status()->state.load(); }

    // Must stay declared before `host`: members are initialised in declaration order, and the fake
    // processor receives a copy of this pointer while `host` is being built.
    std::shared_ptr<Probe> probe;
    AsyncProcessor host;
    std::uint64_t position = 0;
};

// A deterministic signal that never repeats within a test.
std::vector<float> signal(std::size_t length, std::uint32_t seed = 1) {
    std::vector<float> out(length);
    // The generator below is an xorshift, for which zero is a fixed point: a zero state would give
    // a constant signal. The seeds in use (1, 3 and 7) all lead to a non-zero start.
    std::uint32_t state = seed * 2654435761u + 1;
    for (float& x : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The remainder runs from 0 to 20000, so samples lie between −0.5 and 0.5.
        x = static_cast<float>(state % 20001) / 20000.0f - 0.5f;
    }
    return out;
}

// The input delayed by `delay` samples (zeros before it).
float delayed(const std::vector<float>& input, std::size_t t, std::size_t delay) {
    // The comparison has to come before the subtraction, since both operands are unsigned and t −
    // delay would wrap to a huge index.
    return t >= delay ? input[t - delay] : 0.0f;
}

// One row of the prepare() table. An empty `error` marks a row that must succeed, and only then is
// `latency` compared; rows that fail leave it at 0.
struct LatencyCase {
    std::string name;
    FrameSpec spec;
    float rate;
    std::uint32_t callback;
    std::uint32_t latency;  // expected on success
    std::string error;      // expected text on failure
};

TEST(AsyncProcessorInline, LatencyAndPrepareErrors) {
    // The latency is hop + processor latency + callback + one queued hop: 240 + 1685 + 256 + 240 =
    // 2421 samples, or 50.4375 ms at 48 kHz. With a callback of 1024 it is 3189 samples, or
    // 66.4375 ms, just over the 65 ms budget.
    const FrameSpec baby{48000, 240, 1685, 1};
    const std::vector<LatencyCase> cases = {
        {"baby at 48 kHz, callback 256: 50.4375 ms", baby, 48000.0f, 256, 2421, ""},
        {"callback 1024 needs 3189 samples", baby, 48000.0f, 1024, 0,
         "latency budget exceeded: needs 66.4375 ms, budget 65 ms"},
        {"model rate 0 follows the device", {0, 128, 0, 0}, 32000.0f, 64, 128 + 64 + 128, ""},
        {"zero rate", baby, 0.0f, 256, 0, "unsupported sample rate 0 Hz"},
        {"negative rate", baby, -48000.0f, 256, 0, "unsupported sample rate -48000 Hz"},
        {"not a number", baby, std::nanf(""), 256, 0, "unsupported sample rate NaN Hz"},
        {"infinite", baby, INFINITY, 256, 0, "unsupported sample rate inf Hz"},
        {"rounds to zero", baby, 0.25f, 256, 0, "unsupported sample rate 0.25 Hz"},
        {"inline cannot resample", baby, 44100.0f, 256, 0, "unsupported sample rate 44100 Hz"},
        {"hop 0",
         {48000, 0, 0, 1},
         48000.0f,
         256,
         0,
         "invalid configuration: FrameSpec::hop must be > 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h(c.spec);
        const auto prepared = h.prepare(c.rate, c.callback);
        if (c.error.empty()) {
            ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
            EXPECT_EQ(h.host.latency(), c.latency);
            EXPECT_EQ(h.host.tail(), c.latency);
            // The latency is also published in the shared status, and the two must agree.
            EXPECT_EQ(h.host.shared_status()->latency.load(), c.latency);
            EXPECT_EQ(h.host.run_state(), State::Inactive);
            // Run state and published status are separate scales: an inactive but prepared host
            // reports kNormal, while an unprepared one reports kPreparing.
            EXPECT_EQ(h.status(), AsyncStatus::kNormal);
        } else {
            ASSERT_FALSE(prepared.has_value());
            EXPECT_EQ(prepared.error().message(), c.error);
            // A refused prepare() leaves nothing half set: no latency is reported and the host
            // still counts as unprepared.
            EXPECT_EQ(h.host.latency(), 0u);
            EXPECT_EQ(h.host.run_state(), State::Unprepared);
        }
    }
}

TEST(AsyncProcessorInline, UnpreparedHostPassesInputUnchanged) {
    Host h;
    EXPECT_EQ(h.host.latency(), 0u);
    EXPECT_EQ(h.host.tail(), 0u);
    EXPECT_EQ(h.status(), AsyncStatus::kPreparing);
    // Activation before prepare() does not move the state. The output then equals the input sample
    // for sample, with no delay, which matches the reported latency of 0.
    h.host.set_active(true);
    EXPECT_EQ(h.host.run_state(), State::Unprepared);
    const auto input = signal(300);
    EXPECT_EQ(h.run(input), input);
}

TEST(AsyncProcessorInline, WetLinesUpWithTheDryDelayedByTheLatency) {
    Host h;
    ASSERT_TRUE(h.prepare());
    const auto input = signal(12000);
    h.host.set_active(true);
    EXPECT_EQ(h.host.run_state(), State::Starting);
    EXPECT_EQ(h.status(), AsyncStatus::kStarting);

    // Dry (and still silent) until the latency has passed, then the fade starts.
    std::vector<float> head(input.begin(), input.begin() + kLatency);
    // These 836 samples end exactly where the first delayed sample would appear, so both the dry
    // and the wet path must still be silent.
    const auto out_head = h.run(head);
    for (std::size_t t = 0; t < kLatency; ++t) {
        ASSERT_EQ(out_head[t], 0.0f) << t;
    }
    EXPECT_EQ(h.host.run_state(), State::Starting);
    // Sample 836 is the first with wet signal behind it. Feeding it alone pins the change to
    // FadingIn to that one sample.
    h.run({input[kLatency]});
    EXPECT_EQ(h.host.run_state(), State::FadingIn);
    EXPECT_EQ(h.status(), AsyncStatus::kNormal);
    // 478 samples, which with the one before make 479 of the 480 fade steps. The state must not
    // change yet; the single sample that follows completes the fade.
    std::vector<float> fade(input.begin() + kLatency + 1, input.begin() + kLatency + kFade - 1);
    h.run(fade);
    EXPECT_EQ(h.host.run_state(), State::FadingIn);
    h.run({input[kLatency + kFade - 1]});
    EXPECT_EQ(h.host.run_state(), State::Running);

    // From here on the output is the processor's (negated) signal, exactly one latency late.
    const std::size_t from = kLatency + kFade;
    std::vector<float> rest(input.begin() + from, input.end());
    const auto out = h.run(rest);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Exact equality is possible because the gain is −1, nothing is resampled and the dry
        // share is zero after the fade. An offset of one sample anywhere would fail at once.
        ASSERT_EQ(out[i], -delayed(input, from + i, kLatency)) << "sample " << from + i;
    }
    EXPECT_EQ(h.host.shared_status()->missing_samples.load(), 0u);
    // The fake reports a constant 150 Hz, so this shows that the host passes the processor's value
    // on to the shared status.
    EXPECT_EQ(h.host.shared_status()->median_f0_hz(), 150.0f);
}

TEST(AsyncProcessorInline, CrossfadeFollowsTheDeclaredCurve) {
    // Only 1 selects the equal-power curve. The 7 stands for any other value, which must fall back
    // to the linear one.
    for (const std::uint32_t equal_power : {1u, 0u, 7u}) {
        SCOPED_TRACE(equal_power);
        // Constant dry 1 against a silent wet signal: the output is the dry gain of the curve.
        Host h({48000, 240, 100, equal_power}, kInline, 0.0f);
        ASSERT_TRUE(h.prepare());
        h.host.set_active(true);
        // The input ends on the last fade sample, so out.back() is fade position 480 of 480.
        const auto out = h.run(std::vector<float>(kLatency + kFade, 1.0f));
        // Position p is the p-th fade sample, found at kLatency + p − 1, so the first one already
        // has a gain step of 1/480. At p = 120, g is 0.25 and the dry gain is sin(67.5°) ≈ 0.924
        // for equal power and 0.75 for linear.
        for (const std::uint32_t p : {1u, kFade / 4, kFade / 2, kFade - 1}) {
            const double g = static_cast<double>(p) / kFade;
            const double expected =
                equal_power == 1 ? std::sin((1.0 - g) * std::numbers::pi / 2) : 1.0 - g;
            EXPECT_NEAR(out[kLatency + p - 1], expected, 1e-5) << "fade position " << p;
        }
        EXPECT_EQ(out.back(), 0.0f);  // fully wet
    }
}

// Runs a host into Running with `input` and returns it there.
void run_until_running(Host& h, const std::vector<float>& input) {
    // The input must hold at least latency plus fade, 836 + 480 = 1316 samples, or the host is not
    // yet Running at the end. Flags that make a later call throw belong after this helper, because
    // prepare() already warms the processor up.
    ASSERT_TRUE(h.prepare());
    h.host.set_active(true);
    h.run(input);
    ASSERT_EQ(h.host.run_state(), State::Running);
}

TEST(AsyncProcessorInline, DeactivationGlidesToDryThenGoesInactive) {
    Host h;
    const auto input = signal(4000);
    run_until_running(h, input);
    h.host.set_active(false);
    EXPECT_EQ(h.host.run_state(), State::Stopping);
    h.host.set_active(false);  // a second false changes nothing
    EXPECT_EQ(h.host.run_state(), State::Stopping);

    const auto more = signal(2000, 7);
    const auto out = h.run(more);
    // The 2000 samples outlast the 480-sample fade, so the host has passed through Stopping by
    // now.
    EXPECT_EQ(h.host.run_state(), State::Inactive);
    // The input as one stream, to read the dry signal from.
    std::vector<float> all = input;
    // The delay reaches back across the two runs: output 480 of the second run is stream sample
    // 4480 and plays input 3644, which belongs to the first.
    all.insert(all.end(), more.begin(), more.end());
    // The first 480 samples still mix wet and dry and are left out. After that the dry signal
    // keeps its full delay, so switching the effect off does not shift the timing.
    for (std::size_t i = kFade; i < out.size(); ++i) {
        ASSERT_EQ(out[i], delayed(all, input.size() + i, kLatency)) << i;
    }
}

TEST(AsyncProcessorInline, DeactivationBeforeAnyWetIsImmediate) {
    Host h;
    ASSERT_TRUE(h.prepare());
    h.host.set_active(true);
    // 100 samples are fewer than the latency of 836, so no wet signal has been heard and there is
    // nothing to fade out. The host skips Stopping.
    h.run(signal(100));
    h.host.set_active(false);
    EXPECT_EQ(h.host.run_state(), State::Inactive);
    EXPECT_EQ(h.status(), AsyncStatus::kNormal);
}

TEST(AsyncProcessorInline, RecoverableHopIsSilencedAndCountedThenWetReturns) {
    Host h;
    // The fake pushes the hop through its delay line before it reports the loss, so the hops after
    // it stay aligned.
    h.probe->recoverable_at = 10;  // its samples are due at 10 × 240 + prefill
    ASSERT_TRUE(h.prepare());
    h.host.set_active(true);
    const auto input = signal(6000);
    // 10 × 240 + 736 = 3136. Hop 10 is computed much earlier, when input sample 2639 arrives, but
    // its loss is only heard from here on, which is why the state is still Running just before.
    constexpr std::size_t kStart = 10 * 240 + kPrefill;
    std::vector<float> before(input.begin(), input.begin() + kStart);
    h.run(before);
    EXPECT_EQ(h.host.run_state(), State::Running);

    std::vector<float> gap(input.begin() + kStart, input.begin() + kStart + 240);
    const auto out = h.run(gap);
    EXPECT_EQ(h.host.run_state(), State::Recovering);
    EXPECT_EQ(h.status(), AsyncStatus::kStarting);
    EXPECT_EQ(h.host.shared_status()->missing_samples.load(), 240u);
    // Without wet signal the output is the dry signal as it is, not faded against itself.
    for (std::size_t i = 0; i < gap.size(); ++i) {
        ASSERT_EQ(out[i], delayed(input, kStart + i, kLatency)) << i;
    }

    std::vector<float> after(input.begin() + kStart + 240, input.end());
    h.run(after);
    EXPECT_EQ(h.host.run_state(), State::Running);
    // The count is unchanged after the remaining 2624 samples: coming back costs no further
    // missing samples.
    EXPECT_EQ(h.host.shared_status()->missing_samples.load(), 240u);
}

TEST(AsyncProcessorInline, FatalHopFailsUntilPreparedAgain) {
    Host h;
    h.probe->fatal_at = 10;
    const auto input = signal(8000);
    ASSERT_TRUE(h.prepare());
    h.host.set_active(true);
    const auto out = h.run(input);
    EXPECT_EQ(h.host.run_state(), State::Failed);
    EXPECT_EQ(h.status(), AsyncStatus::kFailed);
    // Hop indices start at 0, so failing at index 10 means 11 calls. The 8000 samples would have
    // been enough for 33.
    EXPECT_EQ(h.probe->hops.load(), 11);  // never called again
    // Wet until the failing hop ran, then the wet fades out: dry one fade length later.
    constexpr std::size_t kFailedHop = 11 * 240 - 1;
    EXPECT_EQ(out[kFailedHop - 1], -delayed(input, kFailedHop - 1, kLatency));
    for (std::size_t t = kFailedHop + kFade; t < out.size(); ++t) {
        ASSERT_EQ(out[t], delayed(input, t, kLatency)) << t;
    }
    // Activation alone does not lead out of Failed; it takes another prepare().
    h.host.set_active(true);
    EXPECT_EQ(h.host.run_state(), State::Failed);

    // A fatal error is not an exception: the processor may be used again.
    h.probe->fatal_at = -1;
    ASSERT_TRUE(h.prepare());
    EXPECT_EQ(h.host.run_state(), State::Inactive);
}

TEST(AsyncProcessorInline, ExceptionPoisonsTheProcessorForGood) {
    Host h;
    h.probe->throw_at = 3;
    ASSERT_TRUE(h.prepare());
    h.host.set_active(true);
    h.run(signal(3000));
    EXPECT_EQ(h.host.run_state(), State::Failed);

    const int warm_ups = h.probe->warm_ups.load();
    h.probe->throw_at = -1;
    // prepare() still reports success, because the host can go on running. That the processor is
    // lost shows only in the state.
    ASSERT_TRUE(h.prepare());
    EXPECT_EQ(h.host.run_state(), State::Failed);
    // The unchanged count proves that the processor was not touched again after it threw.
    EXPECT_EQ(h.probe->warm_ups.load(), warm_ups);
}

TEST(AsyncProcessorInline, ABudgetThatIsNotANumberIsRefused) {
    // A NaN budget needs its own check: every ordering comparison with NaN is false, so testing
    // whether the need exceeds the budget would let it through.
    for (const float budget : {std::nanf(""), INFINITY, -INFINITY}) {
        AsyncSettings settings = kInline;
        settings.latency_budget_ms = budget;
        Host h(kSpec, settings);
        const auto prepared = h.prepare();
        ASSERT_FALSE(prepared.has_value()) << budget;
        EXPECT_EQ(prepared.error().message(),
                  "invalid configuration: latency budget must be finite");
        EXPECT_EQ(h.host.run_state(), State::Unprepared);
    }
}

// The engine calls these from code that must not throw: a processor that throws outside the
// worker fails the host for good, like one that throws while processing a hop.
TEST(AsyncProcessorInline, ThrowingParameterOrResetFailsTheHostInsteadOfEscaping) {
    const auto input = signal(6000);
    for (const bool from_reset : {false, true}) {
        SCOPED_TRACE(from_reset ? "reset" : "set_param");
        Host h;
        // The throwing flags are set only after this: the fake's warm_up() calls reset(), so an
        // earlier reset_throws would already strike during prepare(). Starting from Running also
        // means there is wet signal to fade out.
        run_until_running(h, input);
        (from_reset ? h.probe->reset_throws : h.probe->set_param_throws) = true;
        if (from_reset) {
            EXPECT_NO_THROW(h.host.reset());
        } else {
            EXPECT_NO_THROW(h.host.set_param(1, 0.5f));
        }
        EXPECT_EQ(h.host.run_state(), State::Failed);
        EXPECT_EQ(h.status(), AsyncStatus::kFailed);

        // The output glides back to the dry signal and stays there.
        const auto out = h.run(input);
        // Only the last 1000 samples are compared. They lie far behind the fade and more than one
        // latency into this run, so `input` alone serves as the reference, whatever the delay line
        // held before.
        for (std::size_t t = out.size() - 1000; t < out.size(); ++t) {
            ASSERT_EQ(out[t], delayed(input, t, kLatency)) << t;
        }
        h.probe->reset_throws = h.probe->set_param_throws = false;
        // Clearing the flags does not help: as after a throw in a hop, prepare() succeeds but the
        // host stays Failed.
        ASSERT_TRUE(h.prepare());
        EXPECT_EQ(h.host.run_state(), State::Failed);
    }
}

TEST(AsyncProcessorWorkerMode, ThrowingParameterAfterAFailedWarmUpDoesNotEscape) {
    AsyncSettings settings = kInline;
    // Selects the worker mode. The test needs no waiting, since the failed warm-up is already
    // visible in the state when prepare() returns.
    settings.run_inline = 0;
    Host h(kSpec, settings);
    h.probe->warm_up_fails = true;
    h.probe->set_param_throws = true;
    ASSERT_TRUE(h.prepare());
    ASSERT_EQ(h.host.run_state(), State::Failed);
    EXPECT_NO_THROW(h.host.set_param(1, 0.5f));
    EXPECT_EQ(h.host.run_state(), State::Failed);
}

TEST(AsyncProcessorInline, FailedWarmUpLeavesAHostThatPlaysTheDelayedDry) {
    Host h;
    h.probe->warm_up_fails = true;
    // A failed warm-up is not a prepare() error. The host keeps its latency of 836 and its delay
    // line, so unlike an unprepared host it delays the input and starts with 836 zeros.
    ASSERT_TRUE(h.prepare());
    EXPECT_EQ(h.host.run_state(), State::Failed);
    EXPECT_EQ(h.status(), AsyncStatus::kFailed);
    EXPECT_EQ(h.host.latency(), kLatency);
    h.host.set_active(true);
    const auto input = signal(2000);
    const auto out = h.run(input);
    for (std::size_t t = 0; t < out.size(); ++t) {
        ASSERT_EQ(out[t], delayed(input, t, kLatency)) << t;
    }
}

TEST(AsyncProcessorInline, ResetRestartsTheProcessingWithAnEmptyDelayLine) {
    Host h;
    run_until_running(h, signal(4000));
    // Compared with the count before the call, because the fake's warm_up() also goes through
    // reset() and the count is no longer zero here.
    const int resets = h.probe->resets.load();
    h.host.reset();
    EXPECT_EQ(h.host.run_state(), State::Starting);
    EXPECT_EQ(h.probe->resets.load(), resets + 1);
    // Exactly one latency of new input: the new signal cannot be heard yet, so any non-zero sample
    // would have to come from the 4000 old ones.
    const auto out = h.run(signal(kLatency, 3));
    for (const float x : out) {
        ASSERT_EQ(x, 0.0f);  // the old input is gone
    }
}

TEST(AsyncProcessorInline, ResetWhileStoppingEndsAtOnce) {
    Host h;
    run_until_running(h, signal(4000));
    h.host.set_active(false);
    // No audio runs between the two calls, so it is the reset that ends Stopping, without the 480
    // samples of fade.
    h.host.reset();
    EXPECT_EQ(h.host.run_state(), State::Inactive);
}

TEST(AsyncProcessorInline, ParametersGoStraightToTheProcessor) {
    Host h;
    h.host.set_param(2, 0.5f);  // before prepare too
    ASSERT_TRUE(h.prepare());
    h.host.set_param(3, -1.5f);
    // Two calls, two deliveries: the value set before prepare() is neither lost nor sent twice.
    EXPECT_EQ(h.probe->params.load(), 2);
    EXPECT_EQ(h.probe->last_index.load(), 3);
    EXPECT_EQ(h.probe->last_value.load(), -1.5f);
}

TEST(AsyncProcessorInline, AudioThreadOperationsDoNotAllocate) {
    Host h;
    ASSERT_TRUE(h.prepare());
    std::vector<float> block(128, 0.25f);
    // Opened only after prepare() and after the block exists, since both may allocate.
    qm::testing::AllocationScope scope;
    h.host.set_active(true);
    // 100 × 128 = 12800 samples, well past the 1316 needed for Running, so the start, the fade and
    // steady running are all covered. process() is called directly because Host::run() passes
    // vectors by value and would allocate itself.
    for (int i = 0; i < 100; ++i) {
        h.host.process(ProcessContext{0, block.size(), 48000.0f}, block);
    }
    h.host.set_param(0, 1.0f);
    h.host.reset();
    h.host.set_active(false);
    h.host.process(ProcessContext{0, block.size(), 48000.0f}, block);
    EXPECT_EQ(scope.counts().allocations, 0u);
    EXPECT_EQ(scope.counts().frees, 0u);
}

}  // namespace
