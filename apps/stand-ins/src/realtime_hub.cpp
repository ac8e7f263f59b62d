/*
 * Keeps one bounded queue for each open realtime connection and copies every published frame into
 * all of them. A connection joins, receives from its queue and leaves; drop_all closes the queues
 * from this side instead. One mutex guards the list, so a frame goes to the connections that are
 * joined at that moment. The functions at the end build the frame texts.
 */
#include "realtime_hub.hpp"

#include <algorithm>

#include <quillmarsh/json/json_writer.hpp>

namespace qm::stand_ins {
namespace {

// Frames a connection may hold before it counts as stalled.
constexpr std::size_t queue_capacity = 64;

}  // namespace

std::shared_ptr<RealtimeHub::Queue> RealtimeHub::join(net::Runtime::Executor executor) {
    auto queue = std::make_shared<Queue>(std::move(executor), queue_capacity);
    std::lock_guard lock(mutex_);
    queues_.push_back(queue);
    return queue;
}

// Does nothing for a queue that is no longer listed, so a connection may still leave after
// drop_all has cleared the list.
void RealtimeHub::leave(const std::shared_ptr<Queue>& queue) {
    std::lock_guard lock(mutex_);
    std::erase(queues_, queue);
}

std::size_t RealtimeHub::publish(const std::string& frame) {
    std::lock_guard lock(mutex_);
    std::size_t taken = 0;
    for (const auto& queue : queues_) {
        // Each queue gets its own copy, so the frame stays whole for the next one.
        std::string copy = frame;
        // A refused frame is not tried again: with three connections and one full queue the result
        // is 2.
        if (queue->try_send(copy)) {
            ++taken;
        }
    }
    return taken;
}

// Closing and clearing happen under one lock, so no connection can join in between and be
// forgotten without being closed.
std::size_t RealtimeHub::drop_all() {
    std::lock_guard lock(mutex_);
    const std::size_t count = queues_.size();
    for (const auto& queue : queues_) {
        queue->close();
    }
    queues_.clear();
    return count;
}

std::size_t RealtimeHub::connections() const {
    std::lock_guard lock(mutex_);
    return queues_.size();
}

std::string hello_frame(Timestamp now, std::uint32_t heartbeat_seconds) {
    JsonWriter frame;
    frame.begin_object();
    frame.key("v");
    frame.value(1);
    frame.key("type");
    frame.value("hello");
    frame.key("serverTime");
    // The fixed time stands in when the clock's value cannot be written as RFC 3339, so the field
    // is always a string.
    frame.value(now.to_rfc3339_millis().value_or("1970-01-01T00:00:00.000Z"));
    frame.key("heartbeatSeconds");
    frame.value(heartbeat_seconds);
    frame.end_object();
    return std::move(frame).take();
}

std::string ping_frame() {
    return R"({"v":1,"type":"ping"})";
}

std::string event_frame(std::string_view id, std::string_view topic, const JsonValue& payload) {
    JsonWriter frame;
    frame.begin_object();
    frame.key("v");
    frame.value(1);
    frame.key("type");
    frame.value("event");
    frame.key("id");
    frame.value(id);
    frame.key("topic");
    frame.value(topic);
    frame.key("payload");
    frame.value(payload);
    frame.end_object();
    return std::move(frame).take();
}

}  // namespace qm::stand_ins
