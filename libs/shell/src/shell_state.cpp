/*
 * Names the realtime link's states for display and keeps the toast queue within its limit.
 */
#include <quillmarsh/shell/shell_state.hpp>

namespace qm::shell {

std::string_view status_name(RealtimeLinkStatus status) {
    switch (status) {
        case RealtimeLinkStatus::Connecting:
            return "Connecting";
        case RealtimeLinkStatus::Connected:
            return "Connected";
        case RealtimeLinkStatus::Closing:
            return "Closing";
        case RealtimeLinkStatus::Closed:
            return "Closed";
    }
    // Reached only by a value outside the enumerators.
    return "Closed";
}

void ShellState::push_toast(std::string text) {
    toasts.push_back(std::move(text));
    // Drops from the front, so the oldest toasts go first and the new one stays.
    while (toasts.size() > TOAST_LIMIT) {
        toasts.pop_front();
    }
}

}  // namespace qm::shell
