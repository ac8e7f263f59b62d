#include "clock_bridge.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include <quillmarsh/testing/allocation_counter.hpp>

#include "bridge_simulation.hpp"

namespace qm::audio {
namespace {

using simulation::BridgeSample;
using simulation::BridgeSimulation;
using simulation::SimulatedClocks;

std::shared_ptr<engine::EngineStatus> new_status() {
    return std::make_shared<engine::EngineStatus>();
}

TEST(ClockBridgeLayout, SizesFollowTheEnds) {
    // The largest target allows a quarter second of bursts at each end; the ring holds four
    // times that.
    const struct {
        BridgeEnds ends;
        std::uint64_t target, max, max_target, capacity, chunk, fade;
        bool resampled;
    } cases[] = {
        {{48000, 480, 48000, 480, false}, 1056, 4224, 24096, 98304, 480, 240, true},
        {{48000, 480, 48000, 480, true}, 1056, 4224, 24096, 98304, 480, 240, false},
        {{44100, 441, 48000, 256, false}, 765, 3060, 22139, 90320, 256, 240, true},
        {{48000, 64, 48000, 64, false}, 224, 896, 24096, 96640, 128, 240, true},
        {{8000, 4096, 8000, 4096, false}, 8208, 32832, 8208, 49216, 4096, 40, true},
    };
    for (const auto& c : cases) {
        const BridgeLayout l = bridge_layout(BridgeTuning{}, c.ends);
        EXPECT_EQ(l.target_fill, c.target) << debug_text(c.ends);
        EXPECT_EQ(l.max_fill, c.max) << debug_text(c.ends);
        EXPECT_EQ(l.max_target_fill, c.max_target) << debug_text(c.ends);
        EXPECT_EQ(l.capacity, c.capacity) << debug_text(c.ends);
        EXPECT_EQ(l.chunk, c.chunk) << debug_text(c.ends);
        EXPECT_EQ(l.fade_len, c.fade) << debug_text(c.ends);
        EXPECT_EQ(l.resampled, c.resampled) << debug_text(c.ends);
    }
    const BridgeLayout l = bridge_layout(BridgeTuning{}, {48000, 480, 48000, 480, false});
    EXPECT_EQ(l.settle_len, 48000u);
    EXPECT_EQ(l.max_clock_gap_ns, 40'000'000u);
    EXPECT_EQ(l.offset, 240.0);
    EXPECT_DOUBLE_EQ(l.largest_relative_change, 1.012);
}

TEST(ClockBridge, RefusesEndsWithoutARateOrPeriod) {
    const auto made = ClockBridge::create(BridgeTuning{}, BridgeKind::Input,
                                          {48000, 0, 48000, 480, false}, new_status());
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().message,
              "invalid bridge ends BridgeEnds { producer_rate: 48000, producer_period: 0, "
              "consumer_rate: 48000, consumer_period: 480, same_device: false }");
    const std::string nested = debug_text(AudioIoError{made.error()});
    EXPECT_TRUE(nested.starts_with("Bridge(BridgeError(\"invalid bridge ends BridgeEnds {"));
    EXPECT_TRUE(nested.ends_with("same_device: false }\"))"));

    BridgeTuning bad = BridgeTuning{};
    bad.passband = 2.0;
    const auto refused =
        ClockBridge::create(bad, BridgeKind::Input, {48000, 480, 44100, 441, false}, new_status());
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().message.starts_with("resampler: "));
}

using Bridge = simulation::BridgePair;

std::vector<float> counting(std::size_t n, float from) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = from + static_cast<float>(i);
    }
    return v;
}

TEST(ClockBridge, EmptyPullsAndPullsBeforeAnyPushGiveSilence) {
    Bridge b({48000, 480, 48000, 480, false});
    b.status->input_fill.store(77);
    b.consumer->pull({}, 5);
    EXPECT_EQ(b.status->input_fill.load(), 77u) << "an empty pull touches nothing";
    std::vector<float> out(480, 1.0f);
    b.consumer->pull(out, 1'000'000);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(b.status->input_fill.load(), 0u);
    EXPECT_TRUE(b.consumer->starving());
}

