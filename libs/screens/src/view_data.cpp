/*
 * Puts core messages into a shared, immutable box so that copies of a view message share one
 * payload, and makes independent copies of those core messages that can be copied.
 */
#include <type_traits>
#include <utility>

#include <quillmarsh/screens/main_window/view_data.hpp>

namespace qm::screens {

ViewMessage to_core(core::CoreMessage message) {
    return view_msg::Core{std::make_shared<const core::CoreMessage>(std::move(message))};
}

std::optional<core::CoreMessage> copy_core_message(const core::CoreMessage& message) {
    return std::visit(
        [](const auto& m) -> std::optional<core::CoreMessage> {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, core::msg::ObsPasswordEdited>) {
                // The copy is a secret of its own, wiped when the core lets it go.
                return core::CoreMessage(
                    core::msg::ObsPasswordEdited{.text = SecretString(m.text.expose())});
            } else if constexpr (std::is_copy_constructible_v<M>) {
                return core::CoreMessage(m);
            } else {
                // A move-only message gives an empty result instead of a compile error, so callers
                // must handle it.
                return std::nullopt;
            }
        },
        message);
}

}  // namespace qm::screens
