/*
 * Runs the self-update as a state machine: updater_step visits the action, and the matching
 * UpdaterStep overload reads the current state, moves it on and appends at most one command. The
 * usual path is Checking, Available, Downloading, ReadyToInstall, Installing, with the update's
 * info moved from one state to the next. Download and install actions that arrive in any other
 * state than the one they belong to change nothing, so late or repeated messages do no harm.
 */
#include <optional>
#include <utility>

#include "time_math.hpp"
#include "update_steps.hpp"

// The self-update flow: when to check, download and install. The shell's updater service does
// the work and answers with UpdaterAction messages; every text shown comes from the service.
namespace qm::core {
namespace {

namespace act = updater_action;
namespace st = updater_state;

// A check is offered again this long after the last result when the settings page opens.
constexpr std::uint64_t recheck_after_ms = 300'000;

// The version a state shows in the update dialog, if it shows one.
const UpdateInfo* shown_update(const UpdaterState& state) {
    // The pointer leads into `state` and is dead once another state is assigned. Null means there
    // is no version to dismiss.
    if (const auto* s = std::get_if<st::Available>(&state)) {
        return &s->info;
    }
    if (const auto* s = std::get_if<st::Downloading>(&state)) {
        return &s->info;
    }
    if (const auto* s = std::get_if<st::ReadyToInstall>(&state)) {
        return &s->info;
    }
    if (const auto* s = std::get_if<st::Installing>(&state)) {
        return &s->info;
    }
    return nullptr;
}

// A download or install under way is never replaced by a check's result.
bool is_protected(const UpdaterState& state) {
    // ReadyToInstall counts although nothing is running: replacing it with Available would mean
    // downloading the update again.
    return std::holds_alternative<st::Downloading>(state) ||
           std::holds_alternative<st::ReadyToInstall>(state) ||
           std::holds_alternative<st::Installing>(state);
}

struct UpdaterStep {
    Updater& updater_;
    std::uint64_t now_ms;
    Commands& commands;

    Updater& updater() { return updater_; }
    void start_check() {
        updater_.state = st::Checking{};
        commands.push_back(cmd::CheckForUpdate{});
    }

    void operator()(act::CheckIfDue) {
        if (is_busy(updater().state)) {
            return;
        }
        // With no result yet a check is due at once. After a result at 1,000,000 ms, opening at
        // 1,299,999 does nothing and at 1,300,000 starts a check.
        if (!updater().last_check_at ||
            elapsed(now_ms, *updater().last_check_at) >= recheck_after_ms) {
            start_check();
        }
    }
    void operator()(act::CheckAgain) {
        // Skips the waiting time, but only after a failure. A failed download or install also
        // starts over from a check.
        if (std::holds_alternative<st::Failed>(updater().state)) {
            start_check();
        }
    }
    void operator()(act::CheckResult&& m) {
        // Written before the protected states are tested, so an ignored or failed result still
        // puts off the next check.
        updater().last_check_at = now_ms;
        updater().next_check_at = later(now_ms, Updater::check_interval_ms);
        if (is_protected(updater().state)) {
            return;
        }
        if (auto* error = std::get_if<std::string>(&m.result)) {
            updater().state = st::Failed{.message = std::move(*error)};
        } else if (auto* info = std::get_if<UpdateInfo>(&m.result)) {
            updater().state = st::Available{.info = std::move(*info)};
        } else {
            updater().state = st::UpToDate{};
        }
    }
    void operator()(act::StartDownload) {
        if (auto* available = std::get_if<st::Available>(&updater().state)) {
            // The new state is built from the old info before the assignment destroys `available`,
            // which must not be used afterwards. The total stays unknown until progress is
            // reported.
            updater().state = st::Downloading{
                .info = std::move(available->info), .downloaded = 0, .total = std::nullopt};
            commands.push_back(cmd::DownloadUpdate{});
        }
    }
    void operator()(act::DownloadProgress m) {
        if (auto* downloading = std::get_if<st::Downloading>(&updater().state)) {
            downloading->downloaded = m.downloaded;
            downloading->total = m.total;
        }
    }
    void operator()(act::DownloadFinished&& m) {
        auto* downloading = std::get_if<st::Downloading>(&updater().state);
        if (downloading == nullptr) {
            return;
        }
        if (m.result) {
            updater().state = st::ReadyToInstall{.info = std::move(downloading->info)};
        } else {
            updater().state = st::Failed{.message = std::move(m.result.error())};
        }
    }
    void operator()(act::Install) {
        if (auto* ready = std::get_if<st::ReadyToInstall>(&updater().state)) {
            updater().state = st::Installing{.info = std::move(ready->info)};
            commands.push_back(cmd::InstallUpdate{});
        }
    }
    void operator()(act::InstallFailed&& m) {
        if (std::holds_alternative<st::Installing>(updater().state)) {
            updater().state = st::Failed{.message = std::move(m.message)};
        }
    }
    void operator()(act::DismissDialog) {
        if (const UpdateInfo* info = shown_update(updater().state)) {
            // Only the version is remembered. The state stays as it is, so dismissing the dialog
            // does not stop a download.
            updater().dismissed_version = info->version;
        }
    }
};

}  // namespace

void updater_step(Updater& updater, UpdaterAction action, std::uint64_t now_ms,
                  Commands& commands) {
    // The action is moved so that the overloads taking && can take over its texts and update info.
    std::visit(UpdaterStep{.updater_ = updater, .now_ms = now_ms, .commands = commands},
               std::move(action));
}

}  // namespace qm::core
