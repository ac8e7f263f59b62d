/*
 * Answers small questions about the state without changing it: who is signed in, whether the
 * updater is occupied, and which address a help link opens. The session lives inside the signed-in
 * alternative of `auth`, so a pointer to it must not be kept across a change of that variant.
 */
#include <array>
#include <variant>

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/desktop-core/settings_messages.hpp>
#include <quillmarsh/desktop-core/updater.hpp>

namespace qm::core {

SessionState* CoreState::session() noexcept {
    auto* signed_in = std::get_if<auth::SignedIn>(&auth);
    return signed_in != nullptr ? &signed_in->session : nullptr;
}

const SessionState* CoreState::session() const noexcept {
    // Casting const away is sound because the other overload only looks and modifies nothing.
    return const_cast<CoreState&>(*this).session();
}

bool is_busy(const UpdaterState& state) noexcept {
    return std::holds_alternative<updater_state::Checking>(state) ||
           std::holds_alternative<updater_state::Downloading>(state) ||
           std::holds_alternative<updater_state::ReadyToInstall>(state) ||
           std::holds_alternative<updater_state::Installing>(state);
}

std::optional<std::string_view> help_link_url(HelpLink link) noexcept {
    // The order has to follow the values of HelpLink, which serve as indexes.
    static constexpr std::array<std::string_view, 5> urls = {
        "https://discord.gg/quillmarsh",
        "https://obsproject.com/kb/application-audio-capture-guide",
        "https://existential.audio/blackhole/",
        "https://vb-audio.com/Cable/",
        "https://obsproject.com/kb/macos-desktop-audio-capture-guide",
    };
    const auto index = static_cast<std::size_t>(link);
    // An enum can carry a value without an enumerator; 5 or more gives nullopt instead of a read
    // past the array.
    if (index >= urls.size()) {
        return std::nullopt;
    }
    return urls[index];
}

}  // namespace qm::core
