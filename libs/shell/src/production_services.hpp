#pragma once

#include <memory>
#include <optional>
#include <string>

#include <quillmarsh/api-client/realtime_session.hpp>
#include <quillmarsh/net/url.hpp>
#include <quillmarsh/platform/clock.hpp>
#include <quillmarsh/shell/ports.hpp>

// The program's own port objects: the clock, the browser sign-in, the realtime links and the
// updater over the libraries' services, and the services whose work is not in this build yet
// (the Twitch data, the OBS set-up job), which answer every request with a failure so that the
// core never waits for an answer that cannot come.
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

// Token validation answers Unknown and every data request fails unreachable.
std::shared_ptr<TwitchService> make_unavailable_twitch_service();

// Check, download and install through `updater`; without one (null) every check fails with
// "updater disabled". The runtime must outlive the service.
std::shared_ptr<UpdaterService> make_updater_service(net::Runtime& runtime,
                                                     std::shared_ptr<updater::AppUpdater> updater);

// Every job fails with a text saying the set-up is not available.
std::shared_ptr<ObsService> make_unavailable_obs_service();

}  // namespace qm::shell
