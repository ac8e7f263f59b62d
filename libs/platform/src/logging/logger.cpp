/*
 * Moves log lines from the calling threads to a single writer thread through a bounded queue, so
 * callers do not wait for the disk. Logger::create opens the file and starts the writer; log
 * filters, formats and queues a line, or counts it as dropped when the queue is full. finish
 * queues an empty item behind the waiting lines and gives the writer a limited time to confirm
 * that it got there. log_before_exit is the exception that waits for room, for a last line before
 * the process ends.
 */
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <quillmarsh/concurrency/channel.hpp>
#include <quillmarsh/concurrency/thread.hpp>
#include <quillmarsh/platform/log_file.hpp>
#include <quillmarsh/platform/logging.hpp>

#include "logging/log_line_format.hpp"

namespace qm::platform {

namespace {

// A queued line, or (empty) the request to stop after everything before it is written.
using QueueItem = std::optional<std::string>;

// How long finish keeps trying to place the stop request in a full queue.
constexpr auto stop_queue_wait = std::chrono::milliseconds(100);
// How long finish waits for the writer to confirm once the stop request is queued.
constexpr auto writer_wait = std::chrono::seconds(1);
// An idle writer flushes and sleeps this long, so a line may wait about 20 ms before it is picked
// up.
constexpr auto idle_poll = std::chrono::milliseconds(20);
constexpr auto exit_line_wait = std::chrono::seconds(2);

// Writer threads that did not confirm their stop in time; kept so the process can go on ending
// without waiting for them.
void abandon(JoinHandle<void> writer) {
    static std::mutex mutex;
    // Allocated once and not deleted, so the handles' destructors do not run during static
    // destruction.
    static std::vector<JoinHandle<void>>* abandoned = new std::vector<JoinHandle<void>>();
    std::lock_guard lock(mutex);
    abandoned->push_back(std::move(writer));
}

}  // namespace

std::string LoggingError::message() const {
    switch (kind) {
        case Kind::Appender:
            return "cannot create the log appender: " + cause;
        case Kind::AlreadyInstalled:
            return "a process-wide logger is already installed";
    }
    return cause;
}

struct Logger::Pipeline {
    Pipeline(std::function<std::chrono::system_clock::time_point()> clock, Sender<QueueItem> sender)
        : clock(std::move(clock)), sender(std::move(sender)) {}

