#pragma once

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qm::platform {

using SystemTime = std::chrono::system_clock::time_point;

// "quillmarsh.2026-12-16.log": the log file of the UTC day holding `time`.
std::string log_file_name(SystemTime time);

// How many log files the log directory keeps, today's included.
inline constexpr std::size_t kept_log_files = 7;

// Makes room for the file about to be opened: when the log directory holds kept_log_files or
// more regular files whose names begin with "quillmarsh" and end with "log", the oldest by
// creation time are deleted until one fewer than that remain. Other files are never touched.
// Failures are reported on standard error and never stop logging.
void remove_old_logs(const std::filesystem::path& log_dir);

// The log file of the current UTC day, opened for appending. The first line written on a new
// UTC day first removes old logs, then goes to that day's file. Owned by the log writer thread.
//
//     auto file = DailyLogFile::open(paths.logs_dir, std::chrono::system_clock::now());
//     file->write("...\n", std::chrono::system_clock::now());
class DailyLogFile {
  public:
    // Creates the directory, removes old logs and opens the file of `now`'s day; the failure's
    // text otherwise ("failed to create log file: ...").
    static std::expected<DailyLogFile, std::string> open(std::filesystem::path log_dir,
                                                         SystemTime now);

    DailyLogFile(DailyLogFile&& other) noexcept;
    DailyLogFile& operator=(DailyLogFile&& other) noexcept;
    DailyLogFile(const DailyLogFile&) = delete;
    DailyLogFile& operator=(const DailyLogFile&) = delete;
    ~DailyLogFile();

    // Appends `line` (already ended by a line feed) to the file of `now`'s day. When the new
    // day's file cannot be opened, writing goes on in the previous file until the next day.
    void write(std::string_view line, SystemTime now);
    void flush();

    const std::filesystem::path& current_file() const noexcept { return current_; }

  private:
    DailyLogFile(std::filesystem::path log_dir, std::filesystem::path current, std::FILE* file,
                 SystemTime next_day);

    std::filesystem::path dir_;
    std::filesystem::path current_;
    std::FILE* file_ = nullptr;
    SystemTime next_day_;
};

}  // namespace qm::platform
