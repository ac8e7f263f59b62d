/*
 * Appends log lines to one file per UTC day and keeps the number of such files bounded.
 * DailyLogFile::open creates the directory, prunes old files, opens the file for the given day and
 * remembers the next midnight. After that, write compares its time with that midnight and switches
 * files when it has passed, pruning again first. Trouble met while pruning or switching goes to
 * stderr and logging carries on; only open reports failure to its caller.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <quillmarsh/platform/io_error.hpp>
#include <quillmarsh/platform/log_file.hpp>

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

// Rounds down to midnight UTC and adds a day: 2026-12-16T09:30 gives 2026-12-17T00:00. A time
// exactly at midnight gives the following midnight, so the result is later than the input.
SystemTime start_of_next_day(SystemTime time) {
    return std::chrono::floor<std::chrono::days>(time) + std::chrono::days(1);
}

// The birth time where the file system records one, otherwise the last change of the contents.
std::chrono::nanoseconds creation_time(const fs::path& file) {
    struct statx info {};
    if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) !=
        0) {
        // A file that cannot be examined sorts as the newest, so it is the last candidate for
        // removal.
        return std::chrono::nanoseconds::max();
    }
    // A successful statx may still lack the birth time; stx_mask tells which fields were really
    // filled in.
    const struct statx_timestamp& t =
        (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Append mode lets a restart on the same day continue the existing file instead of truncating it.
std::FILE* open_for_append(const fs::path& file) {
    return std::fopen(file.c_str(), "ab");
}

}  // namespace

std::string log_file_name(SystemTime time) {
    const std::chrono::year_month_day day(std::chrono::floor<std::chrono::days>(time));
    char name[40];
    std::snprintf(name, sizeof name, "quillmarsh.%04d-%02u-%02u.log", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return name;
}

// Makes room for one more file: afterwards at most kept_log_files - 1 matching files remain,
// provided the removals succeed. Call it before opening the day's file.
void remove_old_logs(const fs::path& log_dir) {
    std::vector<std::pair<std::chrono::nanoseconds, fs::path>> logs;
    std::error_code error;
    for (fs::directory_iterator it(log_dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code kind_error;
        // symlink_status does not follow links, so links and folders with a matching name are
        // neither counted nor removed.
        if (name.starts_with("quillmarsh") && name.ends_with("log") &&
            it->symlink_status(kind_error).type() == fs::file_type::regular) {
            logs.emplace_back(creation_time(it->path()), it->path());
        }
    }
    // With an incomplete listing the oldest files are not known for certain, so nothing is
    // removed.
    if (error) {
        std::fprintf(stderr, "Error reading the log directory/files: %s\n",
                     IoError::from(error).message().c_str());
        return;
    }
    if (logs.size() < kept_log_files) {
        return;
    }
    std::ranges::sort(logs);
    // The early return above keeps this unsigned subtraction from wrapping. If kept_log_files were
    // 5, 7 files would give an excess of 3, leaving 4 plus the one about to be opened.
    const std::size_t excess = logs.size() - (kept_log_files - 1);
    for (std::size_t i = 0; i < excess; ++i) {
        std::error_code remove_error;
        // A false result without an error means the file was already gone, which needs no report.
        if (!fs::remove(logs[i].second, remove_error) && remove_error) {
            std::fprintf(stderr, "Failed to remove old log file %s: %s\n", logs[i].second.c_str(),
                         IoError::from(remove_error).message().c_str());
        }
    }
}

std::expected<DailyLogFile, std::string> DailyLogFile::open(fs::path log_dir, SystemTime now) {
    std::error_code error;
    fs::create_directories(log_dir, error);
    if (error) {
        return std::unexpected(IoError::from(error).message());
    }
    remove_old_logs(log_dir);
    fs::path file = log_dir / log_file_name(now);
    std::FILE* handle = open_for_append(file);
    if (handle == nullptr) {
        // The directory may have gone in between: make it once more and retry.
        fs::create_directories(log_dir, error);
        if (error) {
            return std::unexpected("failed to create log directory: " +
                                   IoError::from(error).message());
        }
        handle = open_for_append(file);
        if (handle == nullptr) {
            return std::unexpected("failed to create log file: " +
                                   IoError::last_os_error().message());
        }
    }
    return DailyLogFile(std::move(log_dir), std::move(file), handle, start_of_next_day(now));
}

DailyLogFile::DailyLogFile(fs::path log_dir, fs::path current, std::FILE* file, SystemTime next_day)
    : dir_(std::move(log_dir)), current_(std::move(current)), file_(file), next_day_(next_day) {}

// Taking the handle out of the source leaves it null there, so just one object closes the file. A
// moved-from object must not be written to or flushed.
DailyLogFile::DailyLogFile(DailyLogFile&& other) noexcept
    : dir_(std::move(other.dir_)),
      current_(std::move(other.current_)),
      file_(std::exchange(other.file_, nullptr)),
      next_day_(other.next_day_) {}

DailyLogFile& DailyLogFile::operator=(DailyLogFile&& other) noexcept {
    if (this != &other) {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
        dir_ = std::move(other.dir_);
        current_ = std::move(other.current_);
        file_ = std::exchange(other.file_, nullptr);
        next_day_ = other.next_day_;
    }
    return *this;
}

DailyLogFile::~DailyLogFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void DailyLogFile::write(std::string_view line, SystemTime now) {
    if (now >= next_day_) {
        // Set before the open is tried, so a failure is reported once and not for each line; lines
        // then go on into the old file until the following midnight.
        next_day_ = start_of_next_day(now);
        remove_old_logs(dir_);
        fs::path file = dir_ / log_file_name(now);
        // The old handle is closed only once the new one exists, so file_ stays usable if the open
        // fails.
        if (std::FILE* handle = open_for_append(file)) {
            std::fclose(file_);
            file_ = handle;
            current_ = std::move(file);
        } else {
            std::fprintf(stderr, "Couldn't create writer for logs: %s\n",
                         IoError::last_os_error().message().c_str());
        }
    }
    std::fwrite(line.data(), 1, line.size(), file_);
}

void DailyLogFile::flush() {
    std::fflush(file_);
}

}  // namespace qm::platform
