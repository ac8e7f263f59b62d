/*
 * Runs store writes one after another on a background thread and gives the submitter a
 * PendingWrite to wait on or poll. submit wraps the work in a job that answers through its own
 * channel, and the worker runs jobs in the order they were queued. Closing drops the job sender,
 * which lets the worker finish the queue and then close the finished channel that wait_until
 * watches.
 */
#include <exception>

#include <quillmarsh/concurrency/thread.hpp>
#include <quillmarsh/platform/store_writer.hpp>

namespace qm::platform {
namespace {

void report(const WarningSink& sink, std::string_view message, std::vector<LogField> fields) {
    if (sink) {
        sink(Warning{
            .target = StoreWriter::log_target, .message = message, .fields = std::move(fields)});
    }
}

// Must be called from inside a catch block; with no exception in flight, the bare throw would end
// the program.
std::string current_exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

}  // namespace

std::optional<WriteResult> PendingWrite::resolve(
    std::expected<WriteResult, ChannelError> received) {
    if (received) {
        return std::move(*received);
    }
    if (received.error() == ChannelError::Closed) {
        // The job went without running and so without answering.
        return std::unexpected("the " + writer_ + " writer stopped");
    }
    return std::nullopt;
}

// Blocks until the job has answered or been dropped. The dereference needs recv to fail with
// nothing but Closed, the one error resolve turns into a result.
WriteResult PendingWrite::wait() {
    if (at_once_) {
        return *at_once_;
    }
    return *resolve(reply_->recv());
}

// Gives nothing while the write is still pending. A worker's answer leaves the channel once,
// whereas an immediate failure can be read repeatedly.
std::optional<WriteResult> PendingWrite::poll() {
    if (at_once_) {
        return at_once_;
    }
    return resolve(reply_->try_recv());
}

StoreWriter::StoreWriter(std::string name, StoreWriterOptions options)
    : name_(std::move(name)), options_(std::move(options)) {
    auto [job_sender, job_receiver] = make_channel<Job>();
    auto [finished_sender, finished_receiver] = make_channel<bool>();
    auto thread = spawn_thread(
        "quillmarsh-" + name_ + "-writer",
        [jobs = std::move(job_receiver), finished = std::move(finished_sender)]() mutable {
            // Ends once every sender is gone and the queue is empty; queued jobs run first.
            while (auto job = jobs.recv()) {
                (*job)();
            }
            finished.close();
        });
    if (!thread) {
        report(options_.error, "could not start a store writer thread",
               {{"error", thread.error().reason}, {"name", name_}});
        return;
    }
    // The closure holds its channel ends and not this object, so the detached thread may outlive
    // the writer.
    thread->detach();
    jobs_.emplace(std::move(job_sender));
    finished_.emplace(std::move(finished_receiver));
}

StoreWriter::~StoreWriter() {
    drain();
}

PendingWrite StoreWriter::submit(WriteWork work) {
    auto [reply_sender, reply_receiver] = make_channel<WriteResult>();
    Job job = [work = std::move(work), reply = std::move(reply_sender),
               error = options_.error]() mutable {
        WriteResult result;
        try {
            result = work();
        } catch (...) {
            report(error, "panic", {{"panic", current_exception_text()}});
            result = std::unexpected(std::string("the store write panicked"));
        }
        work = nullptr;                       // what the write owned goes before the answer
        (void)reply.send(std::move(result));  // nobody waiting any more is fine
    };
    // The lock keeps close from resetting jobs_ during the send. After close, or when the thread
    // never started, the caller gets an immediate failure.
    std::lock_guard lock(mutex_);
    if (!jobs_ || !jobs_->send(std::move(job))) {
        return PendingWrite(std::unexpected("the " + name_ + " writer is not running"));
    }
    return PendingWrite(name_, std::move(reply_receiver));
}

void StoreWriter::close() {
    std::lock_guard lock(mutex_);
    jobs_.reset();
}

// Needs close first, since the worker otherwise keeps waiting for jobs and the deadline passes.
// Calls that find the receiver already taken, or never created, return true unless an earlier wait
// gave up.
bool StoreWriter::wait_until(std::chrono::steady_clock::time_point deadline) {
    std::optional<Receiver<bool>> finished;
    {
        std::lock_guard lock(mutex_);
        finished.swap(finished_);
    }
    if (!finished) {
        return !gave_up_.load();
    }
    // Waits without the mutex, so submit and close are not held up. No value is sent on this
    // channel; its closing is the signal.
    const auto ended = finished->recv_until(deadline);
    const bool done = !ended && ended.error() == ChannelError::Closed;
    if (!done) {
        gave_up_.store(true);  // later waits do not wait again
    }
    return done;
}

bool StoreWriter::drain(std::chrono::milliseconds bound) {
    close();
    return wait_until(std::chrono::steady_clock::now() + bound);
}

}  // namespace qm::platform
