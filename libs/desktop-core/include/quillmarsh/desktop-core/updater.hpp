#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

// The self-update flow as the core keeps it; the shell's updater service does the work.
namespace qm::core {

// A found update, as the update manifest names it.
struct UpdateInfo {
    std::string version;
    std::optional<std::string> notes;
    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

namespace updater_state {

struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
};
struct Checking {
    friend bool operator==(const Checking&, const Checking&) = default;
};
struct UpToDate {
    friend bool operator==(const UpToDate&, const UpToDate&) = default;
};
struct Available {
    UpdateInfo info;
    friend bool operator==(const Available&, const Available&) = default;
};
struct Downloading {
    UpdateInfo info;
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
    friend bool operator==(const Downloading&, const Downloading&) = default;
};
struct ReadyToInstall {
    UpdateInfo info;
    friend bool operator==(const ReadyToInstall&, const ReadyToInstall&) = default;
};
struct Installing {
    UpdateInfo info;
    friend bool operator==(const Installing&, const Installing&) = default;
};
// The updater service's error text.
struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};

}  // namespace updater_state

using UpdaterState =
    std::variant<updater_state::Idle, updater_state::Checking, updater_state::UpToDate,
                 updater_state::Available, updater_state::Downloading,
                 updater_state::ReadyToInstall, updater_state::Installing, updater_state::Failed>;

// A check is not started from these states: Checking, Downloading, ReadyToInstall, Installing.
bool is_busy(const UpdaterState& state) noexcept;

struct Updater {
    // Time between automatic checks.
    static constexpr std::uint64_t check_interval_ms = 14'400'000;

    std::optional<std::uint64_t> last_check_at;  // monotonic ms of the last check result
    UpdaterState state;
    std::optional<std::string> dismissed_version;
    std::uint64_t next_check_at = 0;  // monotonic ms
    friend bool operator==(const Updater&, const Updater&) = default;
};

namespace updater_action {

struct CheckIfDue {
    friend bool operator==(const CheckIfDue&, const CheckIfDue&) = default;
};
struct CheckAgain {
    friend bool operator==(const CheckAgain&, const CheckAgain&) = default;
};
struct NoUpdate {
    friend bool operator==(const NoUpdate&, const NoUpdate&) = default;
};
// The check's error text, no update, or the update found.
struct CheckResult {
    std::variant<std::string, NoUpdate, UpdateInfo> result;
    friend bool operator==(const CheckResult&, const CheckResult&) = default;
};
struct StartDownload {
    friend bool operator==(const StartDownload&, const StartDownload&) = default;
};
struct DownloadProgress {
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
    friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};
// Success, or the download's error text.
struct DownloadFinished {
    std::expected<void, std::string> result;
    friend bool operator==(const DownloadFinished&, const DownloadFinished&) = default;
};
struct Install {
    friend bool operator==(const Install&, const Install&) = default;
};
struct InstallFailed {
    std::string message;
    friend bool operator==(const InstallFailed&, const InstallFailed&) = default;
};
struct DismissDialog {
    friend bool operator==(const DismissDialog&, const DismissDialog&) = default;
};

}  // namespace updater_action

using UpdaterAction = std::variant<updater_action::CheckIfDue, updater_action::CheckAgain,
                                   updater_action::CheckResult, updater_action::StartDownload,
                                   updater_action::DownloadProgress,
                                   updater_action::DownloadFinished, updater_action::Install,
                                   updater_action::InstallFailed, updater_action::DismissDialog>;

}  // namespace qm::core
