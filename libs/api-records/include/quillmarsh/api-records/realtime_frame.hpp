#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <quillmarsh/base/timestamp.hpp>
#include <quillmarsh/json/json_value.hpp>

// The frames the web API sends over its realtime WebSocket, one per text message: a JSON object
// with the format version `v` (only 1 is read) and the kind `type`.
namespace qm::api {

enum class RealtimeTopic : std::uint8_t {
    Vote,
    BroadcastConfiguration,
    AddUpdateVoice,
    DeleteVoice
};

// The server's greeting: its clock and how often it promises to send something.
struct RealtimeHello {
    Timestamp server_time;
    std::uint32_t heartbeat_seconds = 0;
    friend bool operator==(const RealtimeHello&, const RealtimeHello&) = default;
};

// One change in the channel; the payload is kept as it came, for whoever consumes the topic.
struct RealtimeEventFrame {
    std::string id;
    RealtimeTopic topic = RealtimeTopic::Vote;
    JsonValue payload;
    friend bool operator==(const RealtimeEventFrame&, const RealtimeEventFrame&) = default;
};

struct RealtimePing {
    friend bool operator==(const RealtimePing&, const RealtimePing&) = default;
};

// The server lost track of what it sent: fetch the state again.
struct RealtimeResync {
    friend bool operator==(const RealtimeResync&, const RealtimeResync&) = default;
};

using RealtimeFrame = std::variant<RealtimeHello, RealtimeEventFrame, RealtimePing, RealtimeResync>;

// The frame in one text message, or none when the message is not a frame this program reads
// (another version, an unknown kind or topic, a member missing, repeated or of the wrong kind,
// text after the object). Nobody reads why: the session drops such a message.
//
//   if (auto frame = decode_realtime_frame(message)) std::visit(handler, *frame);
std::optional<RealtimeFrame> decode_realtime_frame(std::string_view text);

}  // namespace qm::api
