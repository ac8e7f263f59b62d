#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/base/unique_function.hpp>
#include <quillmarsh/concurrency/channel.hpp>
#include <quillmarsh/platform/warning_sink.hpp>

namespace qm::platform {

// What a background write gives: success, or the display text of its failure.
using WriteResult = std::expected<void, std::string>;
// One write, run once on a writer's thread; it owns what it writes and the store it writes to.
using WriteWork = qm::UniqueFunction<WriteResult()>;

// The result of a queued write, to be collected later. Dropping it does not cancel the write.
class PendingWrite {
  public:
    PendingWrite(PendingWrite&&) noexcept = default;
    PendingWrite& operator=(PendingWrite&&) noexcept = default;

    // Waits for the write's result. [any thread]
    WriteResult wait();
    // The result once it is there, without waiting. [any thread]
    std::optional<WriteResult> poll();

  private:
    friend class StoreWriter;
    PendingWrite(std::string writer, Receiver<WriteResult> reply)
        : writer_(std::move(writer)), reply_(std::move(reply)) {}
    explicit PendingWrite(WriteResult at_once) : at_once_(std::move(at_once)) {}

    std::optional<WriteResult> resolve(std::expected<WriteResult, ChannelError> received);

    std::string writer_;
    std::optional<Receiver<WriteResult>> reply_;
    std::optional<WriteResult> at_once_;
};

// What a writer reports: the error events "could not start a store writer thread" (fields error
// and name) and "panic" (field panic) for a write that threw, target quillmarsh_desktop::writer.
struct StoreWriterOptions {
    WarningSink error = {};
};

// The background writer of one kind of store: a thread named "quillmarsh-<name>-writer" that runs
// the writes queued to it one at a time, in queue order, so two writes of the same store never
// overlap or overtake each other. Writes are never merged, reordered, retried or skipped; a
// failing or throwing write does not stop the writer. When the thread cannot be started the
// writer keeps its name, reports the error once, and every write resolves at once to "the
// <name> writer is not running".
//
// Shutdown: drain() (also run by the destructor) stops taking writes and waits, at most for the
// bound given, until the writes already queued have run, so a last settings or login save is not
// lost; a write still running after that is left to finish on its own while the process ends.
//
//     auto writer = std::make_shared<StoreWriter>("settings");
//     PendingWrite pending = writer->submit([store, s = settings] { return save(*store, s); });
//     ...
//     if (auto done = pending.wait(); !done) { show(done.error()); }
class StoreWriter {
  public:
    static constexpr std::string_view log_target = "quillmarsh_desktop::writer";
    static constexpr std::chrono::milliseconds default_drain_bound{2000};

    explicit StoreWriter(std::string name, StoreWriterOptions options = {});
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    const std::string& name() const noexcept { return name_; }

    // Queues `work` and returns at once, never blocking. [any thread]
    PendingWrite submit(WriteWork work);

    // Takes no more writes; the thread ends once the queued ones have run. [any thread]
    void close();
    // After close: waits until `deadline` at most for the thread to end; true when it ended (or
    // never ran). Once a wait has given up, later ones answer false at once. [any thread]
    bool wait_until(std::chrono::steady_clock::time_point deadline);
    // close, then wait_until now + bound.
    bool drain(std::chrono::milliseconds bound = default_drain_bound);

  private:
    using Job = qm::UniqueFunction<void()>;

    std::string name_;
    StoreWriterOptions options_;
    std::mutex mutex_;  // guards the two ends below, never held while waiting
    std::optional<Sender<Job>> jobs_;
    std::optional<Receiver<bool>> finished_;  // closes when the thread ends
    std::atomic<bool> gave_up_{false};        // a wait ended before the thread did
};

}  // namespace qm::platform
