// Atomic file replacement: write a temporary sibling, fsync it, rename it over the target, then
// fsync the directory (the usual POSIX recipe; rename(2) replaces the target in one step).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quillmarsh/platform/atomic_write.hpp>

#include "files/file_descriptor.hpp"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> temporary_counter{0};

std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(IoError::last_os_error());
        }
        if (n == 0) {
            return std::unexpected(
                IoError{std::make_error_code(std::errc::io_error), "failed to write whole buffer"});
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

int fsync_retrying(int fd) noexcept {
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Makes the rename durable. File systems that cannot sync a directory answer EINVAL; the
// rename has happened either way, so only real I/O failures are reported.
std::expected<void, IoError> sync_directory(const fs::path& dir) {
    FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return std::unexpected(IoError::last_os_error());
    }
    if (fsync_retrying(fd.get()) != 0 && errno != EINVAL) {
        return std::unexpected(IoError::last_os_error());
    }
    return {};
}

// Steps from creating the temporary file to the rename; the caller removes the temporary file
// when they fail.
std::expected<void, IoError> write_and_rename(const fs::path& temporary, const fs::path& target,
                                              std::string_view bytes,
                                              const AtomicWriteHooks& hooks) {
    const auto reached = [&](AtomicWriteStep step) {
        if (hooks.after_step) {
            hooks.after_step(step, temporary);
        }
    };
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) {
        return std::unexpected(IoError::last_os_error());
    }
    reached(AtomicWriteStep::Created);
    if (auto written = write_all(fd.get(), bytes); !written) {
        return written;
    }
    reached(AtomicWriteStep::Written);
    if (fsync_retrying(fd.get()) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    reached(AtomicWriteStep::Flushed);
    if (!fd.close()) {
        return std::unexpected(IoError::last_os_error());
    }
    reached(AtomicWriteStep::Closed);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    reached(AtomicWriteStep::Renamed);
    return {};
}

}  // namespace

std::string temporary_file_name(const fs::path& target, std::uint64_t n) {
    return target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(n);
}

void remove_stale_temporary_files(const fs::path& target) {
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string prefix = target.filename().string() + ".tmp-";
    std::error_code ec;
    fs::directory_iterator entries(dir, ec);
    for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
        const std::string name = entries->path().filename().string();
        if (!name.starts_with(prefix)) {
            continue;
        }
        // "<pid>-<n>", both decimal.
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        const auto dash = rest.find('-');
        const auto all_digits = [](std::string_view text) {
            return !text.empty() &&
                   std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
        };
        // A process id has at most 10 digits.
        if (dash == std::string_view::npos || dash > 10 || !all_digits(rest.substr(0, dash)) ||
            !all_digits(rest.substr(dash + 1))) {
            continue;
        }
        const long long pid = std::stoll(std::string(rest.substr(0, dash)));
        if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid()) {
            continue;
        }
        // No such process: nobody will finish or remove this file any more.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            ::unlink(entries->path().c_str());
        }
    }
}

std::expected<void, IoError> write_file_atomically(const fs::path& target, std::string_view bytes,
                                                   const AtomicWriteHooks& hooks) {
    fs::path dir = target.parent_path();
    if (dir.empty()) {
        dir = ".";
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return std::unexpected(IoError::from(ec));
    }
    const fs::path temporary = dir / temporary_file_name(target, temporary_counter.fetch_add(
                                                                     1, std::memory_order_relaxed));
    if (auto done = write_and_rename(temporary, target, bytes, hooks); !done) {
        ::unlink(temporary.c_str());  // best effort; the write's own error is the one reported
        return done;
    }
    return sync_directory(dir);
}

}  // namespace qm::platform
