// Note for every coroutine here: g++ 12 miscompiles a co_await inside ?: and destroys a
// temporary made inside a co_await twice, so arguments and blocking jobs are named locals moved
// in.
#include <quillmarsh/obs/mute_flow.hpp>
#include <quillmarsh/obs/obs_service.hpp>
#include <quillmarsh/obs/obs_setup_flow.hpp>
#include <quillmarsh/platform/store_tasks.hpp>

namespace qm::obs {
namespace {

using Kind = ObsClientError::Kind;
using StoredPassword = std::expected<std::optional<SecretString>, platform::CredentialError>;

// The sink is optional; without one the warning is dropped.
void warn(const ObsJobContext& context, std::string_view message,
          std::vector<platform::LogField> fields = {}) {
    if (context.warn) {
        context.warn(platform::Warning{
            .target = obs_log_target, .message = message, .fields = std::move(fields)});
    }
}

// The kept password, or none: a store that fails is a warning, a read job that dies is silent.
net::Awaitable<std::optional<SecretString>> read_kept_password(const ObsJobContext& context) {
    // The job holds its own shared reference to the store, so it does not depend on `context`
    // while it runs on another thread. It is noexcept, so a throw has to be turned into a value
    // here.
    auto job = [store = context.credentials]() noexcept -> std::optional<StoredPassword> {
        try {
            return platform::read_obs_password(store);
        } catch (...) {
            return std::nullopt;
        }
    };
    // Three layers come back: an empty outer optional means the job threw, an error inside means
    // the store failed, and an empty inner optional means no password is kept. All three let the
    // connection go ahead without a password.
    std::optional<StoredPassword> read = co_await context.runtime->run_blocking(std::move(job));
    if (!read) {
        co_return std::nullopt;
    }
    if (!*read) {
        warn(context, "could not read the OBS password", {{"error", read->error().message()}});
        co_return std::nullopt;
    }
    co_return std::move(**read);
}

// Keeps the password; the write job wipes its copy when done.
net::Awaitable<void> keep_password(const ObsJobContext& context, SecretString password) {
    // The lambda must be mutable, because it moves the captured password on into the store call.
    auto job = [store = context.credentials, password = std::move(password)]() mutable noexcept {
        try {
            return platform::write_obs_password(store, std::move(password)).has_value();
        } catch (...) {
            // After a throw the captured password is cleared right away instead of staying in the
            // job until that is destroyed.
            password.clear();
            return false;
        }
    };
    // A store error and a throw both arrive as false, so unlike the read, either one warns. The
    // caller is not told, and its work goes on.
    const bool kept = co_await context.runtime->run_blocking(std::move(job));
    if (!kept) {
        warn(context, "could not store the OBS password in the keychain");
    }
}

// Sends one request: OBS's refusal is a reply for the flows, every other failure ends the job.
net::Awaitable<std::expected<ObsReply, ObsSetupError>> ask(ObsClient& client, ObsRequest request,
                                                           const std::string& host,
                                                           std::uint16_t port) {
    auto answer = co_await client.request(std::move(request.request_type), std::move(request.data));
    if (answer) {
        co_return obs_reply::Ok{std::move(*answer)};
    }
    // A refusal leaves the connection usable, so it is returned as a value and the flow decides
    // what follows.
    if (answer.error().kind == Kind::RequestFailed) {
        co_return obs_reply::Failed{.code = answer.error().code,
                                    .comment = std::move(answer.error().comment)};
    }
    // What reaches this line is Closed, TimedOut or Malformed, and to_setup_error turns each of
    // them into ConnectionLost.
    co_return std::unexpected(to_setup_error(answer.error(), host, port));
}

// The flow decides and this loop does the sending: each reply goes into flow.step(), which gives
// the next request or an end state. A lost connection leaves the loop at once, without telling the
// flow.
net::Awaitable<std::expected<ObsSetupOutcome, ObsSetupError>> run_set_up(ObsClient& client,
                                                                         const std::string& host,
                                                                         std::uint16_t port) {
    ObsSetupFlow flow;
    ObsStep step = flow.start();
    while (auto* send = std::get_if<obs_step::Send>(&step)) {
        // `send` points into `step`, so the request is moved out before `step` is overwritten
        // below.
        auto reply = co_await ask(client, std::move(send->request), host, port);
        if (!reply) {
            co_return std::unexpected(std::move(reply.error()));
        }
        step = flow.step(std::move(*reply));
    }
    if (auto* finished = std::get_if<obs_step::Finished>(&step)) {
        co_return std::move(finished->outcome);
    }
    // Neither Send nor Finished is held here; std::get throws if the step is anything but Failed.
    co_return std::unexpected(std::move(std::get<obs_step::Failed>(step).error));
}

// The same loop as run_set_up, driven by the list of names. An empty list yields no request and
// counts as success, as does any end other than Failed.
net::Awaitable<std::expected<void, ObsSetupError>> run_mute(ObsClient& client,
                                                            std::vector<std::string> names,
                                                            const std::string& host,
                                                            std::uint16_t port) {
    MuteFlow flow{.names = std::move(names)};
    MuteStep step = flow.next_request();
    while (auto* send = std::get_if<mute_step::Send>(&step)) {
        auto reply = co_await ask(client, std::move(send->request), host, port);
        if (!reply) {
            co_return std::unexpected(std::move(reply.error()));
        }
        step = flow.on_response(std::move(*reply));
    }
    if (auto* failed = std::get_if<mute_step::Failed>(&step)) {
        co_return std::unexpected(std::move(failed->error));
    }
    co_return std::expected<void, ObsSetupError>();
}

}  // namespace

// Turns a client error into the one shown for a set-up. Host and port are used for Unreachable
// alone.
ObsSetupError to_setup_error(const ObsClientError& error, std::string_view host,
                             std::uint16_t port) {
    switch (error.kind) {
        case Kind::Unreachable:
            return setup_error::Unreachable{.host = std::string(host), .port = port};
        case Kind::PasswordRequired:
            return setup_error::PasswordRequired{};
        case Kind::AuthenticationFailed:
            return setup_error::WrongPassword{};
        case Kind::UnsupportedRpcVersion:
            // The version stays unset because the client error carries none; only the required
            // minimum can be named.
            return setup_error::TooOld{.version = std::nullopt,
                                       .minimum = obs_setup_values::windows_minimum_major};
        // These three share one outcome: whatever broke the conversation, it is reported as a lost
        // connection.
        case Kind::TimedOut:
        case Kind::Closed:
        case Kind::Malformed:
            break;
        case Kind::RequestFailed:
            return setup_error::Refused{.comment = error.comment, .code = error.code};
    }
    return setup_error::ConnectionLost{};
}

// Connects with the given password, or with the kept one if none was given. A given password is
// stored only after the server has accepted the connection, so a mistyped one does not replace the
// kept one.
net::Awaitable<std::expected<ObsClient, ObsSetupError>> open_obs_client(
    std::string host, std::uint16_t port, std::optional<SecretString> password,
    ObsJobContext context) {
    std::optional<SecretString> working;
    std::optional<SecretString> saving;
    if (password) {
        // Two copies are needed because their lives differ: `working` ends with the connection
        // attempt, `saving` lasts until the store has it. The parameter is dropped as soon as both
        // exist.
        working.emplace(password->expose());
        saving.emplace(password->expose());
        password.reset();
    } else {
        working = co_await read_kept_password(context);
    }

    // This is a view into `working`, which must therefore stay untouched until connect() has
    // finished.
    std::optional<std::string_view> secret;
    if (working) {
        secret = working->expose();
    }
    // connect() consumes its host, and `host` is still needed for the error text below.
    std::string connect_host = host;
    auto client =
        co_await ObsClient::connect(std::move(connect_host), port, secret, context.timeout);
    // The view goes before the string it points to, and both go before the result is looked at, so
    // neither path holds the password longer than needed.
    secret.reset();
    working.reset();
    if (!client) {
        saving.reset();
        co_return std::unexpected(to_setup_error(client.error(), host, port));
    }
    if (saving) {
        SecretString kept = std::move(*saving);
        saving.reset();
        // A failed write only warns, so the open client is still returned.
        co_await keep_password(context, std::move(kept));
    }
    co_return std::move(*client);
}

// Runs one job from connecting to closing. The job is a by-value parameter and lives in the
// coroutine frame, so references into it, such as `mute.host`, stay valid across suspensions.
net::Awaitable<ObsJobResult> obs_setup_task(ObsJob job, ObsJobContext context) {
    if (auto* set_up = std::get_if<obs_job::SetUp>(&job)) {
        // Host and port are copied into the result first, so a failed attempt also reports which
        // address it was for.
        ObsSetUpFinished finished{.host = set_up->host, .port = set_up->port, .result = {}};
        std::string host = set_up->host;
        std::optional<SecretString> password = std::move(set_up->password);
        auto client =
            co_await open_obs_client(std::move(host), set_up->port, std::move(password), context);
        if (!client) {
            finished.result = std::unexpected(std::move(client.error()));
            co_return finished;
        }
        finished.result = co_await run_set_up(*client, finished.host, finished.port);
        // The client is closed whether the flow succeeded or failed; the result is already stored
        // by then.
        co_await client->close();
        co_return finished;
    }
    auto& mute = std::get<obs_job::MuteSources>(job);
    ObsMuteFinished finished{};
    std::string host = mute.host;
    std::optional<SecretString> password = std::move(mute.password);
    auto client =
        co_await open_obs_client(std::move(host), mute.port, std::move(password), context);
    if (!client) {
        finished.result = std::unexpected(std::move(client.error()));
        co_return finished;
    }
    std::vector<std::string> names = std::move(mute.sources);
    finished.result = co_await run_mute(*client, std::move(names), mute.host, mute.port);
    co_await client->close();
    co_return finished;
}

// Only a pointer to the runtime is kept, so the runtime must outlive the service and every job
// started from it.
ObsService::ObsService(net::Runtime& runtime,
                       std::shared_ptr<platform::CredentialStore> credentials,
                       platform::WarningSink warn, std::chrono::milliseconds timeout)
    : context_{.runtime = &runtime,
               .credentials = std::move(credentials),
               .warn = std::move(warn),
               .timeout = timeout} {}

// Not a coroutine itself: it hands over the job and a copy of the context, so a running job does
// not refer back to this service object.
net::Awaitable<ObsJobResult> ObsService::run(ObsJob job) const {
    return obs_setup_task(std::move(job), context_);
}

}  // namespace qm::obs
