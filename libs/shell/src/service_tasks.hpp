#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <quillmarsh/desktop-core/commands.hpp>
#include <quillmarsh/shell/messages.hpp>
#include <quillmarsh/shell/ports.hpp>
#include <quillmarsh/shell/shell_state.hpp>

// The coroutines behind the command runner's tasks: one port call each, mapped to the one
// message the core waits for. Every argument is taken by value, so a coroutine owns what it uses
// for as long as it runs.
namespace qm::shell {

net::Awaitable<Message> sign_in_task(std::shared_ptr<SignIn> sign_in, std::uint64_t attempt);
net::Awaitable<Message> exchange_code_task(std::shared_ptr<api::ApiClient> api, SecretString code,
                                           SecretString verifier, std::uint64_t attempt);
net::Awaitable<Message> api_request_task(std::shared_ptr<api::ApiClient> api,
                                         core::ApiRequest request);
net::Awaitable<Message> delayed_message_task(std::uint64_t delay_ms);
// The Twitch tasks await the port's call that the runner started and echo the command's
// generation or client id, by which the core knows a stale answer.
net::Awaitable<Message> validate_token_task(net::Awaitable<api::TokenVerdict> validation,
                                            std::uint64_t generation);
net::Awaitable<Message> twitch_data_task(net::Awaitable<api::TwitchData> load,
                                         std::string client_id);
net::Awaitable<Message> profile_picture_task(std::shared_ptr<net::Runtime> runtime,
                                             std::shared_ptr<twitch::ProfilePictureLoader> loader,
                                             std::string url);
net::Awaitable<Message> update_check_task(std::shared_ptr<UpdaterService> updater);
net::Awaitable<void> update_download_task(std::shared_ptr<UpdaterService> updater,
                                          ui::Sender sender);
net::Awaitable<Message> update_install_task(std::shared_ptr<UpdaterService> updater);
net::Awaitable<Message> obs_job_task(std::shared_ptr<ObsService> obs, core::ObsJob job);

// The realtime subscription's stream: one link for these parameters, its events tagged with
// their generation, ending with Closed and how the link ended.
net::Awaitable<void> realtime_stream(std::shared_ptr<RealtimeConnector> connector,
                                     std::shared_ptr<const RealtimeParams> params,
                                     ui::Sender sender);

// How a link that ended with `error` is reported to the core: a refused ID token (401 or 403 on
// the upgrade) is TokenRejected, anything else Dropped.
core::RealtimeCloseKind close_kind_of(const api::RealtimeError& error);

}  // namespace qm::shell
