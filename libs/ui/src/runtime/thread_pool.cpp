/*
 * Runs jobs on a fixed set of threads, which take them in the order they were queued. One mutex
 * guards the list and the stop flag. The destructor drops waiting jobs and joins the workers, so
 * it waits for jobs already running.
 */
#include <quillmarsh/ui/runtime/executor.hpp>

namespace qm::ui {

ThreadPool::ThreadPool(std::size_t threads) {
    // Zero threads still gives one worker, or jobs would never run.
    workers_.reserve(std::max<std::size_t>(threads, 1));
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
        workers_.emplace_back([this] { work(); });
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    ready_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void ThreadPool::spawn(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void ThreadPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            // Runs outside the lock, so other workers go on and the job itself may call `spawn`.
            job();
        } catch (...) {
            // A job that throws loses only its own result.
        }
    }
}

}  // namespace qm::ui
