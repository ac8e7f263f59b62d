#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/motion/motion_state.hpp>

#include "main_window/view_parts.hpp"

// The window's dialog layers. Each takes the element underneath and returns it with the layer
// over it; with no dialog shown a layer is still built (an empty overlay and no message), so
// the element tree keeps its shape and the page keeps its widget state when a dialog opens.
namespace qm::screens::detail {

// A dialog over the base (the toolkit's modal dialog): Escape and a press on the scrim publish
// `on_close`; while `closing` neither does and the dialog takes no input.
El dialog_layer(std::string a11y_label, std::optional<Msg> on_close, El base, El content,
                float open_progress, bool closing);

// The base with an empty overlay and no message: the closed form of a dialog layer.
El pass_through(El base);

// "Remove this effect?": Remove publishes ConfirmRemoveEffect with the removal confirmed;
// Cancel, Escape and the scrim with the effect kept.
El remove_effect_dialog(El base, float open_progress, bool closing);
// The remove layer as the page shell places it: open while a removal waits, closing while its
// spring runs back.
El remove_effect_layer(El base, const core::CoreState& core, const motion::MotionState& motion);

// The offered update's version, when the dialog is open for it.
std::optional<std::string> offered_update(const core::Updater& updater);
El update_dialog_layer(El base, const core::CoreState& core, const motion::MotionState& motion);

// Over everything while the streamer is not signed in; it cannot be dismissed.
El sign_in_layer(El base, const core::CoreState& core);

// The build's version as the sign-in dialog shows it.
inline constexpr std::string_view kVersionText = "v3.0.1";

}  // namespace qm::screens::detail
