/*
 * Holds the process-wide logger and reports fatal errors through it. init_logging creates a
 * Logger, publishes its pointer in one atomic slot and returns a guard; log_event reads the slot
 * and does nothing when it is empty. Destroying the guard empties the slot and finishes the
 * logger, but the object itself lives on in a list. A terminate handler installed alongside writes
 * the cause and a backtrace before the process ends.
 */
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

#include <execinfo.h>

#include <quillmarsh/platform/logging.hpp>

namespace qm::platform {

namespace detail {
std::atomic<Logger*> installed_logger{nullptr};
}

namespace {

// Every logger that was ever installed stays alive until the process ends, so a thread that
// loaded the pointer just before its guard was released still writes into a live object.
void keep_alive(std::unique_ptr<Logger> logger) {
    static std::mutex mutex;
    static auto* loggers = new std::vector<std::unique_ptr<Logger>>();
    std::lock_guard lock(mutex);
    loggers->push_back(std::move(logger));
}

std::terminate_handler previous_terminate_handler = nullptr;

std::string describe_terminate_cause() {
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        return "std::terminate called without an active exception";
    }
    // Rethrowing is how the type of the exception behind an exception_ptr is found out; what() is
    // available only for those derived from std::exception.
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return std::string("uncaught exception: ") + e.what();
    } catch (...) {
        return "uncaught exception of an unknown type";
    }
}

std::string capture_backtrace() {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, count);
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "\n  " + std::to_string(i) + ": ";
        text += symbols != nullptr ? symbols[i] : "?";
    }
    // backtrace_symbols returns one allocated block that also holds the strings, so a single free
    // releases everything. It may be null, in which case the frames were written as "?".
    std::free(symbols);
    return text;
}

[[noreturn]] void on_terminate() {
    static std::atomic<bool> reported{false};
    // Only the first entry reports, so a terminate raised while reporting does not start a second
    // report.
    if (!reported.exchange(true)) {
        if (Logger* logger = detail::installed_logger.load(std::memory_order_acquire)) {
            // Other threads may keep the queue full until the end: the report waits for room
            // rather than being dropped like their lines.
            const LogField fields[] = {{"panic", debug_text(describe_terminate_cause())},
                                       {"backtrace", capture_backtrace()}};
            logger->log_before_exit(LogLevel::Error, logging_target, "panic", fields);
            // The process ends next: get the report onto the disk first.
            logger->finish();
        }
    }
    if (previous_terminate_handler != nullptr) {
        previous_terminate_handler();
    }
    // A terminate handler must not return, so this ends the process if there is no previous
    // handler or it comes back.
    std::abort();
}

void install_terminate_handler() {
    static std::once_flag once;
    // Installing twice would store on_terminate as its own predecessor, and it would then call
    // itself without end.
    std::call_once(once, [] { previous_terminate_handler = std::set_terminate(on_terminate); });
}

}  // namespace

std::expected<LogWriterGuard, LoggingError> init_logging(const std::filesystem::path& log_dir) {
    const char* value = std::getenv(log_filter_variable);
    return init_logging(log_dir,
                        {.filter = LogFilter::from_environment(
                             value != nullptr ? std::optional<std::string>(value) : std::nullopt)});
}

std::expected<LogWriterGuard, LoggingError> init_logging(const std::filesystem::path& log_dir,
                                                         LoggerOptions options) {
    auto logger = Logger::create(log_dir, std::move(options));
    if (!logger) {
        return std::unexpected(std::move(logger.error()));
    }
    Logger* expected = nullptr;
    // The swap succeeds only on an empty slot, so of two concurrent calls just one installs its
    // logger. The loser stops its writer and gets AlreadyInstalled, though its log file has been
    // opened by then.
    if (!detail::installed_logger.compare_exchange_strong(expected, logger->get(),
                                                          std::memory_order_acq_rel)) {
        (*logger)->finish();
        return std::unexpected(LoggingError{LoggingError::Kind::AlreadyInstalled, {}});
    }
    // Taken before the move, which leaves the unique_ptr empty.
    Logger* raw = logger->get();
    keep_alive(std::move(*logger));
    install_terminate_handler();
    return LogWriterGuard(raw);
}

LogWriterGuard::~LogWriterGuard() {
    if (logger_ == nullptr) {
        return;
    }
    Logger* expected = logger_;
    // Clears the slot only if it still holds this logger. It comes before finish, so new events
    // find no logger instead of queuing behind the stop request.
    detail::installed_logger.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    logger_->finish();
}

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::span<const LogField> fields) {
    if (Logger* logger = detail::installed_logger.load(std::memory_order_acquire)) {
        logger->log(level, target, message, fields);
    }
}

WarningSink log_warning_sink() {
    return [](const Warning& warning) {
        // Checked first so that a filtered warning costs no field copies or text conversion.
        if (!log_enabled(LogLevel::Warn, warning.target)) {
            return;
        }
        std::vector<LogField> fields;
        fields.reserve(warning.fields.size());
        for (const LogField& field : warning.fields) {
            fields.push_back(LogField{field.name, debug_text(field.value)});
        }
        log_event(LogLevel::Warn, warning.target, warning.message, fields);
    };
}

}  // namespace qm::platform
