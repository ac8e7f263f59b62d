/*
 * Turns the application's audio commands into engine and device work. `send` picks the `apply`
 * overload for a command: engine and lane commands go to the engine handle, some after a look into
 * the lane book, while device commands edit one stored configuration that change_devices posts
 * whole to the host thread. The lane book and the configuration have a mutex each; the readers
 * take neither. Failed engine commands are logged and not returned to the sender.
 */
#include "audio_host_port.hpp"

#include <utility>
#include <variant>

#include <quillmarsh/audio-io/device_settings.hpp>

#include "host_log.hpp"

namespace qm::audio {

namespace cmd = domain::audio_cmd;
using engine::When;

// The activation-sound test: the second sound follows the first this much later.
inline constexpr std::uint64_t kSecondActivationSoundMs = 1800;

AudioHostPort::AudioHostPort(HostConnection connection, HostLogSink log,
                             std::unique_ptr<AudioHost> host)
    : connection_(std::move(connection)), log_(std::move(log)), host_(std::move(host)) {}

// The posting function made by make_engine_port holds a raw pointer to the host, so it is cleared
// before the host goes. change_devices tests it before each call.
AudioHostPort::~AudioHostPort() {
    // The host's thread closes the streams and ends before the rest goes.
    connection_.post_request = nullptr;
    host_.reset();
}

void AudioHostPort::send(const domain::AudioCommand& command) {
    std::visit([this](const auto& c) { apply(c); }, command);
}

// Callers that send a second, dependent command use the result to leave it out; for the others the
// log line is the whole handling of a failure.
bool AudioHostPort::succeeded(const std::expected<void, engine::EngineError>& result) const {
    if (!result) {
        write_log(log_, HostLogLine::Level::Warn, "audio command failed",
                  {{"error", result.error().message()}});
    }
    return result.has_value();
}

// Engine state: straight to the engine handle.

void AudioHostPort::apply(const cmd::SetMuted& command) {
    succeeded(connection_.engine->send(engine::SetMuted{command.muted}));
}

void AudioHostPort::apply(const cmd::SetInputGainDb& command) {
    succeeded(connection_.engine->send(engine::SetInputGainDb{command.db}));
}

void AudioHostPort::apply(const cmd::Activate& command) {
    std::optional<engine::LaneId> lane;
    if (command.effect) {
        // An entry that never had a lane gets one now; the engine then reports it missing.
        std::lock_guard lock(lane_mutex_);
        lane = book_.lane_for_effect(*command.effect);
    }
    engine::EngineHandle& engine = *connection_.engine;
    // The timed end counts from the command, not from when the lane becomes audible.
    std::optional<std::uint64_t> end;
    if (command.duration_ms) {
        // Taken before the activation is sent: with 2000 ms the end lies 2000 ms after this point,
        // however long the lane takes. It carries the activation's token, which ties it to this
        // activation and not to a later one.
        end = engine.position_after_ms(*command.duration_ms);
    }
    if (!succeeded(engine.send(engine::SetActiveLane{When::now(), lane, command.token}))) {
        return;
    }
    if (end) {
        succeeded(engine.send(engine::ClearActiveIfToken{When::at(*end), command.token}));
    }
}

void AudioHostPort::apply(const cmd::Stop& command) {
    succeeded(connection_.engine->send(engine::ClearActiveIfToken{When::now(), command.token}));
}

void AudioHostPort::apply(const cmd::StopAfter& command) {
    engine::EngineHandle& engine = *connection_.engine;
    const std::uint64_t end = engine.position_after_ms(command.delay_ms);
    succeeded(engine.send(engine::ClearActiveIfToken{When::at(end), command.token}));
}

void AudioHostPort::apply(const cmd::SetPreview& command) {
    std::optional<engine::LaneId> lane;
    if (command.effect) {
        std::lock_guard lock(lane_mutex_);
        // Unlike Activate, this only looks the lane up and creates none. A command without an
        // effect clears the preview as well.
        lane = book_.find_lane(*command.effect);  // unknown: the preview is cleared
    }
    succeeded(connection_.engine->send(engine::SetPreviewLane{lane}));
}

void AudioHostPort::apply(const cmd::PlaySound& command) {
    succeeded(
        connection_.engine->send(engine::PlaySound{When::now(), command.sound, command.volume}));
}

void AudioHostPort::apply(const cmd::PlayActivationSound& command) {
    engine::EngineHandle& engine = *connection_.engine;
    // Computed before the first send, so the 1800 ms count from the command. If the first sound is
    // refused, the second is not sent either.
    const std::uint64_t second_at = engine.position_after_ms(kSecondActivationSoundMs);
    if (!succeeded(engine.send(engine::PlaySound{When::now(), 0, command.volume}))) {
        return;
    }
    succeeded(engine.send(engine::PlaySound{When::at(second_at), 1, command.volume}));
}

// Lanes: through the lane book.

void AudioHostPort::apply(const cmd::SetLane& command) {
    engine::LaneId lane;
    {
        // The specification is stored before the lane is asked for, both under one lock, so
        // another command sees either neither or both. The engine call follows outside the lock.
        std::lock_guard lock(lane_mutex_);
        book_.store_lane_spec(command.effect, command.kind, command.params);
        lane = book_.lane_for_effect(command.effect);
    }
    // Built on the lane builder's thread; the outcome comes back through poll_events.
    succeeded(connection_.engine->set_lane(lane, engine::LaneSpec{command.kind, command.params}));
}

void AudioHostPort::apply(const cmd::RemoveLane& command) {
    // The lock spans the engine call too, so no other lane command can use the book between
    // forgetting the effect and removing its lane. An effect without a lane sends nothing.
    std::lock_guard lock(lane_mutex_);
    if (auto lane = book_.forget_effect(command.effect)) {
        succeeded(connection_.engine->remove_lane(*lane));
    }
}

void AudioHostPort::apply(const cmd::SetParam& command) {
    std::optional<engine::LaneId> lane;
    std::optional<JsonValue> params;
    {
        std::lock_guard lock(lane_mutex_);
        lane = book_.find_lane(command.effect);
        // Changes the stored parameters and gets the full set back, since update_lane takes all of
        // them and not the single value. If the lane or the parameters are not there, nothing is
        // sent.
        params = book_.set_stored_param(command.effect, command.index, command.value);
    }
    if (lane && params) {
        // Sent live to the running chain, or rebuilt when the change needs it.
        succeeded(connection_.engine->update_lane(*lane, std::move(*params)));
    }
}

// Devices: the desired configuration, posted whole to the host thread.

void AudioHostPort::change_devices(const std::function<bool(DesiredDevices&)>& change) {
    // Runs `change` on the stored configuration under the lock; its result says whether to post.
    // The request is built from all four fields in the same lock, so it never mixes two changes,
    // and is posted after the lock is released.
    std::optional<HostRequest> request;
    {
        std::lock_guard lock(devices_mutex_);
        if (change(desired_)) {
            request = device_choices_from_settings(desired_.input_channel, desired_.input,
                                                   desired_.main_output, desired_.preview_output);
        }
    }
    if (request && connection_.post_request) {
        connection_.post_request(std::move(*request));
    }
}

void AudioHostPort::apply(const cmd::SetInputChannel& command) {
    // Until ConfigureDevices has run, `configured` is false: the channel is remembered but nothing
    // is posted, so the host opens no devices from a half-filled configuration.
    change_devices([&](DesiredDevices& desired) {
        desired.input_channel = command.channel.index();
        return desired.configured;
    });
}

void AudioHostPort::apply(const cmd::SelectDevice& command) {
    change_devices([&](DesiredDevices& desired) {
        switch (command.role) {
            case DeviceRole::Input:
                desired.input = command.choice;
                break;
            case DeviceRole::Main:
                desired.main_output = command.choice;
                break;
            case DeviceRole::Preview:
                desired.preview_output = command.choice;
                break;
        }
        return desired.configured;
    });
}

void AudioHostPort::apply(const cmd::ConfigureDevices& command) {
    // Replaces all four choices at once and sets `configured`, after which each single change is
    // posted too.
    change_devices([&](DesiredDevices& desired) {
        desired.input = command.input;
        desired.main_output = command.main_output;
        desired.preview_output = command.preview_output;
        desired.input_channel = command.input_channel.index();
        desired.configured = true;
        return true;
    });
}

// Readers.

float AudioHostPort::input_level() const {
    return connection_.engine->status()->input_rms_db.load(std::memory_order_relaxed);
}

AudioDebugStats AudioHostPort::debug_stats() const {
    // The values are loaded one by one with relaxed order, so they may stem from slightly
    // different moments and should not be checked against each other.
    const engine::EngineStatus& status = *connection_.engine->status();
    constexpr auto relaxed = std::memory_order_relaxed;
    return AudioDebugStats{
        .input_drift_ppm = status.drift_input_ppm.load(relaxed),
        .preview_drift_ppm = status.drift_preview_ppm.load(relaxed),
        .events_dropped = status.events_dropped.load(relaxed),
        .input_fill_frames = status.input_fill.load(relaxed),
        .preview_fill_frames = status.preview_fill.load(relaxed),
        .input_xruns = status.xruns_input.load(relaxed),
        .main_xruns = status.xruns_main.load(relaxed),
        .preview_xruns = status.xruns_preview.load(relaxed),
    };
}

LatencyInfo AudioHostPort::latency_info() const {
    // Comes from the cell that publish_open_result fills, so it is as fresh as the host's last
    // pass.
    return connection_.status->latency();
}

std::shared_ptr<EnginePort> make_engine_port(std::unique_ptr<AudioHost> host, HostLogSink log) {
    // The raw pointer stays valid when `host` moves into the port, as the object itself does not
    // move. The connection has to be filled before that move, which leaves `host` empty.
    AudioHost* raw = host.get();
    HostConnection connection{
        .post_request = [raw](HostRequest request) { raw->send(std::move(request)); },
        .engine = host->engine_handle(),
        .status = host->status(),
    };
    return std::make_shared<AudioHostPort>(std::move(connection), std::move(log), std::move(host));
}

}  // namespace qm::audio