    // Called without a lock by each thread that logs, while the writer calls its own copy, so a
    // custom clock must tolerate concurrent calls.
    std::function<std::chrono::system_clock::time_point()> clock;
    Sender<QueueItem> sender;
    // Becomes ready when the writer has handled the stop request. If the writer leaves its loop
    // another way, destroying its promise makes the future ready too, and finish only waits on it
    // without fetching a result.
    std::future<void> written;
    std::optional<JoinHandle<void>> writer;
    std::mutex finish_mutex;
    bool finished = false;
};

std::expected<std::unique_ptr<Logger>, LoggingError> Logger::create(
    const std::filesystem::path& log_dir, LoggerOptions options) {
    if (!options.clock) {
        options.clock = [] { return std::chrono::system_clock::now(); };
    }
    // Opened on the caller's thread, so a bad directory is returned as an error before a thread is
    // started.
    auto file = DailyLogFile::open(log_dir, options.clock());
    if (!file) {
        return std::unexpected(LoggingError{LoggingError::Kind::Appender, std::move(file.error())});
    }
    auto [sender, receiver] = make_bounded_channel<QueueItem>(options.queue_capacity_lines);
    std::promise<void> written;
    auto pipeline = std::make_unique<Pipeline>(options.clock, std::move(sender));
    pipeline->written = written.get_future();

    // The file moves into the thread's closure and is used there alone, which is why DailyLogFile
    // needs no locking.
    auto writer = spawn_thread(
        "log-writer",
        [receiver = std::move(receiver), file = std::move(*file), clock = options.clock,
         hook = std::move(options.before_first_write), written = std::move(written)]() mutable {
            if (hook) {
                hook();
            }
            while (true) {
                auto item = receiver.try_recv();
                if (!item && item.error() == ChannelError::Empty) {
                    // Polling instead of waiting on the queue keeps callers from having to
                    // wake this thread, which would cost them a system call per line.
                    file.flush();
                    std::this_thread::sleep_for(idle_poll);
                    continue;
                }
                if (!item) {
                    break;
                }
                if (!*item) {
                    // The flush comes before the confirmation, so whoever sees the future ready
                    // knows the earlier lines have been handed to the operating system.
                    file.flush();
                    written.set_value();
                    break;
                }
                // The day is chosen by the time of writing, not by the line's timestamp: a line
                // stamped 23:59:59.990 and picked up 20 ms later goes into the next day's file.
                file.write(**item, clock());
            }
        });
    if (!writer) {
        return std::unexpected(
            LoggingError{LoggingError::Kind::Appender, writer.error().message()});
    }
    pipeline->writer.emplace(std::move(*writer));
    return std::unique_ptr<Logger>(new Logger(std::move(pipeline), std::move(options.filter)));
}

Logger::Logger(std::unique_ptr<Pipeline> pipeline, LogFilter filter)
    : pipeline_(std::move(pipeline)), filter_(std::move(filter)) {}

Logger::~Logger() {
    finish();
}

void Logger::log(LogLevel level, std::string_view target, std::string_view message,
                 std::span<const LogField> fields) {
    // Filtered events return before the drop counter, which counts only lines that passed the
    // filter.
    if (!enabled(level, target)) {
        return;
    }
    if (closing_.load(std::memory_order_acquire)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::string line = format_log_line(pipeline_->clock(), level, target, message, fields);
    auto sent = pipeline_->sender.try_send(QueueItem(std::move(line)));
    if (!sent && sent.error() == ChannelError::Full) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
    }
}

void Logger::log_before_exit(LogLevel level, std::string_view target, std::string_view message,
                             std::span<const LogField> fields) {
    // Set even if the filter then refuses this line, and not reset: from here on log drops what
    // other threads send, so they cannot refill the queue.
    closing_.store(true, std::memory_order_release);
    if (!enabled(level, target)) {
        return;
    }
    QueueItem line(format_log_line(pipeline_->clock(), level, target, message, fields));
    // The writer drains the queue while nobody else adds to it; a writer that is stuck (a
    // disk that does not answer) must not keep the process from ending.
    const auto deadline = std::chrono::steady_clock::now() + exit_line_wait;
    while (true) {
        auto sent = pipeline_->sender.try_send(std::move(line));
        // Retries only while the queue is full and the two seconds last; other errors would not go
        // away by waiting.
        if (sent || sent.error() != ChannelError::Full ||
            std::chrono::steady_clock::now() >= deadline) {
            if (!sent) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
            }
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// May be called repeatedly and from several threads: the first call does the work, and a
// concurrent one waits on the mutex and then returns. The destructor relies on this after an
// earlier explicit finish.
void Logger::finish() {
    Pipeline& p = *pipeline_;
    std::lock_guard lock(p.finish_mutex);
    if (p.finished) {
        return;
    }
    p.finished = true;
    const auto deadline = std::chrono::steady_clock::now() + stop_queue_wait;
    while (true) {
        QueueItem stop;
        auto sent = p.sender.try_send(std::move(stop));
        if (sent) {
            break;
        }
        if (sent.error() != ChannelError::Full || std::chrono::steady_clock::now() >= deadline) {
            // Printed because the log itself no longer accepts anything at this point.
            std::printf("Failed to send shutdown signal to logging worker. Error: %s\n",
                        std::string(qm::message(sent.error())).c_str());
            abandon(std::move(*p.writer));
            p.writer.reset();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // After the confirmation the thread has only to leave its function, so the join is short.
    // Without it the writer may be stuck on the disk, and joining could block for good.
    if (p.written.wait_for(writer_wait) == std::future_status::ready) {
        (void)p.writer->join();
    } else {
        abandon(std::move(*p.writer));
    }
    p.writer.reset();
}

}  // namespace qm::platform