TEST(ClockBridge, OneClockPassesSamplesThroughAfterPrimingAndFadeIn) {
    Bridge b({48000, 480, 48000, 480, true});
    b.producer->push(counting(1200, 1.0f), 0);
    std::vector<float> out(480);
    std::vector<float> all;
    for (int i = 0; i < 3; ++i) {
        b.producer->push(counting(480, 1201.0f + 480.0f * i), 0);  // same timestamp: no clock
        b.consumer->pull(out, 0);
        all.insert(all.end(), out.begin(), out.end());
    }
    EXPECT_FALSE(b.consumer->starving());
    // Priming read past the projected surplus (fill 1680 less half a producer period, less the
    // target of 1056); from then on the samples arrive in order.
    const float first = 1.0f + static_cast<float>(1680 - 240 - 1056);
    const std::size_t fade = b.consumer->layout().fade_len;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const float value = first + static_cast<float>(i);
        const double gain =
            i < fade ? 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / fade) : 1.0;
        EXPECT_FLOAT_EQ(all[i], static_cast<float>(value * gain)) << i;
    }
    EXPECT_EQ(all[0], 0.0f);
}

TEST(ClockBridge, AFullRingKeepsTheFirstSamplesAndCountsTheRest) {
    Bridge b({48000, 480, 48000, 480, false});
    const std::size_t capacity = b.consumer->layout().capacity;
    b.producer->push(counting(capacity + 6000, 0.0f), 1000);
    EXPECT_EQ(b.producer->counters().dropped_samples.load(), 6000u);
    EXPECT_EQ(b.consumer->buffered(), capacity);
    EXPECT_EQ(b.status->xruns_input.load(), 1u);
    b.producer->push(counting(10, 0.0f), 2000);
    EXPECT_EQ(b.producer->counters().dropped_samples.load(), 6010u);
    EXPECT_EQ(b.status->xruns_input.load(), 2u);
}

TEST(ClockBridge, OverflowCutsBackToTheTargetAndFadesIn) {
    Bridge b({48000, 480, 48000, 480, true});
    std::vector<float> out(480);
    b.producer->push(std::vector<float>(1400, 1.0f), 0);
    b.consumer->pull(out, 0);  // primes
    ASSERT_FALSE(b.consumer->starving());
    b.consumer->pull(out, 0);
    b.producer->push(std::vector<float>(5000, 1.0f), 0);  // far above four times the target
    b.consumer->pull(out, 0);
    EXPECT_EQ(b.consumer->counters().overruns.load(), 1u);
    EXPECT_EQ(b.status->xruns_input.load(), 1u);
    EXPECT_EQ(b.consumer->buffered(), 1056u - 480u) << "cut to exactly the target, then read";
    EXPECT_EQ(out[0], 0.0f) << "the fade-in restarts";
    EXPECT_GT(out[479], 0.99f);
    EXPECT_FALSE(b.consumer->starving());
}

TEST(ClockBridge, UnderrunsStarveAndTheNextPrimingSettlesAgain) {
    BridgeSimulation sim({.producer_ppm = 0.0});
    sim.run(3.0);
    EXPECT_FALSE(sim.consumer().starving());
    EXPECT_FALSE(sim.consumer().settling());
    // The microphone stops for longer than any callback pattern: the consumer drains the ring
    // and starves.
    std::vector<float> out(480);
    std::uint64_t now = 3'000'000'000;
    for (int i = 0; i < 30; ++i, now += 10'000'000) {
        sim.consumer().pull(out, now);
    }
    EXPECT_TRUE(sim.consumer().starving());
    EXPECT_EQ(sim.consumer().counters().underruns.load(), 1u);
    EXPECT_EQ(sim.status().xruns_input.load(), 1u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; }));
    // It comes back: enough data primes again and restarts the settle phase.
    std::vector<float> block(480, 0.25f);
    for (int i = 0; i < 4; ++i, now += 10'000'000) {
        sim.producer().push(block, now);
        sim.consumer().pull(out, now + 5'000'000);
    }
    EXPECT_FALSE(sim.consumer().starving());
    EXPECT_TRUE(sim.consumer().settling());
}

