#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <quillmarsh/base/quoted_text.hpp>
#include <quillmarsh/platform/log_filter.hpp>
#include <quillmarsh/platform/warning_sink.hpp>

namespace qm::platform {

// Why logging could not be started.
struct LoggingError {
    enum class Kind { Appender, AlreadyInstalled };
    Kind kind;
    std::string cause;  // the appender's failure

    std::string message() const;
};

// The target of the events this module writes itself (the terminate report).
inline constexpr std::string_view logging_target = "quillmarsh_desktop_platform::logging";

// Plain-text field values are written in their debug form (in double quotes, with quote,
// backslash and control characters escaped); numbers and display texts bare.
using qm::debug_text;

struct LoggerOptions {
    LogFilter filter = LogFilter::info();
    std::size_t queue_capacity_lines = 128'000;
    // The clock of the timestamps and of the daily file; the system clock when empty.
    std::function<std::chrono::system_clock::time_point()> clock = {};
    // Test hook: runs on the writer thread before it takes its first line.
    std::function<void()> before_first_write = {};
};

// One log pipeline: the filter, the line formatter, a bounded queue of formatted lines and the
// writer thread that appends them to the daily file. Callers format on their own thread and never
// wait for the disk: when the queue is full the new line is dropped and counted.
class Logger {
  public:
    static std::expected<std::unique_ptr<Logger>, LoggingError> create(
        const std::filesystem::path& log_dir, LoggerOptions options = {});
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // [any thread]
    bool enabled(LogLevel level, std::string_view target) const noexcept {
        return filter_.enabled(level, target);
    }
    // Formats the event and queues the line, or drops it when it is filtered out or the queue is
    // full. [any thread]
    void log(LogLevel level, std::string_view target, std::string_view message,
             std::span<const LogField> fields);
    // The last line of a process that is ending: from now on other lines are dropped, and this
    // one waits (at most about 2 s) for room in the queue instead of being dropped. The
    // terminate handler's report goes through here. [any thread]
    void log_before_exit(LogLevel level, std::string_view target, std::string_view message,
                         std::span<const LogField> fields);
    // Lines dropped because the queue was full. [any thread]
    std::uint64_t dropped_lines() const noexcept {
        return dropped_.load(std::memory_order_relaxed);
    }

    // Writes everything queued so far and stops the writer: waits at most 100 ms for room to
    // queue the stop request and at most 1 s for the writer. Later lines are dropped. Idempotent.
    void finish();

  private:
    struct Pipeline;
    explicit Logger(std::unique_ptr<Pipeline> pipeline, LogFilter filter);

    std::unique_ptr<Pipeline> pipeline_;
    LogFilter filter_;
    std::atomic<std::uint64_t> dropped_{0};
    // Set by log_before_exit: the queue is kept for its line.
    std::atomic<bool> closing_{false};
};

// Kept by the start-up code until the process ends; releasing it finishes the writer and
// removes the process-wide logger.
class LogWriterGuard {
  public:
    LogWriterGuard(LogWriterGuard&& other) noexcept
        : logger_(std::exchange(other.logger_, nullptr)) {}
    LogWriterGuard& operator=(LogWriterGuard&&) = delete;
    ~LogWriterGuard();

    Logger& logger() const noexcept { return *logger_; }

  private:
    friend std::expected<LogWriterGuard, LoggingError> init_logging(const std::filesystem::path&,
                                                                    LoggerOptions);
    explicit LogWriterGuard(Logger* logger) : logger_(logger) {}
    Logger* logger_;
};

// The environment variable that holds the filter directives.
inline constexpr const char* log_filter_variable = "QUILLMARSH_LOG";

// Sets up the process-wide logger: the daily files in `log_dir` (old ones removed), the writer
// thread, the filter from QUILLMARSH_LOG, and the terminate handler, which writes the error
// event "panic" with the fields panic and backtrace before the previous handler ends the process.
// Fails when the file cannot be created or a logger is already installed (the first one keeps
// working).
std::expected<LogWriterGuard, LoggingError> init_logging(const std::filesystem::path& log_dir);
// The same with the filter and hooks given instead of read from the environment.
std::expected<LogWriterGuard, LoggingError> init_logging(const std::filesystem::path& log_dir,
                                                         LoggerOptions options);

namespace detail {
extern std::atomic<Logger*> installed_logger;
}

// Whether an event would be written by the process-wide logger. [any thread]
inline bool log_enabled(LogLevel level, std::string_view target) noexcept {
    const Logger* logger = detail::installed_logger.load(std::memory_order_acquire);
    return logger != nullptr && logger->enabled(level, target);
}

// Writes one event through the process-wide logger (nothing when none is installed). [any thread]
void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::span<const LogField> fields = {});
inline void log_event(LogLevel level, std::string_view target, std::string_view message,
                      std::initializer_list<LogField> fields) {
    log_event(level, target, message, std::span<const LogField>(fields.begin(), fields.size()));
}

// A warning sink that writes each warning through the process-wide logger, its field values in
// their debug form.
//
//     FileSettingsStore store(paths.settings_file(), {.warn = log_warning_sink()});
WarningSink log_warning_sink();

}  // namespace qm::platform

// Builds the fields only when the event will be written:
//     QM_LOG(qm::platform::LogLevel::Warn, "target", "message", {"error", e.message()});
#define QM_LOG(level, target, message, ...)                                         \
    do {                                                                            \
        if (::qm::platform::log_enabled((level), (target))) {                       \
            ::qm::platform::log_event((level), (target), (message), {__VA_ARGS__}); \
        }                                                                           \
    } while (false)
