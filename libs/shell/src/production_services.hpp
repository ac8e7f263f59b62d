#pragma once

#include <memory>
#include <optional>
#include <string>

#include <quillmarsh/api-client/realtime_session.hpp>
#include <quillmarsh/net/url.hpp>
#include <quillmarsh/platform/clock.hpp>
#include <quillmarsh/shell/ports.hpp>

// The program's own port objects: the clock, the browser sign-in and the realtime links over the
// libraries' services, and the services whose work is not in this build yet (the Twitch data,
// the updater's check, the OBS set-up job), which answer every request with a failure so that the
// core never waits for an answer that cannot come.
namespace qm::updater {
struct UpdaterConfig;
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

// Without a configured updater every check fails with `reason`.
std::shared_ptr<UpdaterService> make_updater_service(
    std::shared_ptr<const updater::UpdaterConfig> config, std::string reason);

// Every job fails with a text saying the set-up is not available.
std::shared_ptr<ObsService> make_unavailable_obs_service();

}  // namespace qm::shell
