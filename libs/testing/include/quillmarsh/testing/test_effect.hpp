#pragma once

// Header only: a test program that includes this links the audio-core library itself.

#include <cmath>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <quillmarsh/audio-core/effect.hpp>

namespace qm::testing {

// One call a test effect received, in the order of arrival.
struct EffectCall {
    enum class Kind { Prepare, Reset, Activate, Deactivate, SetParam, Process, Destroy };
    Kind kind;
    audio::ProcessConfig config{};    // Prepare
    std::uint16_t index = 0;          // SetParam
    float value = 0.0f;               // SetParam
    audio::ProcessContext context{};  // Process
};

struct TestEffectSpec {
    // Output = input × gain. Parameter `gain_param` (every index when negative) sets the gain;
    // a value that is not finite is ignored.
    float gain = 1.0f;
    int gain_param = 0;
    std::uint32_t latency = 0;     // reported
    bool delay_line = false;       // delays the output by `latency` samples, matching the report
    std::uint32_t tail = 0;        // reported only
    bool with_status = false;      // has an asynchronous status record
    bool refuse_bad_rate = false;  // prepare refuses a rate that is not positive
    // Every call, on the thread that makes it. Null records nothing, so the effect's audio-thread
    // calls never allocate.
    std::function<void(const EffectCall&)> record = nullptr;
};

// The configurable effect of the tests: a gain, an optional delay line, reported latency and
// tail, an optional status record, a switch to NaN output, and a record of every call.
//
//     std::vector<EffectCall> calls;
//     auto effect = std::make_unique<TestEffect>(TestEffectSpec{
//         .gain = 0.5f, .latency = 64, .delay_line = true,
//         .record = [&](const EffectCall& call) { calls.push_back(call); }});
class TestEffect : public audio::Effect {
  public:
    explicit TestEffect(TestEffectSpec spec)
        : spec_(std::move(spec)),
          delay_(spec_.delay_line ? spec_.latency : 0, 0.0f),
          emit_nan_(std::make_shared<bool>(false)) {
        if (spec_.with_status) {
            status_ = std::make_shared<audio::AsyncStatus>();
        }
    }
    ~TestEffect() override { note({.kind = EffectCall::Kind::Destroy}); }

    std::expected<void, audio::AudioCoreError> prepare(
        const audio::ProcessConfig& config) override {
        note({.kind = EffectCall::Kind::Prepare, .config = config});
        if (spec_.refuse_bad_rate && !(config.sample_rate > 0.0f)) {
            return std::unexpected(audio::UnsupportedSampleRate{config.sample_rate});
        }
        return {};
    }
    void reset() noexcept override {
        std::fill(delay_.begin(), delay_.end(), 0.0f);
        note({.kind = EffectCall::Kind::Reset});
    }
    void set_active(bool active) noexcept override {
        note({.kind = active ? EffectCall::Kind::Activate : EffectCall::Kind::Deactivate});
    }
    void set_param(std::uint16_t index, float value) noexcept override {
        note({.kind = EffectCall::Kind::SetParam, .index = index, .value = value});
        if ((spec_.gain_param < 0 || index == spec_.gain_param) && std::isfinite(value)) {
            spec_.gain = value;
        }
    }
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override {
        note({.kind = EffectCall::Kind::Process, .context = context});
        for (float& s : samples) {
            float out = s;
            if (!delay_.empty()) {
                out = delay_[head_];
                delay_[head_] = s;
                head_ = (head_ + 1) % delay_.size();
            }
            s = *emit_nan_ ? std::nanf("") : out * spec_.gain;
        }
    }
    std::uint32_t latency() const noexcept override { return spec_.latency; }
    std::uint32_t tail() const noexcept override { return spec_.tail; }
    std::shared_ptr<audio::AsyncStatus> shared_status() const override { return status_; }

    // While set, every output sample is NaN.
    std::shared_ptr<bool> nan_switch() const { return emit_nan_; }
    float gain() const noexcept { return spec_.gain; }

  private:
    void note(const EffectCall& call) {
        if (spec_.record) {
            spec_.record(call);
        }
    }

    TestEffectSpec spec_;
    std::vector<float> delay_;
    std::size_t head_ = 0;
    std::shared_ptr<bool> emit_nan_;
    std::shared_ptr<audio::AsyncStatus> status_;
};

}  // namespace qm::testing
