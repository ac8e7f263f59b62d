#pragma once

// The engine port of the audio host (engine_port.hpp): commands sorted onto the engine handle,
// the lane book and the host's request channel; reports collected from the engine, the lane
// builder and the host's published status.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <quillmarsh/audio-engine/engine_handle.hpp>
#include <quillmarsh/audio-io/audio_host.hpp>
#include <quillmarsh/audio-io/audio_status.hpp>
#include <quillmarsh/audio-io/engine_port.hpp>

#include "lane_book.hpp"

namespace qm::audio {

// What the port drives of an audio host: the request road to its thread, the engine's handle and
// the host's published status.
struct HostConnection {
    // Posts a complete device configuration; a host that has gone drops it.
    std::function<void(HostRequest)> post_request;
    std::shared_ptr<engine::EngineHandle> engine;
    std::shared_ptr<AudioStatusCell> status;
};

// Lock order: the lane mutex first, then the engine handle's locks or the median mutex; the
// device mutex is always held alone and released before a request is posted.
class AudioHostPort final : public EnginePort {
  public:
    // `host`, when given, is owned and stopped when the port is destroyed.
    AudioHostPort(HostConnection connection, HostLogSink log,
                  std::unique_ptr<AudioHost> host = nullptr);
    ~AudioHostPort() override;
    AudioHostPort(const AudioHostPort&) = delete;
    AudioHostPort& operator=(const AudioHostPort&) = delete;

    void send(const domain::AudioCommand& command) override;
    float input_level() const override;
    AudioDebugStats debug_stats() const override;
    std::vector<domain::EngineReport> poll_events() override;
    LatencyInfo latency_info() const override;

  private:
    // The device configuration the application asked for. Until the first ConfigureDevices the
    // host has opened nothing, and single changes are only remembered.
    struct DesiredDevices {
        std::string input;
        std::string main_output;
        std::string preview_output;
        std::optional<std::uint16_t> input_channel;
        bool configured = false;
    };

    void apply(const domain::audio_cmd::SetMuted& command);
    void apply(const domain::audio_cmd::SetInputGainDb& command);
    void apply(const domain::audio_cmd::SetInputChannel& command);
    void apply(const domain::audio_cmd::SelectDevice& command);
    void apply(const domain::audio_cmd::ConfigureDevices& command);
    void apply(const domain::audio_cmd::SetLane& command);
    void apply(const domain::audio_cmd::RemoveLane& command);
    void apply(const domain::audio_cmd::SetParam& command);
    void apply(const domain::audio_cmd::Activate& command);
    void apply(const domain::audio_cmd::Stop& command);
    void apply(const domain::audio_cmd::StopAfter& command);
    void apply(const domain::audio_cmd::SetPreview& command);
    void apply(const domain::audio_cmd::PlaySound& command);
    void apply(const domain::audio_cmd::PlayActivationSound& command);

    // Changes the desired devices under their mutex; posts the whole configuration afterwards
    // when `change` returns true.
    void change_devices(const std::function<bool(DesiredDevices&)>& change);
    // Logs a failed engine handle operation; true when it succeeded.
    bool succeeded(const std::expected<void, engine::EngineError>& result) const;

    void poll_median_pitches(std::vector<domain::EngineReport>& reports);
    void poll_build_results(std::vector<domain::EngineReport>& reports);

    HostConnection connection_;
    HostLogSink log_;
    std::unique_ptr<AudioHost> host_;

    std::mutex lane_mutex_;
    LaneBook book_;

    std::mutex devices_mutex_;
    DesiredDevices desired_;

    // The median pitch last reported per lane, compared by bit pattern.
    std::mutex median_mutex_;
    std::unordered_map<engine::LaneId, std::uint32_t> median_sent_;
};

// The report of one engine event, in the application's terms; none for events the application
// does not hear of and for lanes the book does not know.
std::optional<domain::EngineReport> engine_event_message(const engine::EngineEvent& event,
                                                         const LaneBook& book);
// The report of one lane build result; none for a lane the book does not know.
std::optional<domain::EngineReport> build_result_message(const engine::BuildResult& result,
                                                         const LaneBook& book);

}  // namespace qm::audio
