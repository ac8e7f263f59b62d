#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include <quillmarsh/base/stop_token.hpp>
#include <quillmarsh/ui/core/shell.hpp>

namespace qm::ui {

// Messages of tasks and streams on their way to the GUI thread. Each keeps the stop tokens of
// its task, checked again on delivery, so a task aborted after sending delivers nothing.
class Inbox {
  public:
    struct Item {
        Message message;
        std::vector<qm::StopToken> tokens;
    };

    explicit Inbox(std::function<void()> wake) : wake_(std::move(wake)) {}

    void push(Item item);      // [any thread]
    std::vector<Item> take();  // [GUI thread]
    // The loop is gone: later messages are dropped and nobody is woken.
    void close();

    static bool stopped(const std::vector<qm::StopToken>& tokens);

  private:
    std::mutex mutex_;
    std::vector<Item> items_;
    std::function<void()> wake_;
    bool closed_ = false;
};

}  // namespace qm::ui