// A projection that runs ahead of the ring is not enough to leave starvation: half the target
// must really be there, or the first pulls would underrun again at once.
TEST(ClockBridge, StarvationEndsOnlyWithHalfTheTargetBuffered) {
    // Fixed targets: the two odd pushes below would otherwise read as a burst pattern.
    BridgeTuning fixed;
    fixed.max_burst_seconds = 0.0;
    Bridge b({48000, 480, 48000, 480, true}, BridgeKind::Input, new_status(), fixed);
    std::vector<float> out(480);
    // 500 samples (less than half of 1056) pushed 39 ms before the pull: the producer's clock
    // projects 1872 more, far above the target.
    b.producer->push(std::vector<float>(500, 0.5f), 1'000'000'000);
    b.consumer->pull(out, 1'039'000'000);
    EXPECT_TRUE(b.consumer->starving());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(b.consumer->buffered(), 500u) << "nothing is read while starving";
    // Once the ring holds the target, it primes.
    b.producer->push(std::vector<float>(600, 0.5f), 1'039'000'000);
    b.consumer->pull(out, 1'049'000'000);
    EXPECT_FALSE(b.consumer->starving());
}

// Sound servers that nobody holds at low latency ask for audio in bursts: ten callbacks of
// 10 ms back to back every 100 ms. The bridge learns the pattern from the callback times and
// holds enough to carry it: after the first burst or two, no underrun for half a minute, and no
// more delay than the pattern needs.
TEST(ClockBridge, CarriesBurstyCallbacksWithoutUnderruns) {
    struct Case {
        const char* name;
        SimulatedClocks clocks;
        BridgeKind kind;
    };
    const Case cases[] = {
        {"main output in bursts",
         {.ends = {44100, 441, 48000, 480, false}, .consumer_burst = 10},
         BridgeKind::Input},
        {"microphone in bursts",
         {.ends = {48000, 480, 48000, 480, false}, .producer_burst = 10},
         BridgeKind::Input},
        {"both in bursts",
         {.ends = {48000, 480, 96000, 960, false}, .producer_burst = 10, .consumer_burst = 10},
         BridgeKind::Preview},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeSimulation sim(c.clocks, c.kind);
        const BridgeEnds& e = c.clocks.ends;
        std::uint64_t underruns_after_start = 0;
        std::uint64_t zero_blocks = 0, blocks = 0;
        sim.run(30.0, [&](const BridgeSample& s) {
            if (s.seconds >= 1.0) {
                ++blocks;
                zero_blocks += std::all_of(s.output.begin(), s.output.end(),
                                           [](float x) { return x == 0.0f; });
            } else {
                underruns_after_start = s.consumer->counters().underruns.load();
            }
            return true;
        });
        EXPECT_EQ(sim.consumer().counters().underruns.load(), underruns_after_start);
        EXPECT_LE(underruns_after_start, 1u);
        EXPECT_EQ(zero_blocks, 0u) << "of " << blocks;
        EXPECT_EQ(sim.consumer().counters().overruns.load(), 0u);
        // The target: the bursts of both ends (100 ms each) and the margin, no more.
        const double burst_ms = 1000.0 * 10 * e.producer_period / e.producer_rate;
        const double ends_ms = (c.clocks.producer_burst > 1 ? burst_ms : 10.0) +
                               (c.clocks.consumer_burst > 1 ? burst_ms : 10.0);
        const double target_ms = 1000.0 * sim.consumer().target_fill() / e.producer_rate;
        EXPECT_GT(target_ms, ends_ms);
        EXPECT_LT(target_ms, ends_ms + 5.0);
    }
}

// A thread held back now and then calls back late, and its next callbacks come as soon as they
// are due. A late microphone leaves the ring short, so the target grows to carry the delay; a
// late main output only reads later than usual, never ahead, so the short target stands.
TEST(ClockBridge, OnlyALateProducerRaisesTheTarget) {
    const BridgeEnds ends{44100, 441, 48000, 480, false};
    const BridgeLayout layout = bridge_layout(BridgeTuning{}, ends);
    struct Case {
        const char* name;
        std::uint32_t producer_late_every;
        std::uint32_t consumer_late_every;
        bool raised;
    };
    const Case cases[] = {
        {"microphone late", 137, 0, true},
        {"main output late", 0, 137, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeSimulation sim({.ends = ends,
                              .producer_late_every = c.producer_late_every,
                              .consumer_late_every = c.consumer_late_every,
                              .late_ns = 20e6});
        std::uint64_t underruns_after_start = 0;
        sim.run(20.0, [&](const BridgeSample& s) {
            if (s.seconds < 2.0) {
                underruns_after_start = s.consumer->counters().underruns.load();
            }
            return true;
        });
        EXPECT_EQ(sim.consumer().counters().underruns.load(), underruns_after_start);
        if (c.raised) {
            EXPECT_GT(sim.consumer().target_fill(), layout.target_fill + 441);
        } else {
            EXPECT_EQ(sim.consumer().target_fill(), layout.target_fill);
        }
    }
}

// The same bridge on a steady clock keeps the evenly spaced target, however long it runs.
TEST(ClockBridge, EvenCallbacksKeepTheShortTarget) {
    BridgeSimulation sim({.ends = {44100, 441, 48000, 480, false}, .producer_ppm = 200.0});
    sim.run(20.0);
    const BridgeLayout layout = bridge_layout(BridgeTuning{}, {44100, 441, 48000, 480, false});
    EXPECT_EQ(sim.consumer().target_fill(), layout.target_fill);
}

TEST(ClockEstimator, FollowsGroupsAndRelocks) {
    ClockEstimator c(48000, 480);
    c.update(480, 1'000'000);
    EXPECT_TRUE(c.locked());
    EXPECT_EQ(c.time_ns(), 1'000'000.0);
    // Two blocks under one timestamp count as one block of 480.
    c.update(240, 11'000'000);
    c.update(240, 11'000'000);
    ClockEstimator whole(48000, 480);
    whole.update(480, 1'000'000);
    whole.update(480, 11'000'000);
    EXPECT_DOUBLE_EQ(c.time_ns(), whole.time_ns());
    EXPECT_DOUBLE_EQ(c.period_ns(), whole.period_ns());
    // A timestamp 40 ms off the prediction relocks onto it; the period survives.
    const double period = c.period_ns();
    c.update(480, 61'000'000);
    EXPECT_EQ(c.time_ns(), 61'000'000.0);
    EXPECT_EQ(c.period_ns(), period);
    // A small miss is followed a tenth of the way.
    c.update(480, 71'010'000);
    EXPECT_NEAR(c.time_ns(), 71'000'000.0 + 1'000.0, 1.0);
}

// Settling and holding with clocks that disagree. The published fill is the smoothed one.
struct DriftCase {
    BridgeEnds ends;
    BridgeKind kind;
    double producer_ppm;
    double consumer_ppm;
    double expected_drift_ppm;  // the other device against the main output
};

void PrintTo(const DriftCase& c, std::ostream* os) {
    *os << (c.kind == BridgeKind::Input ? "input " : "preview ") << c.ends.producer_rate
        << " Hz, producer " << c.producer_ppm << " ppm, consumer " << c.consumer_ppm << " ppm";
}

constexpr BridgeEnds k48k{48000, 480, 48000, 480, false};
constexpr BridgeEnds k8k{8000, 80, 8000, 80, false};

class ClockBridgeDrift : public ::testing::TestWithParam<DriftCase> {};

void run_drift(const DriftCase& c, double hold_seconds) {
    BridgeSimulation sim(
        {.ends = c.ends, .producer_ppm = c.producer_ppm, .consumer_ppm = c.consumer_ppm}, c.kind);
    const double target = static_cast<double>(bridge_layout(BridgeTuning{}, c.ends).target_fill);
    const double true_ratio = (1.0 + c.consumer_ppm * 1e-6) / (1.0 + c.producer_ppm * 1e-6);
    double worst_fill = 0.0, worst_drift = 0.0;
    sim.run(hold_seconds, [&](const BridgeSample& s) {
        const double fill = c.kind == BridgeKind::Input ? s.status->input_fill.load()
                                                        : s.status->preview_fill.load();
        const double drift = c.kind == BridgeKind::Input ? s.status->drift_input_ppm.load()
                                                         : s.status->drift_preview_ppm.load();
        EXPECT_LE(std::abs(s.consumer->ratio() / true_ratio - 1.0), 0.003 + 1e-9);
        if (s.seconds >= 2.0) {  // primed and past the one-second settle phase
            worst_fill = std::max(worst_fill, std::abs(fill - target));
        }
        if (s.seconds >= 60.0) {
            worst_drift = std::max(worst_drift, std::abs(drift - c.expected_drift_ppm));
        }
        return true;
    });
    // Within a quarter of a producer period of the target, and the drift within 2 %.
    EXPECT_LE(worst_fill, c.ends.producer_period / 4.0);
    EXPECT_LE(worst_drift, 0.02 * std::abs(c.expected_drift_ppm));
    EXPECT_EQ(sim.consumer().counters().underruns.load(), 0u);
    EXPECT_EQ(sim.consumer().counters().overruns.load(), 0u);
    EXPECT_EQ(sim.consumer().counters().dropped_samples.load(), 0u);
    EXPECT_EQ(sim.status().xruns_input.load() + sim.status().xruns_preview.load(), 0u);
}

TEST_P(ClockBridgeDrift, SettlesWithinAMinute) {
    run_drift(GetParam(), 90.0);
}

INSTANTIATE_TEST_SUITE_P(Clocks, ClockBridgeDrift,
                         ::testing::Values(DriftCase{k48k, BridgeKind::Input, 100.0, 0.0, 100.0},
                                           DriftCase{k48k, BridgeKind::Input, -500.0, 0.0, -500.0},
                                           DriftCase{k48k, BridgeKind::Preview, 0.0, 500.0, 500.0},
                                           DriftCase{k48k, BridgeKind::Preview, 0.0, -100.0,
                                                     -100.0}));

// An hour of simulated time at a narrow-band headset's 8 kHz with 10 ms callbacks: the controller
// works in seconds, so its behaviour is that of any rate, at a sixth of the 48 kHz cost.
class ClockBridgeHour : public ::testing::TestWithParam<DriftCase> {};

TEST_P(ClockBridgeHour, HoldsForAnHourWithoutAGlitch) {
    run_drift(GetParam(), 3600.0);
}

INSTANTIATE_TEST_SUITE_P(Clocks, ClockBridgeHour,
                         ::testing::Values(DriftCase{k8k, BridgeKind::Input, 500.0, 0.0, 500.0},
                                           DriftCase{k8k, BridgeKind::Input, -100.0, 0.0, -100.0},
                                           DriftCase{k8k, BridgeKind::Preview, 0.0, -500.0, -500.0},
                                           DriftCase{k8k, BridgeKind::Preview, 0.0, 100.0, 100.0}));

TEST(ClockBridge, PushAndPullNeverAllocate) {
    BridgeSimulation sim({.ends = {48000, 480, 44100, 441, false}, .producer_ppm = 300.0});
    sim.run(2.0);
    std::vector<float> in(480, 0.1f), out(441);
    testing::AllocationScope allocations;
    std::uint64_t now = 2'000'000'000;
    for (int i = 0; i < 200; ++i, now += 10'000'000) {
        sim.producer().push(in, now);
        sim.consumer().pull(out, now + 3'000'000);
    }
    EXPECT_EQ(allocations.counts().allocations, 0u);
    EXPECT_EQ(allocations.counts().frees, 0u);
}

TEST(InputLatency, PartsFromTheResolvedDevices) {
    const DeviceEntry main{{"H", "o", "Out"}, 48000, 480, 2};
    const DeviceEntry mic{{"H", "i", "Mic"}, 44100, 441, 1};
    const ResolvedDevices ready = DevicesReady{.main = {main, Resolution::SystemDefault},
                                               .input = ResolvedDevice{mic, Resolution::Exact},
                                               .preview = NoPreview{}};
    const auto parts = input_latency_parts(BridgeTuning{}, ready);
    EXPECT_DOUBLE_EQ(parts[0], 441.0 / 2 / 44100);
    EXPECT_DOUBLE_EQ(
        parts[1],
        bridge_layout(BridgeTuning{}, {44100, 441, 48000, 480, false}).target_fill / 44100.0);
    const BridgeLayout layout = bridge_layout(BridgeTuning{}, {44100, 441, 48000, 480, false});
    const std::size_t taps = *AdaptiveResampler::kernel_taps(resampler_settings({}, layout));
    EXPECT_DOUBLE_EQ(parts[2], std::floor(taps * 48000.0 / 44100 * 0.5) / 48000);
    EXPECT_DOUBLE_EQ(parts[3], 0.01);

    const ResolvedDevices no_mic =
        DevicesReady{.main = {main, Resolution::SystemDefault}, .preview = NoPreview{}};
    EXPECT_EQ(input_latency_parts(BridgeTuning{}, no_mic), (std::array<double, 4>{0, 0, 0, 0.01}));
    EXPECT_EQ(input_latency_parts(BridgeTuning{}, NoOutput{}), (std::array<double, 4>{}));
}

}  // namespace
}  // namespace qm::audio
