/*
 * Turns calls on the shell's ports and the web API into messages for the core. Most coroutines
 * await one call and return one message, with failures carried inside it, so the core gets an
 * answer either way. The download and the realtime stream report several times, so they take a
 * sender and return nothing. Attempts, generations, client ids and URLs are handed back with the
 * answers, which lets the receiver match them to the request.
 */
#include "service_tasks.hpp"

#include <chrono>
#include <utility>

#include <quillmarsh/platform/logging.hpp>
#include <quillmarsh/shell/api_request_task.hpp>
#include <quillmarsh/shell/command_runner.hpp>
#include <quillmarsh/twitch/picture_loader.hpp>
#include <quillmarsh/twitch/sign_in_task.hpp>

namespace qm::shell {

namespace msg = core::msg;
using platform::LogLevel;

// Success is only the first half of a login: it yields the code and verifier, which
// exchange_code_task takes to get the tokens. A failure ends the attempt at once with
// LoginFinished.
net::Awaitable<Message> sign_in_task(std::shared_ptr<SignIn> sign_in, std::uint64_t attempt) {
    twitch::SignInResult result = co_await sign_in->sign_in();
    if (result) {
        co_return core_message(
            msg::LoginCodeReceived{.code = std::move(result->code),
                                   .code_verifier = std::move(result->code_verifier),
                                   .attempt = attempt});
    }
    // Cast by number: the sign-in's error values must match those of core::SignOutReason. The
    // token exchange below relies on the same for its own errors.
    co_return core_message(msg::LoginFinished{
        .result = std::unexpected(static_cast<core::SignOutReason>(result.error())),
        .attempt = attempt});
}

net::Awaitable<Message> exchange_code_task(std::shared_ptr<api::ApiClient> api, SecretString code,
                                           SecretString verifier, std::uint64_t attempt) {
    // Named before the co_await: g++ 12 destroys an aggregate temporary built inside a co_await
    // operand twice, which freed the code's buffer twice after every sign-in.
    twitch::LoginCallback callback{.code = std::move(code), .code_verifier = std::move(verifier)};
    auto tokens = co_await twitch::exchange_login_code(*api, std::move(callback));
    // Starts out as Rejected, so the one path that assigns nothing, tokens that make no session,
    // still reports a failure.
    msg::LoginFinished finished{.result = std::unexpected(core::SignOutReason::Rejected),
                                .attempt = attempt};
    if (!tokens) {
        finished.result = std::unexpected(static_cast<core::SignOutReason>(tokens.error()));
    } else if (auto session = core::SignedInSession::from_tokens(
                   tokens->access_token, tokens->refresh_token, tokens->id_token)) {
        finished.result = std::move(*session);
    }
    // An ID token without readable claims is a login the web API got wrong: Rejected.
    co_return core_message(std::move(finished));
}

net::Awaitable<Message> api_request_task(std::shared_ptr<api::ApiClient> api,
                                         core::ApiRequest request) {
    ApiTaskOutcome outcome = co_await run_api_request(std::move(api), std::move(request));
    // A warning is for the log alone; the response goes to the core whether or not there is one.
    if (outcome.warning) {
        QM_LOG(LogLevel::Warn, adapter_log_target, outcome.warning->message,
               {"error", outcome.warning->error});
    }
    co_return core_message(msg::ApiResponse{std::move(outcome.response)});
}

// The delay is the only input: whatever its length, the message is a SessionTick.
net::Awaitable<Message> delayed_message_task(std::uint64_t delay_ms) {
    co_await net::sleep_for(std::chrono::milliseconds(delay_ms));
    co_return core_message(msg::SessionTick{});
}

// The generation is the caller's, returned unchanged, and the verdict is passed on without being
// judged here.
net::Awaitable<Message> validate_token_task(net::Awaitable<api::TokenVerdict> validation,
                                            std::uint64_t generation) {
    const api::TokenVerdict verdict = co_await std::move(validation);
    co_return core_message(msg::TwitchUserLoaded{.generation = generation, .verdict = verdict});
}

net::Awaitable<Message> twitch_data_task(net::Awaitable<api::TwitchData> load,
                                         std::string client_id) {
    api::TwitchData data = co_await std::move(load);
    co_return core_message(
        msg::TwitchDataLoaded{.client_id = std::move(client_id), .data = std::move(data)});
}

// A message is sent on failure too, with no picture but with the URL, so the receiver learns that
// this fetch has ended.
net::Awaitable<Message> profile_picture_task(std::shared_ptr<net::Runtime> runtime,
                                             std::shared_ptr<twitch::ProfilePictureLoader> loader,
                                             std::string url) {
    auto avatar = co_await twitch::load_profile_avatar(*runtime, *loader, url);
    // The URL is moved only now, after the load that was given it has finished; moving it earlier
    // would hand the loader an emptied string.
    message::ProfilePictureFetched fetched{.picture = std::nullopt, .url = std::move(url)};
    if (avatar) {
        // The processing has masked the pixels already: they are wrapped as they are.
        fetched.picture = ui::ImageHandle::from_rgba(
            twitch::AvatarPicture::side, twitch::AvatarPicture::side, std::move(avatar->rgba));
    } else {
        QM_LOG(LogLevel::Warn, adapter_log_target,
               "the Twitch profile picture could not be loaded; showing the silhouette",
               {"error", avatar.error().message()});
    }
    co_return Message{std::move(fetched)};
}

net::Awaitable<Message> update_check_task(std::shared_ptr<UpdaterService> updater) {
    core::updater_action::CheckResult result = co_await updater->check();
    co_return core_message(msg::UpdaterAction{std::move(result)});
}

// Sends any number of progress messages and then one DownloadFinished, which is sent after the
// download has returned. The callback holds its own copy of the sender.
net::Awaitable<void> update_download_task(std::shared_ptr<UpdaterService> updater,
                                          ui::Sender sender) {
    auto finished = co_await updater->download([sender](core::updater_action::DownloadProgress p) {
        sender.send(ui::Message(core_message(msg::UpdaterAction{p})));
    });
    sender.send(ui::Message(core_message(msg::UpdaterAction{std::move(finished)})));
}

// The port's install yields an InstallFailed and nothing else, so a message from this task means
// the update was not installed.
net::Awaitable<Message> update_install_task(std::shared_ptr<UpdaterService> updater) {
    core::updater_action::InstallFailed failed = co_await updater->install();
    co_return core_message(msg::UpdaterAction{std::move(failed)});
}

// The port already answers with a core message, a set-up or a muting result, so it is just
// wrapped.
net::Awaitable<Message> obs_job_task(std::shared_ptr<ObsService> obs, core::ObsJob job) {
    core::CoreMessage finished = co_await obs->run(std::move(job));
    co_return core_message(std::move(finished));
}

// The kind and the status must both match. A refused upgrade with 403 gives TokenRejected; one
// with 503 gives Dropped, and so does an error of another kind, whatever its status.
core::RealtimeCloseKind close_kind_of(const api::RealtimeError& error) {
    if (error.kind() == api::RealtimeError::Kind::UpgradeRefused &&
        (error.status() == 401 || error.status() == 403)) {
        return core::RealtimeCloseKind::TokenRejected;
    }
    return core::RealtimeCloseKind::Dropped;
}

// Items go out in a fixed order: Connecting, then either Closed if the connect fails, or
// Connected, the frames as they arrive, and Closed when reading fails. There is no retry here; a
// new link takes a new call.
net::Awaitable<void> realtime_stream(std::shared_ptr<RealtimeConnector> connector,
                                     std::shared_ptr<const RealtimeParams> params,
                                     ui::Sender sender) {
    const std::uint64_t generation = params->generation;
    // Each item gets the generation read at the start. The sender is captured by reference, which
    // holds because both it and this lambda live in the coroutine's frame.
    auto send = [&sender, generation](RealtimeItem item) {
        sender.send(ui::Message(
            Message{message::Realtime{.item = std::move(item), .generation = generation}}));
    };
    send(realtime_item::Connecting{});
    // The parameters are shared and const, so the token is copied into a new SecretString that the
    // connector can own, and the original stays in place.
    auto link =
        co_await connector->connect(params->subject, SecretString(params->id_token.expose()));
    if (!link) {
        QM_LOG(LogLevel::Info, adapter_log_target, "realtime connect failed",
               {"error", link.error().message()});
        send(realtime_item::Closed{.kind = close_kind_of(link.error())});
        co_return;
    }
    send(realtime_item::Connected{});
    // An error from next_frame is the loop's only exit, and it is reported through the same
    // mapping as a failed connect.
    while (true) {
        auto frame = co_await (*link)->next_frame();
        if (!frame) {
            QM_LOG(LogLevel::Info, adapter_log_target, "realtime connection closed",
                   {"error", frame.error().message()});
            send(realtime_item::Closed{.kind = close_kind_of(frame.error())});
            co_return;
        }
        send(realtime_item::Frame{.frame = std::move(*frame)});
    }
}

}  // namespace qm::shell
