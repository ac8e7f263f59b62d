#pragma once

// What the effects screens publish: the payloads of the three core messages they may send. The
// core's own message type cannot travel through the GUI runtime (it carries move-only secrets),
// so the screens publish this copyable variant and whoever hosts them hands each one to the core
// with `to_core_message`. A screen can only publish what is listed here: anything else is a
// compile error, never a message silently dropped.
//
//     ui::ElementOf<AppMsg> page = ui::map(library_and_extension_slots(core, motion, w, narrow),
//                                          [](EffectsMessage m) { return to_app(m); });
//     core_update(core, to_core_message(std::move(m)), now);

#include <variant>

#include <quillmarsh/desktop-core/messages.hpp>

namespace qm::screens {

using EffectsMessage =
    std::variant<core::msg::EffectCardAction, core::msg::DrawerAction, core::msg::EditEffect>;

core::CoreMessage to_core_message(EffectsMessage message);

// The card, stage and library messages.
inline EffectsMessage card_message(core::EffectCardAction action) {
    return core::msg::EffectCardAction{.action = std::move(action)};
}

}  // namespace qm::screens
