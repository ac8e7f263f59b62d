#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <quillmarsh/platform/io_error.hpp>

namespace qm::platform {

// The points an atomic write passes, in order.
enum class AtomicWriteStep : std::uint8_t {
    Created,  // the temporary file exists, empty
    Written,  // every byte is in the temporary file
    Flushed,  // the temporary file is on the storage device
    Closed,
    Renamed,  // the target holds the new content
};

// Observers of the steps, for tests that stop a writing process at any point.
struct AtomicWriteHooks {
    std::function<void(AtomicWriteStep, const std::filesystem::path& temporary)> after_step;
};

// Replaces `target` with `bytes` so that a reader, or a later start after a crash or power cut,
// sees either the old content or the new one, never a mix: the parent folder (the current one for
// a bare name) is created with its ancestors, the bytes go to "<name>.tmp-<pid>-<n>" beside the
// target (n from one process-wide counter), are flushed to the device, the file is renamed over
// the target, and the folder is flushed so the rename itself is durable. Any failure before the
// rename removes the temporary file and leaves the target as it was. Blocking; [any thread].
//
//     if (auto done = write_file_atomically(paths.settings_file(), text); !done) {
//         report(done.error().message());
//     }
std::expected<void, IoError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view bytes,
                                                   const AtomicWriteHooks& hooks = {});

// The temporary file's name for `target` and counter value `n` in this process.
std::string temporary_file_name(const std::filesystem::path& target, std::uint64_t n);

// Removes the temporary files beside `target` that writes of it left when their process ended
// in the middle (killed, crashed, the power cut): those named for a process that no longer runs.
// Those of a running process, this one included, are kept. Best effort: failures are ignored.
// Blocking; [any thread].
//
//     remove_stale_temporary_files(paths.settings_file());   // at start-up, before loading
void remove_stale_temporary_files(const std::filesystem::path& target);

}  // namespace qm::platform
