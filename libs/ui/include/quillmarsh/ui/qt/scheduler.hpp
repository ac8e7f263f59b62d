#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <quillmarsh/ui/runtime/window.hpp>

namespace qm::ui {

// Qt's event loop as the application loop's clock: wake-ups are queued calls, due timers a
// precise single-shot timer. Needs a QGuiApplication; lives on the GUI thread.
class QtScheduler final : public Scheduler {
  public:
    QtScheduler();
    ~QtScheduler() override;
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;

    Instant now() const override;
    void wake() override;  // [any thread]
    void wake_at(std::optional<Instant> when) override;
    void quit() override;
    void on_wake(std::function<void()> handler) override;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qm::ui
