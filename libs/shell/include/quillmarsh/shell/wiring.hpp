#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/audio-io/device_backend.hpp>
#include <quillmarsh/net/url.hpp>
#include <quillmarsh/platform/app_paths.hpp>
#include <quillmarsh/platform/single_instance.hpp>
#include <quillmarsh/shell/ports.hpp>
#include <quillmarsh/twitch/twitch_service.hpp>

// The composition root: builds every concrete service once, at start-up on the main thread, and
// hands them out as `Ports`. Nothing else names a concrete service. Two failures only degrade
// the program: an audio host that cannot start (an inert engine) and an updater that cannot be
// configured (no updates); every other failure stops start-up.
//
//     auto ports = wire(paths, std::move(lock));
//     if (!ports) { std::fprintf(stderr, "quillmarsh-desktop: %s\n", ports.error().text.c_str()); }
namespace qm::shell {

inline constexpr std::string_view program_version = "3.0.1";
inline constexpr std::string_view production_log_target = "quillmarsh_desktop::production";
inline constexpr std::string_view web_url_variable = "QUILLMARSH_WEB_URL";

struct StartupError {
    std::string text;
};

struct WireOptions {
    // The environment the URLs are read from; the process's when empty.
    platform::EnvironmentLookup env = {};
    // The audio devices' back end; RtAudio's default when empty.
    std::function<std::unique_ptr<audio::DeviceBackend>()> audio_backend = {};
    // Twitch's identity and Helix services (tests name a local stand-in).
    std::string twitch_identity_url = std::string(twitch::twitch_identity_base_url);
    std::string twitch_helix_url = std::string(twitch::twitch_helix_base_url);
};

// "QuillMarsh/3.0.1 (linux; x86_64)": sent by every HTTP client of the program.
std::string program_user_agent();

// The web API's base from QUILLMARSH_API_URL's value (none: unset): trimmed, the built-in URL
// when empty. It must be an http(s) URL with a host, and plain http only to a loopback host,
// since bearer tokens and login codes travel on it. The error names the value as it was read.
std::expected<net::Url, StartupError> resolve_api_base_url(std::optional<std::string_view> value);

// The web site's base from QUILLMARSH_WEB_URL's value when that is a usable http(s) URL (plain
// http only to a loopback host), else the API base without query and fragment. Never fails.
net::Url resolve_web_base_url(std::optional<std::string_view> value, const net::Url& api_base);

// Every port of the program. A failure releases what was built, in reverse order, before it
// returns (the audio host thread and the instance listener are joined).
std::expected<Ports, StartupError> wire(const platform::AppPaths& paths,
                                        std::unique_ptr<platform::SingleInstanceLock> lock,
                                        WireOptions options = {});

}  // namespace qm::shell
