/*
 * Checks how an effect chain treats its members as one unit, along with the defaults of the effect
 * base class, the error texts and the initial state of the shared status. The chain tests build
 * scripted effects, hand their ownership to the chain and then look at the combined result: the
 * order of calls in a log, summed latency and tail, and the status handles with their positions.
 * Each test builds its own objects, so none depends on another having run.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/audio-core/effect_chain.hpp>
#include <quillmarsh/testing/test_effect.hpp>

namespace {

using namespace qm::audio;

using qm::testing::EffectCall;
using qm::testing::TestEffect;

// Logs "<latency>reset", "<latency>on" and "<latency>off"; latency, tail and status are set by the
// test.
std::unique_ptr<TestEffect> probe_effect(std::uint32_t latency, std::uint32_t tail,
                                         std::vector<std::string>* log = nullptr,
                                         bool with_status = false) {
    // The latency doubles as the effect's name in the log, so effects that share a log need
    // different latencies.
    qm::testing::TestEffectSpec spec{.latency = latency, .tail = tail, .with_status = with_status};
    if (log) {
        // The lambda holds a bare pointer to the log, so the log must outlive the effect. The test
        // that uses it declares the log before the chain.
        spec.record = [log, latency](const EffectCall& call) {
            const char* what = call.kind == EffectCall::Kind::Reset        ? "reset"
                               : call.kind == EffectCall::Kind::Activate   ? "on"
                               : call.kind == EffectCall::Kind::Deactivate ? "off"
                                                                           : nullptr;
            // Kinds of call other than these three leave `what` null and are not logged.
            if (what) {
                log->push_back(std::to_string(latency) + what);
            }
        };
    }
    return std::make_unique<TestEffect>(std::move(spec));
}

// An effect that overrides only what it must.
class PlainEffect : public Effect {
  public:
    // set_active(), latency(), tail() and shared_status() are left to the base class on purpose;
    // the test of the defaults reads exactly those.
    std::expected<void, AudioCoreError> prepare(const ProcessConfig&) override { return {}; }
    void reset() noexcept override {}
    void set_param(std::uint16_t, float) noexcept override {}
    void process(const ProcessContext&, std::span<float>) noexcept override {}
};

TEST(EffectChain, EmptyChainHasNoLatencyAndNoStatus) {
    EffectChain chain;
    EXPECT_EQ(chain.latency(), 0u);
    EXPECT_EQ(chain.tail(), 0u);
    EXPECT_TRUE(chain.status_handles().empty());
    // With no members these two calls have nothing to visit and only need to return.
    chain.reset_all();
    chain.set_active_all(true);
}

TEST(EffectChain, HelpersVisitMembersInOrderPastTheInlineOnes) {
    std::vector<std::string> log;
    EffectChain chain;
    // Latencies 0 to 5 give each member its own name and add up to 15; six tails of 10 make 60.
    for (std::uint32_t i = 0; i < 6; ++i) {
        chain.push_back(probe_effect(i, 10, &log));
    }
    EffectChain moved = std::move(chain);
    moved.reset_all();
    moved.set_active_all(false);
    // Each helper finishes its pass over all members, in insertion order, before the next one
    // starts.
    EXPECT_EQ(log,
              (std::vector<std::string>{"0reset", "1reset", "2reset", "3reset", "4reset", "5reset",
                                        "0off", "1off", "2off", "3off", "4off", "5off"}));
    EXPECT_EQ(moved.latency(), 15u);
    EXPECT_EQ(moved.tail(), 60u);

    // The chain moved from is empty, not a husk of null members.
    EXPECT_TRUE(chain.empty());  // NOLINT(bugprone-use-after-move): the state checked here
    chain.reset_all();
    EXPECT_EQ(chain.latency(), 0u);
    // A chain that was moved from can be assigned to again and takes over all six members.
    chain = std::move(moved);
    EXPECT_EQ(chain.size(), 6u);
    EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
}

TEST(EffectChain, LatencyAndTailSaturate) {
    EffectChain chain;
    // 4,000,000,000 + 300,000,000 exceeds the 32-bit maximum of 4,294,967,295 and would wrap to
    // 5,032,704. The third effect adds 1 to a latency that is already at the limit, which would
    // wrap to 0 if the sum were not held there.
    chain.push_back(probe_effect(4000000000u, 4000000000u));
    chain.push_back(probe_effect(300000000u, 300000000u));
    chain.push_back(probe_effect(1u, 0u));
    EXPECT_EQ(chain.latency(), 4294967295u);
    EXPECT_EQ(chain.tail(), 4294967295u);
}

TEST(EffectChain, StatusHandlesStopAtPosition255) {
    EffectChain chain;
    std::shared_ptr<AsyncStatus> at3;
    for (std::uint32_t i = 0; i < 300; ++i) {
        // Two effects have a status, one on each side of the 8-bit limit. Cut to 8 bits, position
        // 280 would turn up as 24 and point at the wrong effect.
        auto effect = probe_effect(0, 0, nullptr, i == 3 || i == 280);
        if (i == 3) {
            // Fetched before the effect is moved into the chain, because the local pointer is
            // empty afterwards.
            at3 = effect->shared_status();
        }
        chain.push_back(std::move(effect));
    }
    const auto handles = chain.status_handles();  // the host at 280 is past the 8-bit positions
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(handles[0].position, 3);
    // Compares pointers: the handle must share the effect's own status object, not hold a copy of
    // it.
    EXPECT_EQ(handles[0].status, at3);
}

TEST(Effect, DefaultsIgnoreActivationAndReportNothing) {
    PlainEffect effect;
    effect.set_active(true);
    EXPECT_EQ(effect.latency(), 0u);
    EXPECT_EQ(effect.tail(), 0u);
    EXPECT_EQ(effect.shared_status(), nullptr);
}

TEST(AudioCoreError, Texts) {
    // The texts are compared in full. Whole numbers print without a decimal point, and fractions
    // keep just the digits they need.
    EXPECT_EQ(AudioCoreError(UnsupportedSampleRate{0.0f}).message(),
              "unsupported sample rate 0 Hz");
    EXPECT_EQ(AudioCoreError(UnsupportedSampleRate{44100.5f}).message(),
              "unsupported sample rate 44100.5 Hz");
    EXPECT_EQ(AudioCoreError(LatencyBudgetExceeded{70.25f, 65.0f}).message(),
              "latency budget exceeded: needs 70.25 ms, budget 65 ms");
    EXPECT_EQ(AudioCoreError(UnsupportedBlockSize{512, 128}).message(),
              "unsupported block size 512 (maximum 128)");
    EXPECT_EQ(AudioCoreError(InvalidConfiguration{"FrameSpec::hop must be > 0"}).message(),
              "invalid configuration: FrameSpec::hop must be > 0");
    EXPECT_EQ(AudioCoreError(ResourceUnavailable{"the frame processor was lost"}).message(),
              "resource unavailable: the frame processor was lost");
}

TEST(AsyncStatus, StartsPreparingWithUnknownPitch) {
    AsyncStatus status;
    EXPECT_EQ(status.state.load(), AsyncStatus::kPreparing);
    // An unknown pitch is NaN, which is unequal even to itself, so the check needs isnan() and not
    // a comparison.
    EXPECT_TRUE(std::isnan(status.median_f0_hz()));
    status.set_median_f0_hz(182.5f);
    EXPECT_EQ(status.median_f0_hz(), 182.5f);
}

}  // namespace
