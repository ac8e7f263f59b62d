#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <quillmarsh/net/http_client.hpp>
#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/updater/update_manifest.hpp>
#include <quillmarsh/updater/updater.hpp>

namespace qm::updater {

struct UpdaterOptions {
    // Where https certificates are trusted from (tests add their own authority).
    net::TlsTrust trust{};
    std::chrono::milliseconds check_timeout = std::chrono::seconds(30);
    // A slow line may take long over an installer, but a stalled download never hangs for ever.
    std::chrono::milliseconds download_timeout = std::chrono::minutes(30);
    // The whole installer is held in memory until it is verified and installed.
    std::size_t max_installer_bytes = 512 * 1024 * 1024;
    // Where this system's install step leaves the verified installer; empty for the system's
    // temporary folder.
    std::filesystem::path install_folder{};
};

// Told after every read of the installer's body: the bytes that read added and the length the
// answer announced (nullopt when none, or not a decimal number). The last call, after the body
// has ended, adds nothing.
using DownloadHook =
    std::function<void(std::size_t bytes_read, std::optional<std::uint64_t> content_length)>;

// The application updater: asks the download service for this build's update manifest,
// downloads an installer and verifies its minisign signature against the program's key, and
// hands a verified installer to the system's install step. The runtime must outlive it.
//
//     auto updater = AppUpdater::create(*runtime, std::move(config)).value();
//     auto found = co_await updater->check();             // a newer release, or nullopt
//     auto bytes = co_await updater->download(**found, hook);
//     auto failed = updater->install(**found, *bytes);    // returns only when it failed
class AppUpdater : public std::enable_shared_from_this<AppUpdater> {
  public:
    static std::expected<std::shared_ptr<AppUpdater>, UpdaterError> create(
        net::Runtime& runtime, UpdaterConfig config, UpdaterOptions options = {});

    // The manifest address of the first endpoint: "{{target}}", "{{arch}}" and
    // "{{current_version}}" filled in, also where they are percent-encoded.
    std::expected<net::Url, UpdaterError> manifest_url(std::size_t endpoint = 0) const;

    // Fails with a Check error; nullopt when the service answered 204 or its release is not
    // newer than this build. [inside a task]
    net::Awaitable<std::expected<std::optional<UpdateRecord>, UpdaterError>> check();

    // The installer's bytes once their signature verified (checked on the blocking pool), or a
    // Download or Signature error. [inside a task]
    net::Awaitable<std::expected<std::string, UpdaterError>> download(UpdateRecord record,
                                                                      DownloadHook hook);

    // Starts the installer for the record's format; returns only when that failed. No installer
    // can run on this system: the verified installer is saved (owner-only, not executable) and
    // the failure names where. [blocking]
    std::expected<void, UpdaterError> install(const UpdateRecord& record,
                                              std::string_view installer) const;

    const UpdaterConfig& config() const noexcept { return config_; }

    AppUpdater(net::Runtime& runtime, UpdaterConfig config, UpdaterOptions options,
               std::shared_ptr<net::HttpClient> check_client,
               std::shared_ptr<net::HttpClient> download_client);

  private:
    net::Runtime& runtime_;
    UpdaterConfig config_;
    UpdaterOptions options_;
    std::shared_ptr<net::HttpClient> check_client_;
    std::shared_ptr<net::HttpClient> download_client_;
};

}  // namespace qm::updater
