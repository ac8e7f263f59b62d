#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/domain/param_tables.hpp>
#include <quillmarsh/dsp/linear_ramp.hpp>
#include <quillmarsh/json/json_value.hpp>

#include "radio/broadcast_chain.hpp"
#include "radio/megaphone_chain.hpp"
#include "radio/walkie_chain.hpp"
#include "soft_limiter.hpp"

namespace qm::effects {

// The values are those of the "mode" choices.
enum class RadioMode : std::uint8_t { Walkie = 0, Broadcast = 1, Megaphone = 2 };

// The mode a settings object asks for: the choice key ("walkie", "radio", "megaphone"), or a
// number rounded to its choice's value; anything else is the walkie.
RadioMode radio_mode_from_settings(const JsonValue& settings);

// The settings with a numeric "mode" replaced by its choice key, so that code that reads choices
// by key sees the mode that plays; nothing when there is nothing to replace.
std::optional<JsonValue> radio_settings_with_mode_key(const JsonValue& settings);

// Each value 0..1; the catalogue's defaults unless given.
struct RadioLevels {
    float static_level = domain::kRadioParams.default_value(domain::RadioParam::Static);
    float squelch = domain::kRadioParams.default_value(domain::RadioParam::Squelch);
    float threshold = domain::kRadioParams.default_value(domain::RadioParam::Threshold);
    float feedback = domain::kRadioParams.default_value(domain::RadioParam::Feedback);
};

// "radio": the voice through a transmission of one of three characters, fixed for the life of
// the effect: a walkie-talkie, an old broadcast radio or a megaphone. Every mode ends in a
// peak limiter. Parameters (domain::RadioParam): the mode (structural), then the live static,
// squelch and threshold (walkie) and feedback (megaphone); the static and feedback glide over
// 20 ms.
class RadioEffect final : public audio::Effect {
  public:
    // Built for 48000 Hz (prepare rebuilds for the stream's rate). Values that are not finite
    // take: static 0, squelch 0, the default threshold (0.4), feedback 0; the rest are clamped
    // to 0..1.
    RadioEffect(RadioMode mode, const RadioLevels& levels);
    static RadioEffect from_settings(const JsonValue& settings);

    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig& config) override;
    void reset() noexcept override;                                      // [audio thread]
    void set_param(std::uint16_t index, float value) noexcept override;  // [audio thread]
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override;
    std::uint32_t latency() const noexcept override { return latency_; }
    // Long enough for a closing gate's squelch burst (walkie) or an ending howl and its echoes
    // (megaphone) to play out.
    std::uint32_t tail() const noexcept override { return tail_; }

    RadioMode mode() const noexcept { return mode_; }
    float static_target() const noexcept { return static_.target; }
    float squelch() const noexcept { return squelch_; }
    float threshold() const noexcept { return threshold_; }
    float feedback_target() const noexcept { return feedback_.target; }
    float feedback_gain_target() const noexcept { return feedback_gain_.target; }
    const WalkieChain* walkie() const noexcept { return std::get_if<WalkieChain>(&chain_); }
    const BroadcastChain* broadcast() const noexcept {
        return std::get_if<BroadcastChain>(&chain_);
    }
    const MegaphoneChain* megaphone() const noexcept {
        return std::get_if<MegaphoneChain>(&chain_);
    }

  private:
    using Chain = std::variant<WalkieChain, BroadcastChain, MegaphoneChain>;
    static Chain make_chain_for(RadioMode mode, float rate, float threshold);

    RadioMode mode_;
    Chain chain_;
    SoftLimiter limiter_;
    dsp::LinearRamp static_;
    dsp::LinearRamp feedback_;
    dsp::LinearRamp feedback_gain_;
    float squelch_;
    float threshold_;
    std::uint32_t ramp_samples_ = 0;
    std::uint32_t latency_ = 0;
    std::uint32_t tail_ = 0;
};

}  // namespace qm::effects
