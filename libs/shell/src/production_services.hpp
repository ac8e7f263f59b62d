#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/api-client/realtime_session.hpp>
#include <quillmarsh/net/url.hpp>
#include <quillmarsh/obs/obs_service.hpp>
#include <quillmarsh/platform/clock.hpp>
#include <quillmarsh/platform/warning_sink.hpp>
#include <quillmarsh/shell/ports.hpp>

// The program's own port objects: the clock, the browser sign-in, the realtime links, the Twitch
// port, the OBS set-up and the updater over the libraries' services.
namespace qm::updater {
class AppUpdater;
}

namespace qm::shell {

class SystemClock final : public Clock {
  public:
    std::int64_t now_unix_ms() const override { return clock_.now_unix_ms(); }
    std::uint64_t monotonic_ms() const override { return clock_.monotonic_ms(); }

  private:
    platform::Clock clock_;
};

std::shared_ptr<SignIn> make_browser_sign_in(net::Runtime::Executor executor, net::Url web_base,
                                             std::shared_ptr<platform::LinkOpener> links);

std::shared_ptr<RealtimeConnector> make_realtime_connector(api::RealtimeConfig config);

// The Twitch port over an HTTP client of its own that sends `user_agent`; the profile load's
// warnings go to `warn`. Fails with the parser's text when an endpoint is no URL, or with the
// client's when it cannot be built.
std::expected<std::shared_ptr<TwitchService>, std::string> make_twitch_service(
    std::string_view identity_url, std::string_view helix_url, std::string user_agent,
    platform::WarningSink warn);

// Check, download and install through `updater`; without one (null) every check fails with
// "updater disabled". The runtime must outlive the service.
std::shared_ptr<UpdaterService> make_updater_service(net::Runtime& runtime,
                                                     std::shared_ptr<updater::AppUpdater> updater);

// The OBS set-up: every job over a connection of its own, with the password kept in `keychain`
// and a wait of at most 5 seconds for each of OBS's answers. `runtime` runs the keychain's calls
// on its blocking pool and must outlive the port.
std::shared_ptr<ObsService> make_obs_service(net::Runtime& runtime,
                                             std::shared_ptr<platform::CredentialStore> keychain,
                                             platform::WarningSink warn);

// A finished OBS job as the core receives it: a set-up with the address it used, or the muting.
core::CoreMessage obs_finished_message(obs::ObsJobResult result);

}  // namespace qm::shell
