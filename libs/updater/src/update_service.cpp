/*
 * Runs the update steps as coroutines over an AppUpdater and hands results from one to the next
 * through two mutex-guarded slots. A check that finds an update stores its record, a download
 * copies that record and stores the verified bytes beside it, and an install takes those bytes
 * out. A failed check or download leaves both slots as they were. The coroutines hold shared
 * pointers to the updater and slots instead of using the service object, but run_install also
 * refers to the runtime, which must outlive it.
 */
#include <cstdlib>
#include <exception>
#include <limits>
#include <utility>

#include <quillmarsh/updater/update_service.hpp>

// A task that dies of an exception (out of memory, a failed thread hand-off) ends with the
// exception's own description, so the user never waits on an answer that cannot come.
namespace qm::updater {
namespace {

using Available = UpdateService::Slot<UpdateRecord>;
using VerifiedSlot = UpdateService::Slot<UpdateService::Verified>;

// Writes the slot only when an update is found, so a record from an earlier check survives a later
// one that fails or finds nothing.
net::Awaitable<std::expected<std::optional<UpdateSummary>, std::string>> run_check(
    std::shared_ptr<AppUpdater> updater, std::shared_ptr<Available> available) {
    if (!updater) {
        co_return std::unexpected("updater disabled");
    }
    std::expected<std::optional<UpdateRecord>, UpdaterError> found = std::nullopt;
    try {
        found = co_await updater->check();
    } catch (const std::exception& e) {
        co_return std::unexpected(e.what());
    }
    if (!found) {
        co_return std::unexpected(found.error().message());
    }
    if (!*found) {
        co_return std::nullopt;
    }
    // The summary copies its texts before the record is moved into the slot; in the other order it
    // would read moved-from strings.
    UpdateSummary summary{.version = (*found)->version.to_string(), .notes = (*found)->notes};
    {
        std::lock_guard lock(available->mutex);
        available->value = std::move(**found);
    }
    co_return summary;
}

// The running total saturates rather than wrapping.
std::uint64_t add_saturating(std::uint64_t total, std::size_t bytes) {
    const auto limit = std::numeric_limits<std::uint64_t>::max();
    // Compares with the room left, because total + bytes could itself wrap: at limit - 5, a read
    // of 10 gives limit.
    return bytes > limit - total ? limit : total + bytes;
}

net::Awaitable<std::expected<void, std::string>> run_download(
    std::shared_ptr<AppUpdater> updater, std::optional<UpdateRecord> record,
    std::shared_ptr<VerifiedSlot> verified, std::function<void(DownloadProgress)> progress) {
    if (!record || !updater) {
        co_return std::unexpected("no update to download");
    }
    // Reads come one after another on the connection, so the total needs no lock.
    auto total = std::make_shared<std::uint64_t>(0);
    // Copies of the hook share one counter through the pointer. An empty progress function is
    // allowed and just gets no reports.
    DownloadHook hook = [total, progress](std::size_t bytes,
                                          std::optional<std::uint64_t> content_length) {
        *total = add_saturating(*total, bytes);
        if (progress) {
            progress(DownloadProgress{.content_length = content_length, .downloaded = *total});
        }
    };
    std::expected<std::string, UpdaterError> installer;
    try {
        installer = co_await updater->download(*record, std::move(hook));
    } catch (const std::exception& e) {
        co_return std::unexpected(e.what());
    }
    if (!installer) {
        co_return std::unexpected(installer.error().message());
    }
    {
        std::lock_guard lock(verified->mutex);
        // Storing the record with its bytes keeps a later check from pairing them with another
        // release.
        verified->value = UpdateService::Verified{.record = std::move(*record),
                                                  .installer = std::move(*installer)};
    }
    co_return std::expected<void, std::string>{};
}

// Returns only when there is nothing to install or the install failed; the string is the reason.
net::Awaitable<std::string> run_install(net::Runtime& runtime, std::shared_ptr<AppUpdater> updater,
                                        std::optional<UpdateService::Verified> taken) {
    if (!taken || !updater) {
        co_return "no verified update to install";
    }
    // The job owns the updater pointer and the installer bytes, so it does not depend on this
    // coroutine's locals while it runs.
    auto job = [updater, taken = std::move(*taken)] {
        return updater->install(taken.record, taken.installer);
    };
    std::expected<void, UpdaterError> installed;
    try {
        installed = co_await runtime.run_blocking(std::move(job));
    } catch (const std::exception& e) {
        co_return e.what();
    }
    if (installed) {
        // The installer replaces the program: nothing of the orderly stop may run after it.
        std::_Exit(0);
    }
    co_return installed.error().message();
}

}  // namespace

UpdateService::UpdateService(net::Runtime& runtime, std::shared_ptr<AppUpdater> updater)
    : runtime_(runtime), updater_(std::move(updater)) {}

net::Awaitable<std::expected<std::optional<UpdateSummary>, std::string>> UpdateService::check() {
    return run_check(updater_, available_);
}

// This is a plain function, so the record is read when it is called, not when the result is
// awaited. It is copied rather than taken, which lets a failed download be tried again without a
// new check.
net::Awaitable<std::expected<void, std::string>> UpdateService::download(
    std::function<void(DownloadProgress)> progress) {
    std::optional<UpdateRecord> record;
    {
        std::lock_guard lock(available_->mutex);
        record = available_->value;
    }
    return run_download(updater_, std::move(record), verified_, std::move(progress));
}

// The slot is emptied at the call, before the install runs, so even a failed install needs a new
// download.
net::Awaitable<std::string> UpdateService::install() {
    std::optional<Verified> taken;
    {
        std::lock_guard lock(verified_->mutex);
        taken = std::exchange(verified_->value, std::nullopt);
    }
    return run_install(runtime_, updater_, std::move(taken));
}

}  // namespace qm::updater
