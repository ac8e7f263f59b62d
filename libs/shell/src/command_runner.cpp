/*
 * Carries out the commands the core returns. run_command visits a Runner, whose overloads either
 * change the shell state or call a port at once, or return a task that reports by message later.
 * Network work goes through net_task or net_job, and writes to disk or keychain go through
 * ports.writers and background_write_task. Handles, the login attempt and the realtime generation
 * are kept in the shell state, so that newer work can replace older work and late answers can be
 * told apart.
 */
#include <memory>
#include <utility>

#include <quillmarsh/net/url.hpp>
#include <quillmarsh/platform/logging.hpp>
#include <quillmarsh/platform/stored_login.hpp>
#include <quillmarsh/shell/command_runner.hpp>

#include "net_task.hpp"
#include "service_tasks.hpp"

namespace qm::shell {
namespace {

namespace cmd = core::cmd;
using platform::LogLevel;

// A queued write's task: waits on a toolkit worker for the writer's answer (the writers run one
// write at a time, so this is short) and yields Ignore or the kind's toast.
ui::Task background_write_task(platform::BackgroundWrite write) {
    // The job given to perform must be copyable, so the write sits in a shared box. It is already
    // queued at this point; the task only waits for its result and does not start it.
    auto shared = std::make_shared<platform::BackgroundWrite>(std::move(write));
    return ui::Task::perform([shared]() -> ui::Message {
        auto done = shared->pending.wait();
        if (done) {
            return Message{message::Ignore{}};
        }
        QM_LOG(LogLevel::Warn, adapter_log_target, "a background write failed",
               {"error", done.error()});
        return Message{
            message::ShowToast{.text = std::string(platform::failure_text(shared->kind))}};
    });
}

// A command's secrets move into the task's coroutine exactly once; the toolkit's job type must be
// copyable, so they wait in a shared box until then.
template <class T>
std::shared_ptr<T> boxed(T value) {
    return std::make_shared<T>(std::move(value));
}

// Gives the writer its own copy of each token; the session passed in stays whole.
platform::StoredSession stored_from(const core::SignedInSession& session) {
    return platform::StoredSession{
        .access_token = SecretString(session.access_token.expose()),
        .refresh_token = SecretString(session.refresh_token.expose()),
        .id_token = SecretString(session.id_token.expose()),
        .expires_at = session.expires_at,
    };
}

// A link that does not parse never reaches the opener. Parse and open failures meet at the end in
// one log line and one toast, while success returns early.
void open_url(const std::string& text, const Ports& ports, ShellState& shell) {
    std::string failure;
    if (auto url = net::Url::parse(text); !url) {
        failure = url.error().message();
    } else {
        // The opener receives the parsed parts and not the raw text, so it can judge scheme, host
        // and port without parsing again.
        const platform::Link link{.href = url->href(),
                                  .scheme = url->scheme(),
                                  .host = url->host(),
                                  .host_is_ip_address = url->host_is_ip_address(),
                                  .port = url->port_or_default()};
        auto opened = ports.links->open_link(link);
        if (opened) {
            return;
        }
        failure = opened.error().message();
    }
    QM_LOG(LogLevel::Warn, adapter_log_target, "could not open a link", {"error", failure});
    shell.push_toast(std::string(could_not_open_link_toast));
}

// Holds references and lives only for one visit, while the tasks it returns run later. Their
// lambdas therefore capture the ports and values they need by value and must not capture this. A
// command kind without an overload does not compile.
struct Runner {
    const Ports& ports;
    ShellState& shell;

