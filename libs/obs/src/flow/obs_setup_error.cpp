/*
 * Turns a set-up error into the two texts shown for it. The headline is looked up in a table by
 * the index of the active Kind alternative, while the detail text is built by a visitor that can
 * insert the values stored in the error. A new kind therefore needs both a table entry at the
 * matching position and an overload in Detail.
 */
#include <array>
#include <string>

#include <quillmarsh/obs/obs_setup_error.hpp>

namespace qm::obs {
namespace {

// The order must follow ObsSetupError::Kind: TooOld is alternative 3 and so takes the fourth text.
// The size comes from the variant, so a surplus text fails to compile, but a forgotten one leaves
// an empty headline at the end.
constexpr std::array<std::string_view, std::variant_size_v<ObsSetupError::Kind>> headlines = {
    "Can't reach OBS",
    "OBS needs a password",
    "Wrong OBS password",
    "OBS is too old",
    "This OS is not supported",
    "OBS can't capture apps here",
    "Lost the connection to OBS",
    "OBS refused a change",
};

// Shared by both password kinds.
constexpr std::string_view show_connect_info =
    "In OBS, open Tools > WebSocket Server Settings and click Show Connect Info";

// std::visit needs an overload for every alternative, so a kind without one does not compile.
struct Detail {
    std::string operator()(const setup_error::Unreachable& e) const {
        return "Nothing answered at " + e.host + ":" + std::to_string(e.port) +
               ". Make sure OBS is running, then open Tools > WebSocket Server Settings in OBS, "
               "tick Enable WebSocket server and check that the port matches.";
    }
    std::string operator()(const setup_error::PasswordRequired&) const {
        return std::string(show_connect_info) +
               " to copy the server password, paste it here and try again.";
    }
    std::string operator()(const setup_error::WrongPassword&) const {
        return "OBS did not accept the password. " + std::string(show_connect_info) +
               " to copy the current one and try again.";
    }
    std::string operator()(const setup_error::TooOld& e) const {
        // An empty version reads as unknown: never "OBS  cannot" with two blanks.
        const bool known = e.version.has_value() && !e.version->empty();
        // Version "27.2.4" with minimum 28 gives "OBS 27.2.4 cannot capture a single app. Update
        // to OBS 28 or newer …".
        const std::string subject = known ? "OBS " + *e.version : "This OBS";
        return subject + " cannot capture a single app. Update to OBS " +
               std::to_string(e.minimum) + " or newer from " + std::string(obs_download_host) +
               " and try again.";
    }
    std::string operator()(const setup_error::UnsupportedPlatform& e) const {
        return "OBS runs on " + e.platform +
               ", where it cannot capture a single app. QuillMarsh works with OBS on Windows and "
               "macOS.";
    }
    std::string operator()(const setup_error::NoAppCapture& e) const {
        if (e.macos) {
            return "This OBS has no macOS Audio Capture. It needs macOS 13 Ventura or newer and "
                   "OBS 30 or newer.";
        }
        return "This OBS has no Application Audio Capture. It needs Windows 10 version 2004 or "
               "newer: update Windows, or follow the guide with a virtual audio cable.";
    }
    std::string operator()(const setup_error::ConnectionLost&) const {
        return "OBS closed the connection or stopped answering. Check that OBS is still open and "
               "try again.";
    }
    std::string operator()(const setup_error::Refused& e) const {
        // Code 601 for CreateInput without a comment reads "OBS answered CreateInput with error
        // 601 (no details)."
        return "OBS answered " + e.request + " with error " + std::to_string(e.code) + " (" +
               e.comment.value_or("no details") + "). Add the source by hand with the steps below.";
    }
};

}  // namespace

std::string_view ObsSetupError::headline() const noexcept {
    // The view points at a string literal, so it stays valid after the error is gone.
    return headlines[kind.index()];
}

std::string ObsSetupError::detail_text() const {
    return std::visit(Detail{}, kind);
}

}  // namespace qm::obs
