// The voice settings card of the editor: the lane's problem, one control per parameter of the
// effect's kind in catalogue order (the censor's threshold with its live meter while a censor is
// edited), and the lane's latency.
#include <cmath>
#include <limits>

#include <quillmarsh/design-system/builders.hpp>
#include <quillmarsh/design-system/label_text.hpp>
#include <quillmarsh/design-system/view_closures.hpp>
#include <quillmarsh/screens/effects/effect_settings.hpp>

#include "effects/view_parts.hpp"

namespace qm::screens {

namespace {

using Msg = EffectsMessage;

// Used only when no output rate is known; a rate that is present but unusable does not fall back
// to it.
constexpr float kDefaultSampleRateHz = 48'000.0f;

}  // namespace

// At the default rate, 480 samples give 480 * 1000 / 48000 = 10 ms.
std::string latency_text(std::uint32_t latency_samples, std::optional<float> sample_rate_hz) {
    const double rate = sample_rate_hz.value_or(kDefaultSampleRateHz);
    // A rate of zero, below zero, infinite or not a number reads as 0 ms, which keeps the division
    // from putting such a value in the text. The product is taken in double, where any 32-bit
    // count times 1000 is exact.
    const float ms = std::isfinite(rate) && rate > 0.0
                         ? static_cast<float>(static_cast<double>(latency_samples) * 1000.0 / rate)
                         : 0.0f;
    return "Latency: " + ds::default_value_text(ms) + " ms";
}

ui::ElementOf<EffectsMessage> effect_settings_panel(const core::CoreState& core,
                                                    const ShellView& shell,
                                                    const core::EffectDraft& draft,
                                                    const api::VoiceEffectDto& record, bool tall) {
    ui::Column<Msg> column = ui::Column<Msg>{}.spacing(10);
    if (std::optional<std::string> problem = effects::lane_problem_text(core, record.id)) {
        column.push(ds::label_text({.text = std::move(*problem),
                                    .color_style = 1,
                                    .color_value = static_cast<std::uint8_t>(ds::Accent::Yellow),
                                    .weight = 2,
                                    .size_class = 10}));
    }
    const domain::EffectId effect = domain::EffectId::from_id(record.type);
    // Parsed afresh from the draft's settings. The raw settings are passed on to the controls as
    // well, because a choice may be stored there by its key.
    const domain::EffectParams values = domain::EffectParams::from_json(effect, draft.settings);
    // Only a censor edited live has one: the drawer's kept copy shows the plain threshold.
    const std::optional<core::CensorMeter> meter = core::censor_meter(core);
    const auto specs = effect.param_specs();
    // Parameter indices travel as 16-bit numbers.
    const std::size_t count = std::min<std::size_t>(
        specs.size(), std::size_t{std::numeric_limits<std::uint16_t>::max()} + 1);
    for (std::size_t i = 0; i < count; ++i) {
        const auto index = static_cast<std::uint16_t>(i);
        // Both conditions are needed: without a meter the threshold gets the ordinary control. The
        // group may hold several elements, which are pushed in their order at this parameter's
        // place.
        if (specs[i].key == "threshold" && meter) {
            for (auto& element : censor_meter_group(specs[i], index, values, *meter, tall)) {
                column.push(std::move(element));
            }
        } else {
            column.push(effect_parameter_controls(effect, specs[i], index, values, draft.settings));
        }
    }
    const auto lane = core.lanes.find(record.id);
    // A record with no lane counts as zero samples, so the latency line is there in every case.
    column.push(ds::label_text(
        {.text = latency_text(lane == core.lanes.end() ? 0 : lane->second.latency_samples,
                              shell.output_sample_rate_hz),
         .color_style = 0,
         .color_value = 1,
         .weight = 2,
         .size_class = 11}));
    // The shadow's radius of 20 repeats the container's, so that their corners line up; change the
    // two together.
    return ds::ShadowBox<Msg>(
        ui::Container<Msg>(std::move(column))
            .padding(ui::Padding::all(16))
            .style([](const ui::Style& s) {
                const ds::Palette& p = ds::Palette::for_theme(s.theme.dark);
                return ds::ContainerStyle{.background = p.surface,
                                          .text_color = p.text,
                                          .border = {p.ink, 3},
                                          .radius = ui::Radius::all(20)};
            }),
        [](ds::UiTheme theme) { return ds::Palette::for_theme(theme.dark).ink; },
        ds::ShadowOffset{4, 4}, 20.0f);
}

}  // namespace qm::screens
