/*
 * Runs one handler on Qt's event loop, either soon through a queued call or later through a
 * single-shot timer. Both ways end in Impl::run.
 */
#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>

#include <quillmarsh/ui/qt/scheduler.hpp>

namespace qm::ui {

class QtScheduler::Impl {
  public:
    QObject context;
    QTimer timer;
    std::function<void()> handler;
    std::atomic<bool> posted{false};

    Impl() {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &context, [this] { run(); });
    }
    void run() {
        // Cleared before the handler runs, so a wake() made during it queues another run instead
        // of being lost.
        posted = false;
        if (handler) {
            handler();
        }
    }
};

QtScheduler::QtScheduler() : impl_(std::make_unique<Impl>()) {}
QtScheduler::~QtScheduler() = default;

Instant QtScheduler::now() const {
    return std::chrono::steady_clock::now();
}

void QtScheduler::wake() {
    // One queued call at a time; it runs everything that arrived until then.
    if (!impl_->posted.exchange(true)) {
        // The context object ties the call to its thread and its lifetime: Qt drops a queued call
        // whose context is gone.
        QMetaObject::invokeMethod(
            &impl_->context, [impl = impl_.get()] { impl->run(); }, Qt::QueuedConnection);
    }
}

void QtScheduler::wake_at(std::optional<Instant> when) {
    if (!when) {
        impl_->timer.stop();
        return;
    }
    // Rounded up so the timer does not fire early: 0.4 ms left waits 1 ms. A moment already past
    // gives 0.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*when - std::chrono::steady_clock::now());
    impl_->timer.start(static_cast<int>(std::max<std::int64_t>(0, wait.count())));
}

void QtScheduler::quit() {
    // Queued, so an exit asked for before the event loop runs still ends it.
    QMetaObject::invokeMethod(
        &impl_->context, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void QtScheduler::on_wake(std::function<void()> handler) {
    impl_->handler = std::move(handler);
}

}  // namespace qm::ui
