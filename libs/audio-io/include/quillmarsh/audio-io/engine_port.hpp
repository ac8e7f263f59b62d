#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <quillmarsh/audio-io/audio_host.hpp>
#include <quillmarsh/audio-io/audio_status.hpp>
#include <quillmarsh/domain/audio_command.hpp>
#include <quillmarsh/domain/engine_reports.hpp>

namespace qm::audio {

// The audio side's counters for the debug overlay, each read on its own (not one snapshot).
struct AudioDebugStats {
    float input_drift_ppm = 0.0f;  // of the microphone's clock bridge
    float preview_drift_ppm = 0.0f;
    std::uint64_t events_dropped = 0;     // engine events lost on a full event ring
    std::uint32_t input_fill_frames = 0;  // samples waiting in each clock bridge
    std::uint32_t preview_fill_frames = 0;
    std::uint32_t input_xruns = 0;
    std::uint32_t main_xruns = 0;
    std::uint32_t preview_xruns = 0;
    bool operator==(const AudioDebugStats&) const = default;
};

// The one road from the application to the audio side. The core's audio commands go in through
// `send`; what the audio side has to tell comes out of `poll_events`, which the shell calls at
// every engine tick. Nothing is pushed to the application and nothing here waits for the audio
// thread or the audio host thread. The port is shared (the shell and its tasks hold it), so
// every method is "[any thread]".
//
//     std::shared_ptr<EnginePort> port = make_engine_port(std::move(*host), log);
//     port->send(domain::audio_cmd::SetMuted{.muted = true});
//     for (domain::EngineReport& report : port->poll_events()) { ... to the core ... }
class EnginePort {
  public:
    virtual ~EnginePort() = default;

    // [any thread] Applies one command. Failures are logged ("audio command failed"), never
    // reported back.
    virtual void send(const domain::AudioCommand& command) = 0;
    // [any thread] The microphone's RMS level in dBFS over the engine's last window, after the
    // input gain and mute; minus infinity for silence.
    virtual float input_level() const = 0;
    // [any thread]
    virtual AudioDebugStats debug_stats() const = 0;
    // [any thread] Everything the audio side has reported since the last call, in order:
    // device lists, a reconfiguration, engine events, device states, missing devices, the
    // engine's active lane after lost events, speakers' median pitches, lane build results.
    virtual std::vector<domain::EngineReport> poll_events() = 0;
    // [any thread] The latency last published by the audio host.
    virtual LatencyInfo latency_info() const = 0;
};

// The port the program runs with when the audio host could not start: commands go nowhere and
// nothing is ever reported.
class InertEngine final : public EnginePort {
  public:
    void send(const domain::AudioCommand&) override {}
    float input_level() const override { return -std::numeric_limits<float>::infinity(); }
    AudioDebugStats debug_stats() const override { return {}; }
    std::vector<domain::EngineReport> poll_events() override { return {}; }
    LatencyInfo latency_info() const override { return {}; }
};

// The engine port of a running audio host. It owns the host: when the last holder lets the port
// go, the host's request channel closes and its thread is joined (the streams close first).
// `log` receives the port's warnings.
std::shared_ptr<EnginePort> make_engine_port(std::unique_ptr<AudioHost> host, HostLogSink log);

}  // namespace qm::audio
