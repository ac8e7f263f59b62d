/*
 * Turns audio errors into text and sorts stream errors by severity. Two debug_text overloads build
 * structured text through a DebugText builder, and both write a bridge error with the same helper,
 * so it reads the same alone or nested. Stream error kinds go through one constant table that
 * pairs each message with its fault class. backend_failure draws on that table when an error
 * brings no message of its own. Nothing here keeps mutable state, so calls may come in any order.
 */
#include <array>

#include <quillmarsh/audio-io/audio_io_error.hpp>

#include "debug_text.hpp"

namespace qm::audio {
namespace {

void write_bridge_error(DebugText& d, const BridgeError& error) {
    d.begin_tuple("BridgeError");
    d.text(error.message);
    d.end_tuple();
}

struct KindRow {
    std::string_view text;
    StreamFault fault;
};

// Rows are found by the numeric value of StreamErrorKind, so their order must follow that enum.
// The last row doubles as the fallback text for values past the end. If a row is removed without
// lowering the 14, an empty row takes that place.
constexpr std::array<KindRow, 14> kKinds{{
    {"The requested device is temporarily busy. Another application or stream may be using it.",
     StreamFault::Failed},
    {"The audio route changed. The stream was automatically rerouted to a different device.",
     StreamFault::Advisory},
    {"The requested audio device is not available. It may have been disconnected.",
     StreamFault::Failed},
    {"The requested audio host is not available. The subsystem or daemon may not be installed or "
     "running.",
     StreamFault::Failed},
    {"Invalid input or argument.", StreamFault::Failed},
    {"Permission denied. Grant the required access and retry.", StreamFault::Failed},
    {"Real-time scheduling was refused for the audio thread. Audio may be subject to increased "
     "latency or glitches under load.",
     StreamFault::Advisory},
    {"An OS resource limit was reached. Freeing resources and retrying may succeed.",
     StreamFault::Failed},
    {"The stream configuration is no longer valid and must be rebuilt.", StreamFault::Failed},
    {"The requested stream configuration is not supported by the device.", StreamFault::Failed},
    {"The requested operation is not supported.", StreamFault::Failed},
    {"A buffer underrun or overrun occurred.", StreamFault::Xrun},
    {"The audio backend returned an unclassified error.", StreamFault::Failed},
    {"An error occurred.", StreamFault::Failed},
}};

// The bounds check keeps an unknown value inside the table: 14 gives the row at index 13, "An
// error occurred."
const KindRow& row(StreamErrorKind kind) noexcept {
    const auto index = static_cast<std::size_t>(kind);
    return index < kKinds.size() ? kKinds[index] : kKinds.back();
}

}  // namespace

std::string debug_text(const BridgeError& error, bool alternate) {
    DebugText d(alternate);
    write_bridge_error(d, error);
    return std::move(d).take();
}

std::string debug_text(const AudioIoError& error, bool alternate) {
    DebugText d(alternate);
    std::visit(
        [&](const auto& variant) {
            using T = std::decay_t<decltype(variant)>;
            if constexpr (std::is_same_v<T, FormatMismatch>) {
                d.begin_record("FormatMismatch");
                d.field("engine");
                d.number(variant.engine);
                d.field("device");
                d.number(variant.device);
                d.end_record();
            } else if constexpr (std::is_same_v<T, BridgeError>) {
                d.begin_tuple("Bridge");
                write_bridge_error(d, variant);
                d.end_tuple();
            } else if constexpr (std::is_same_v<T, BackendFailure>) {
                d.begin_tuple("Backend");
                d.text(variant.message);
                d.end_tuple();
            } else {
                // Every remaining alternative lands here and must have a `key`; a new one without
                // it fails to compile instead of printing wrongly.
                d.begin_tuple("DeviceUnavailable");
                d.key(variant.key);
                d.end_tuple();
            }
        },
        error);
    return std::move(d).take();
}

// The view points at string literals, so it stays valid after the call.
std::string_view description(StreamErrorKind kind) noexcept {
    return row(kind).text;
}

StreamFault stream_fault(StreamErrorKind kind) noexcept {
    const auto index = static_cast<std::size_t>(kind);
    return index < kKinds.size() ? kKinds[index].fault : StreamFault::Failed;
}

// A message from the backend wins; an empty one is replaced by the table's text for the kind, so
// the failure still says something.
BackendFailure backend_failure(const StreamError& error) {
    if (!error.message.empty()) {
        return {error.message};
    }
    return {std::string(description(error.kind))};
}

}  // namespace qm::audio
