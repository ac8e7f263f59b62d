#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qm::ui {

// Where the application loop runs its tasks and streams: a thread pool here, the networking
// runtime's blocking pool once the program has one.
class Executor {
  public:
    virtual ~Executor() = default;
    // [any thread] Runs `job` on some other thread, soon. A job must catch what it throws.
    virtual void spawn(std::function<void()> job) = 0;
};

// A fixed set of worker threads taking jobs first in, first out. Destruction drops the jobs
// not yet started and waits for the running ones.
//
//     ui::ThreadPool pool(4);
//     pool.spawn([] { fetch_picture(); });
class ThreadPool final : public Executor {
  public:
    explicit ThreadPool(std::size_t threads);
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void spawn(std::function<void()> job) override;  // [any thread]

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace qm::ui
