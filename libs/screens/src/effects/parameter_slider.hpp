#pragma once

// The slider of a range parameter, shared by the ordinary parameter row and the censor's
// threshold row.

#include <cstdint>

#include <quillmarsh/design-system/slider_spec.hpp>
#include <quillmarsh/domain/effect_params.hpp>
#include <quillmarsh/domain/param_spec.hpp>
#include <quillmarsh/screens/effects/effects_message.hpp>

namespace qm::screens::effects {

// Label, scale and step of the parameter, the draft's value on the display scale (the lower end
// when the draft has none) and its text in the parameter's unit. When `enabled`, every change
// publishes the value and the release the commit; otherwise the row is the disabled placeholder.
ds::SliderSpec<EffectsMessage> parameter_slider_spec(const domain::ParamSpec& spec,
                                                     const domain::RangeParam& range,
                                                     std::uint16_t index,
                                                     const domain::EffectParams& values,
                                                     bool enabled);

}  // namespace qm::screens::effects
