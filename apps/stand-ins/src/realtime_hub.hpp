#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/base/timestamp.hpp>
#include <quillmarsh/json/json_value.hpp>
#include <quillmarsh/net/async_queue.hpp>
#include <quillmarsh/net/runtime.hpp>

// The open realtime connections of the channel and the frames sent to all of them.
//
//     auto queue = hub.join(executor);          // a connection's task: one queue each
//     hub.publish(event_frame("vote-1", "Vote", vote_value));
//     auto frame = co_await queue->receive();  // nullopt once dropped
//     hub.leave(queue);
namespace qm::stand_ins {

// What the hello frame promises: a frame at least this often (the ping frames).
inline constexpr std::uint32_t realtime_heartbeat_s = 15;

class RealtimeHub {
  public:
    using Queue = net::AsyncQueue<std::string>;

    // [any thread]
    std::shared_ptr<Queue> join(net::Runtime::Executor executor);
    void leave(const std::shared_ptr<Queue>& queue);
    // Queues the frame for every connection; how many took it (a connection that falls this far
    // behind misses it).
    std::size_t publish(const std::string& frame);
    // Ends every connection (each closes its socket with 1012, "service restart"); how many.
    std::size_t drop_all();
    std::size_t connections() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Queue>> queues_;
};

// The frames, as compact JSON text of format version 1.
std::string hello_frame(Timestamp now, std::uint32_t heartbeat_seconds);
std::string ping_frame();
std::string event_frame(std::string_view id, std::string_view topic, const JsonValue& payload);

}  // namespace qm::stand_ins
