#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include <quillmarsh/audio-engine/engine_event.hpp>
#include <quillmarsh/audio-engine/engine_status.hpp>
#include <quillmarsh/concurrency/ring_ends.hpp>

namespace qm::engine {

// The producer end of the event ring. It belongs to the engine and moves with it: the audio
// thread posts through it during a callback, the audio host's thread while it holds the engine.
// A full ring never waits: the event is lost and counted in the shared status.
class EventSender {
  public:
    EventSender(RingProducer<EngineEvent> ring, std::shared_ptr<EngineStatus> status)
        : ring_(std::move(ring)), status_(std::move(status)) {}

    // [audio thread] True when the event was stored; false when it was dropped (and counted).
    bool push(const EngineEvent& event) noexcept {
        EngineEvent copy = event;
        if (ring_.try_push(std::move(copy))) {
            return true;
        }
        status_->events_dropped.fetch_add(1, std::memory_order_relaxed);
        status_->events_dropped_flag.store(1, std::memory_order_relaxed);
        return false;
    }

  private:
    RingProducer<EngineEvent> ring_;
    std::shared_ptr<EngineStatus> status_;
};

}  // namespace qm::engine
