#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <quillmarsh/domain/device_key.hpp>

namespace qm::audio {

// A clock bridge could not be built; the text says why ("invalid bridge ends ...",
// "resampler: ...").
struct BridgeError {
    std::string message;
    bool operator==(const BridgeError&) const = default;
};

// The main output's rate or callback size is not what the engine runs at.
struct FormatMismatch {
    std::uint32_t engine = 0;
    std::uint32_t device = 0;
    bool operator==(const FormatMismatch&) const = default;
};

// The device back end or a device lookup failed; the text is the back end's message or one of
// the lookup texts ("device not found: <name>", "no supported stream config", ...).
struct BackendFailure {
    std::string message;
    bool operator==(const BackendFailure&) const = default;
};

// A device named by its key is not available.
struct DeviceUnavailable {
    domain::DeviceKey key;
    bool operator==(const DeviceUnavailable&) const = default;
};

// Every failure of the device side. It has no display text: the audio host logs its debug form
// and turns it into device status for the streamer.
//
//     AudioIoError e = FormatMismatch{.engine = 48000, .device = 44100};
//     debug_text(e);  // FormatMismatch { engine: 48000, device: 44100 }
using AudioIoError = std::variant<FormatMismatch, BridgeError, BackendFailure, DeviceUnavailable>;

std::string debug_text(const BridgeError& error, bool alternate = false);
std::string debug_text(const AudioIoError& error, bool alternate = false);

// The fourteen kinds of stream error a back end reports, each with one fixed description.
enum class StreamErrorKind : std::uint8_t {
    DeviceBusy = 0,
    RouteChanged = 1,
    DeviceNotAvailable = 2,
    HostUnavailable = 3,
    InvalidArgument = 4,
    PermissionDenied = 5,
    RealtimeDenied = 6,
    ResourceExhausted = 7,
    StreamInvalidated = 8,
    UnsupportedConfig = 9,
    UnsupportedOperation = 10,
    Xrun = 11,
    BackendSpecific = 12,
    Other = 13,
};

// The description of a kind; a value outside the table reads as `Other`.
std::string_view description(StreamErrorKind kind) noexcept;

// What the device layer is told about a stream error.
enum class StreamFault : std::uint8_t { Failed = 0, Xrun = 1, Advisory = 2 };

// Route changes and refused real-time scheduling are advisory, xruns are glitches, everything
// else (values outside the table included) means the stream failed.
StreamFault stream_fault(StreamErrorKind kind) noexcept;

// A stream error as the back end reports it: a kind and, where the back end has one, its own
// message (empty otherwise).
struct StreamError {
    StreamErrorKind kind = StreamErrorKind::Other;
    std::string message;
};

// The `Backend` failure for a back-end error: its own message, or the kind's description when
// it has none.
BackendFailure backend_failure(const StreamError& error);

}  // namespace qm::audio
