#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <quillmarsh/base/secret_string.hpp>
#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/obs/obs_client.hpp>
#include <quillmarsh/obs/obs_records.hpp>
#include <quillmarsh/obs/obs_setup_error.hpp>
#include <quillmarsh/platform/credential_store.hpp>
#include <quillmarsh/platform/warning_sink.hpp>

// The OBS port of the program: one job (a set-up or the muting of microphone sources) over one
// connection. It looks after the OBS password: a password that comes with the job is used and,
// once OBS accepted the connection, kept in the credential store; a job without one uses the
// kept password. Apart from two warnings it writes nothing to the log and shows nothing.
//
//     ObsService service(runtime, credentials, platform::log_warning_sink());
//     ObsJobResult result = co_await service.run(obs_job::SetUp{.host = "localhost", .port =
//     4455});
namespace qm::obs {

// Every OBS job waits at most this long for each answer of the server.
inline constexpr std::chrono::milliseconds obs_job_timeout = std::chrono::seconds(5);

// Where the job's warnings go in the log.
inline constexpr std::string_view obs_log_target = "quillmarsh_desktop::obs";

// A set-up's result with the address the job used: that address, not the form as it stands
// when the result arrives, is the one that worked.
struct ObsSetUpFinished {
    std::string host{};
    std::uint16_t port = 0;
    std::expected<ObsSetupOutcome, ObsSetupError> result{};
};
struct ObsMuteFinished {
    std::expected<void, ObsSetupError> result{};
};
using ObsJobResult = std::variant<ObsSetUpFinished, ObsMuteFinished>;

// What a job is given besides itself.
struct ObsJobContext {
    net::Runtime* runtime = nullptr;  // its blocking pool runs the credential-store calls
    std::shared_ptr<platform::CredentialStore> credentials{};
    platform::WarningSink warn;
    std::chrono::milliseconds timeout = obs_job_timeout;
};

// The client's failure as the set-up reports it; `host` and `port` are the job's address.
ObsSetupError to_setup_error(const ObsClientError& error, std::string_view host,
                             std::uint16_t port);

// Connects and identifies with the job's password, or the kept one when the job has none; a
// password from the job is kept once OBS accepted the connection. The job's copy of the
// password is wiped as soon as the working copies exist, every copy before it is let go.
// [inside a task]
net::Awaitable<std::expected<ObsClient, ObsSetupError>> open_obs_client(
    std::string host, std::uint16_t port, std::optional<SecretString> password,
    ObsJobContext context);

// Runs one job to its end: connects, drives the set-up flow or the mute flow one request at a
// time, closes the connection and yields the result. [inside a task]
net::Awaitable<ObsJobResult> obs_setup_task(ObsJob job, ObsJobContext context);

class ObsService {
  public:
    ObsService(net::Runtime& runtime, std::shared_ptr<platform::CredentialStore> credentials,
               platform::WarningSink warn, std::chrono::milliseconds timeout = obs_job_timeout);

    // The job as a task; nothing happens until it is awaited. The service must outlive the
    // task's runtime. [any thread]
    net::Awaitable<ObsJobResult> run(ObsJob job) const;

  private:
    ObsJobContext context_;
};

}  // namespace qm::obs
