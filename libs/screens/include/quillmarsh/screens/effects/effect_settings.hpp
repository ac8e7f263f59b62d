#pragma once

// The voice settings of the effect being edited: one control per parameter of its kind, built
// from the catalogue's description of the parameter (a slider row for a range, a pick list for
// a choice, disabled with an "Only with …" hint while another parameter's choice makes it moot),
// the censor's threshold against the live microphone level, and the card around them with the
// lane's problem and its latency. Pure views of the core's state and the shell's readings.
//
//     const ShellView shell{.motion = motion, .output_sample_rate_hz = 48'000.0f};
//     ui::ElementOf<EffectsMessage> card = effect_settings_panel(core, shell, draft, record, tall);

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/desktop-core/effect_view_models.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/param_spec.hpp>
#include <quillmarsh/motion/motion_state.hpp>
#include <quillmarsh/screens/effects/effects_message.hpp>
#include <quillmarsh/ui/core/widget.hpp>

namespace qm::screens {

// What the editor reads of the shell's state: the motion state and the output rate of the
// audio host's last valid latency report (none before one).
struct ShellView {
    const motion::MotionState& motion;
    std::optional<float> output_sample_rate_hz{};
};

// The control of parameter `index` of `effect`'s list. `values` are the draft's typed values,
// `raw` its settings object (a choice may be stored there as its key text).
ui::ElementOf<EffectsMessage> effect_parameter_controls(const domain::EffectId& effect,
                                                        const domain::ParamSpec& spec,
                                                        std::uint16_t index,
                                                        const domain::EffectParams& values,
                                                        const JsonValue& raw);

// The censor's threshold slider row (value on its yellow tag), then the live meter: the level
// bar with the threshold marked and "BEEP!" above the mark, the level in decibels and the line
// saying whether the voice triggers the beep. `tall`: the window is at least 700 px high.
std::vector<ui::ElementOf<EffectsMessage>> censor_meter_group(const domain::ParamSpec& spec,
                                                              std::uint16_t index,
                                                              const domain::EffectParams& values,
                                                              const core::CensorMeter& meter,
                                                              bool tall);

// The meter's level in whole decibels ("-6 dB", with a no-break space), or "-∞ dB" for a level
// that is not a positive number.
std::string level_db_text(float level);

// "Latency: 21.333334 ms": the lane's latency at `sample_rate_hz` (48,000 when none is known;
// 0 ms for a rate that is not a positive number), as the shortest float text.
std::string latency_text(std::uint32_t latency_samples, std::optional<float> sample_rate_hz);

// The card: the lane's problem, one control per parameter (the censor meter for the threshold
// of a censor edited live) and the latency line.
ui::ElementOf<EffectsMessage> effect_settings_panel(const core::CoreState& core,
                                                    const ShellView& shell,
                                                    const core::EffectDraft& draft,
                                                    const api::VoiceEffectDto& record, bool tall);

}  // namespace qm::screens