    ui::Task operator()(cmd::StartLogin c) {
        // One login runs at a time. The earlier task is aborted before its handle and attempt
        // number are overwritten, since nothing could reach it afterwards.
        if (shell.login_task) {
            shell.login_task->abort();
        }
        auto [task, handle] = net_task(ports.runtime, [sign_in = ports.sign_in, a = c.attempt] {
                                  return sign_in_task(sign_in, a);
                              }).abortable();
        shell.login_attempt = c.attempt;
        shell.login_task = std::move(handle);
        return std::move(task);
    }
    ui::Task operator()(cmd::AbortLogin c) {
        // The numbers must match: an abort meant for attempt 3 leaves attempt 4 running.
        if (shell.login_task && shell.login_attempt == c.attempt) {
            shell.login_task->abort();
            shell.login_task.reset();
        }
        return {};
    }
    ui::Task operator()(cmd::ExchangeLoginCode c) {
        // The exchange answers the attempt whose code it carries: the one running now.
        auto secrets = boxed(std::move(c));
        // The attempt number is read now and not inside the task, where a new StartLogin could
        // already have changed it.
        return net_task(ports.runtime, [api = ports.api, secrets, a = shell.login_attempt] {
            return exchange_code_task(api, std::move(secrets->code),
                                      std::move(secrets->code_verifier), a);
        });
    }
    ui::Task operator()(cmd::StoreLogin c) {
        // The token in memory is replaced at once and does not wait for the keychain, so a failed
        // write shows a toast but leaves this run with the new token.
        ports.id_token->set(SecretString(c.session.id_token.expose()));
        return background_write_task(
            ports.writers->store_login(ports.keychain, stored_from(c.session)));
    }
    ui::Task operator()(cmd::ClearStoredLogin) {
        // Cleared before the stored login is, so the token is gone from memory even if the
        // keychain write fails.
        ports.id_token->clear();
        return background_write_task(ports.writers->clear_stored_login(ports.keychain));
    }
    ui::Task operator()(cmd::SaveSettings c) {
        // SettingsLoaded sets this flag. If the start-up load could not read the settings it stays
        // false, and each save ends here with a toast and no write.
        if (!shell.settings_load_succeeded) {
            // A save would replace the streamer's real settings with what this run started from,
            // so it fails the way a refused write does.
            QM_LOG(LogLevel::Warn, adapter_log_target, "a background write failed",
                   {"error", std::string(settings_not_read_error)});
            return ui::Task::done(
                Message{message::ShowToast{.text = std::string(platform::failure_text(
                                               platform::BackgroundWriteKind::SaveSettings))}});
        }
        return background_write_task(
            ports.writers->save_settings(ports.settings, std::move(c.settings)));
    }
    ui::Task operator()(cmd::Api c) {
        auto request = boxed(std::move(c.request));
        // The job empties the box when it runs, so it can run only once.
        return net_task(ports.runtime, [api = ports.api, request] {
            return api_request_task(api, std::move(*request));
        });
    }
    ui::Task operator()(cmd::Audio c) {
        // Nothing to wait for here: the engine's reports are collected by poll_events in
        // engine_tick.
        ports.engine->send(c.command);
        return {};
    }
    ui::Task operator()(cmd::ConnectRealtime c) {
        // Raised even when the channel is the same as before, so that items from the replaced link
        // no longer match in on_realtime.
        ++shell.realtime_connects;
        shell.realtime = std::make_shared<const RealtimeParams>(
            RealtimeParams{.subject = std::move(c.channel_id),
                           .id_token = std::move(c.id_token),
                           .generation = shell.realtime_connects});
        shell.realtime_status = RealtimeLinkStatus::Connecting;
        return {};
    }
    ui::Task operator()(cmd::DisconnectRealtime) {
        // Without parameters on_realtime drops whatever the old link still delivers.
        shell.realtime.reset();
        shell.realtime_status = RealtimeLinkStatus::Closed;
        return {};
    }
    ui::Task operator()(cmd::After c) {
        // There is one delayed message at a time. A wait of 1000 ms that follows one of 5000 ms
        // replaces it, and the longer one is aborted.
        if (shell.delayed_task) {
            shell.delayed_task->abort();
        }
        auto [task, handle] = net_task(ports.runtime, [delay = c.delay_ms] {
                                  return delayed_message_task(delay);
                              }).abortable();
        shell.delayed_task = std::move(handle);
        return std::move(task);
    }
    ui::Task operator()(cmd::FetchTwitchUser c) {
        // The port takes its Helix client now; the task only awaits the call, which holds the
        // token until it ends.
        auto call = boxed(ports.twitch->validate_token(std::move(c.access_token)));
        return net_task(ports.runtime, [call, g = c.generation] {
            return validate_token_task(std::move(*call), g);
        });
    }
    ui::Task operator()(cmd::OpenUrl c) {
        open_url(c.url, ports, shell);
        return {};
    }
    ui::Task operator()(cmd::SaveQueryCache c) {
        return background_write_task(
            ports.writers->save_query_cache(ports.query_cache, std::move(c.cache)));
    }
    ui::Task operator()(cmd::SaveAppConfigCache c) {
        return background_write_task(
            ports.writers->save_app_config_cache(ports.app_config_cache, std::move(c.config)));
    }
    ui::Task operator()(cmd::LoadTwitchData c) {
        // The client id is still needed here, so it is moved into the task only on the next line.
        auto call = boxed(ports.twitch->load_profile(c.client_id, std::move(c.request)));
        return net_task(ports.runtime, [call, id = std::move(c.client_id)] {
            return twitch_data_task(std::move(*call), id);
        });
    }
    ui::Task operator()(cmd::LoadProfilePicture c) {
        // The picture task needs the runtime itself, besides being started on it, so it gets its
        // own copy.
        return net_task(ports.runtime, [runtime = ports.runtime, loader = ports.picture_loader,
                                        url = std::move(c.url)] {
            return profile_picture_task(runtime, loader, url);
        });
    }
    ui::Task operator()(cmd::SaveProfileCache c) {
        return background_write_task(
            ports.writers->save_profile_cache(ports.profile_cache, std::move(c.profile)));
    }
    // Check, download and install share only the updater port. Nothing here enforces their order;
    // it follows from the order in which the core sends the commands.
    ui::Task operator()(cmd::CheckForUpdate) {
        return net_task(ports.runtime,
                        [updater = ports.updater] { return update_check_task(updater); });
    }
    ui::Task operator()(cmd::DownloadUpdate) {
        // This job gets a Sender, unlike the others, so the download can report while it is still
        // running.
        return net_job(ports.runtime, [updater = ports.updater](ui::Sender sender) {
            return update_download_task(updater, std::move(sender));
        });
    }
    ui::Task operator()(cmd::InstallUpdate) {
        return net_task(ports.runtime,
                        [updater = ports.updater] { return update_install_task(updater); });
    }
    ui::Task operator()(cmd::RunObsJob c) {
        auto job = boxed(std::move(c.job));
        return net_task(ports.runtime,
                        [obs = ports.obs, job] { return obs_job_task(obs, std::move(*job)); });
    }
};

}  // namespace

// The command is taken by value and moved into the visit, which lets the overloads move tokens,
// settings and jobs out of it.
ui::Task run_command(core::CoreCommand command, const Ports& ports, ShellState& shell) {
    return std::visit(Runner{.ports = ports, .shell = shell}, std::move(command));
}

}  // namespace qm::shell
