#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <quillmarsh/net/runtime.hpp>
#include <quillmarsh/updater/app_updater.hpp>

namespace qm::updater {

// What a check tells the user of a newer release.
struct UpdateSummary {
    std::string version;
    std::optional<std::string> notes;
    friend bool operator==(const UpdateSummary&, const UpdateSummary&) = default;
};

// A download's progress: the announced length (when the answer had a decimal one) and the
// bytes received so far.
struct DownloadProgress {
    std::optional<std::uint64_t> content_length;
    std::uint64_t downloaded = 0;
    friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

// The self-update service: check, download and install, keeping what one operation hands to
// the next in two slots: the record of the last check that found an update, and the last
// download that verified together with the record it was verified for (so an install never
// pairs a later check's record with earlier bytes). Every failure is a text. Each slot has its
// own lock, held only to copy, replace or take its value. The runtime must outlive the service.
// [any thread] for the calls; the returned tasks run on the runtime.
//
//     UpdateService service(*runtime, updater);   // updater null: disabled
//     auto found = co_await service.check();     // summary, nullopt, or the failure text
//     auto done = co_await service.download([](DownloadProgress p) { show(p); });
//     std::string failed = co_await service.install();  // success ends the process
class UpdateService {
  public:
    UpdateService(net::Runtime& runtime, std::shared_ptr<AppUpdater> updater);

    // "updater disabled" without an updater; a found update replaces the kept record, no update
    // or a failure leaves it.
    net::Awaitable<std::expected<std::optional<UpdateSummary>, std::string>> check();

    // Downloads the kept record's installer, telling `progress` after every read of its body;
    // success keeps the verified bytes with their record, a failure leaves what was kept. "no
    // update to download" when no check has found one.
    net::Awaitable<std::expected<void, std::string>> download(
        std::function<void(DownloadProgress)> progress);

    // Takes the verified download out (so a failed install needs a new download) and hands it to
    // the installer; on success the process ends with exit code 0 at once. The failure text,
    // "no verified update to install" when there is nothing verified.
    net::Awaitable<std::string> install();

    struct Verified {
        UpdateRecord record;
        std::string installer;
    };
    template <typename T>
    struct Slot {
        std::mutex mutex;
        std::optional<T> value;
    };

  private:
    net::Runtime& runtime_;
    std::shared_ptr<AppUpdater> updater_;
    std::shared_ptr<Slot<UpdateRecord>> available_ = std::make_shared<Slot<UpdateRecord>>();
    std::shared_ptr<Slot<Verified>> verified_ = std::make_shared<Slot<Verified>>();
};

}  // namespace qm::updater
