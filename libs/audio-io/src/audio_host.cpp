/*
 * Runs the audio streams on one host thread and keeps them matched to the devices last asked for.
 * The loop reacts to a request, a stream failure or an elapsed service interval, opens streams
 * through open_audio_streams and reports through publish_open_result. The engine is a single
 * object that moves about: it sits in the host state before the first request, inside the main
 * output's stage while streams run, and in StreamsParked when an opening fails or finds no output.
 * Each failure path has to get it back from where it went, or later openings would have nothing to
 * run.
 */
#include <algorithm>
#include <utility>

#include <quillmarsh/audio-io/sound_loading.hpp>

#include "audio_host_thread.hpp"
#include "debug_text.hpp"
#include "host_log.hpp"
#include "rtaudio_backend.hpp"
#include "stream_clock.hpp"

namespace qm::audio {

namespace {

using Level = HostLogLine::Level;

// Keeps the engine while no stream runs, so that the next request or service pass can open streams
// with it. `lost_main` gets a value only when the devices resolved to MainLost; service_audio_host
// reads it to tell a loss already announced from a new one.
void park(HostState& state, engine::Engine engine, std::optional<domain::DeviceKey> lost_main) {
    state.streams = StreamsParked{std::move(engine), std::move(lost_main)};
}

// The stream-lost notice the application reads from the engine's event ring; posted only while
// the host holds the engine, so no render competes for the ring.
void post_stream_lost(engine::Engine& engine, DeviceRole role) {
    engine.event_sender().push(engine::EngineEvent::device_notice(static_cast<std::uint8_t>(role)));
}

// Opens, starts and returns one stream of `role` running `stage`.
template <StreamStage Stage>
std::expected<std::unique_ptr<BackendStream>, BackendFailure> open_role_stream(
    HostState& state, Direction direction, const DeviceEntry& entry, Stage stage, DeviceRole role,
    const std::shared_ptr<LostFlags>& lost, const std::shared_ptr<engine::EngineStatus>& status) {
    // An error at any step returns at once and leaves closing the other streams and parking the
    // engine to open_audio_streams.
    auto found = open_device_config(*state.backend, direction, entry);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    auto& [device, config] = *found;
    // The slot takes over the stage and the callback takes over the slot, so a failure further
    // down destroys the stage with them. A main stage, which holds the engine, can then be had
    // back only through the channel inside ReturningOutputStage.
    CallbackSlot<Stage> slot(std::move(stage), state.layer.realtime_hook_factory(),
                             config.period_frames, config.sample_rate);
    auto callback =
        make_data_callback<Stage>(direction, config.format, config.channels, std::move(slot));
    if (!callback) {
        return std::unexpected(std::move(callback.error()));
    }
    // The handler shares the lost flags with the other streams of this set and carries the event
    // sender and the wakeup of the host loop, which is how a stream's fault gets the loop to run a
    // service pass before its deadline.
    StreamErrorHandler handler(role, state.layer.event_sender, lost, status, state.layer.wakeup);
    auto stream = state.backend->open_stream(device, config, std::move(*callback),
                                             fault_reporter(std::move(handler)));
    if (!stream) {
        return std::unexpected(backend_failure(stream.error()));
    }
    if (auto started = (*stream)->start(); !started) {
        return std::unexpected(backend_failure(started.error()));
    }
    return std::move(*stream);
}

void log_lost_streams(const HostLogSink& log, const std::vector<DeviceRole>& roles) {
    for (DeviceRole role : roles) {
        write_log(log, Level::Warn, "audio stream lost",
                  {{"stream", std::string(to_string(role))}});
    }
}

// Whether the input stream of `before` can feed the streams of `after` unchanged: the same
// microphone and channel, into a main output of the same rate and period that is not the
// microphone's own device (a bridge between two ends of one device is built differently).
bool input_runs_on(const DevicesReady& before, const DevicesReady& after) {
    if (!before.input || !after.input) {
        return false;
    }
    // The microphone's entry is compared whole, the main output only by rate and period: a switch
    // between two main devices that both run at 48000 Hz with 480 frames keeps the microphone, a
    // move to 44100 Hz does not. The keys are checked on both sides, because either the old or the
    // new bridge may be the one between two ends of one device.
    const DeviceEntry& mic = after.input->entry;
    return before.input->entry == mic && before.input_channel == after.input_channel &&
           before.main.entry.sample_rate == after.main.entry.sample_rate &&
           before.main.entry.period_frames == after.main.entry.period_frames &&
           !(before.input->entry.key == before.main.entry.key) &&
           !(mic.key == after.main.entry.key);
}

bool contains(const std::vector<DeviceRole>& roles, DeviceRole role) {
    return std::ranges::find(roles, role) != roles.end();
}

}  // namespace

// Loads those of the built-in sounds 0 and 1 that `ids` names; other ids are skipped silently and
// an empty list loads nothing. A sound that fails to decode or to send is logged and the next one
// is still tried. The samples are made for one output rate, so a change of the engine's rate calls
// for loading them again.
void install_sound(engine::EngineHandle& handle, std::uint32_t output_rate,
                   const std::vector<std::uint32_t>& ids, const HostLogSink& log) {
    for (std::uint32_t id : {0u, 1u}) {
        if (std::ranges::find(ids, id) == ids.end()) {
            continue;
        }
        auto samples = load_sound(builtin_sound(id), output_rate);
        if (!samples) {
            write_log(log, Level::Warn, "could not decode a sound",
                      {{"error", to_string(samples.error())}});
            continue;
        }
        if (auto sent = handle.send(engine::LoadSound{std::move(*samples), id}); !sent) {
            write_log(log, Level::Warn, "could not load a sound",
                      {{"error", sent.error().message()}});
        }
    }
}

// Empties the queue and returns the newest request, or `request` itself when nothing waits.
// Skipping is possible because a request describes the whole wanted configuration: with A in hand
// and B and C queued, C is returned and the devices open once instead of three times.
HostRequest recv_host_request(Receiver<HostRequest>& requests, HostRequest request) {
    while (auto newer = requests.try_recv()) {
        request = std::move(*newer);
    }
    return request;
}

// Takes the engine and, on each return, has left it either inside the running main stage or parked
// in `state.streams`. An absent or lost main output is a normal report; an error means that
// restoring the engine or opening a stream failed. The caller must have closed the former streams,
// except for a microphone stream passed in as `running_input`.
OpenResult open_audio_streams(HostState& state, engine::Engine engine,
                              const ResolvedDevices& devices, OpenReport report,
                              std::optional<RunningInput> running_input) {
    if (std::holds_alternative<NoOutput>(devices)) {
        report.missing.push_back(NoDevice{DeviceRole::Main});
        park(state, std::move(engine), std::nullopt);
        return report;
    }
    if (const auto* lost = std::get_if<MainLost>(&devices)) {
        // service_audio_host lists the roles it has already announced in `report.lost`, so Main is
        // announced here only if it vanished without its stream being flagged as lost. The notice
        // has to be posted before the engine moves into the parked state.
        if (!contains(report.lost, DeviceRole::Main)) {
            report.lost.push_back(DeviceRole::Main);
            post_stream_lost(engine, DeviceRole::Main);
        }
        report.main_lost = lost->key;
        park(state, std::move(engine), lost->key);
        return report;
    }
    const auto& ready = std::get<DevicesReady>(devices);
    const DeviceEntry& main = ready.main.entry;

    // From now on a chosen main output that vanishes is held instead of replaced.
    state.hold_main = std::ranges::none_of(ready.missing, [](const MissingChoice& choice) {
        // An empty list also counts as "none", so a main output that was found is held from here
        // on. If the chosen one was already absent and another device stands in for it, holding
        // stays off and a later pass may choose again.
        const auto* device = std::get_if<MissingDevice>(&choice);
        return device != nullptr && device->role == DeviceRole::Main;
    });

    auto outcome = engine::Engine::reconfigure(std::move(engine),
                                               {.max_block = 128,
                                                .sample_rate = static_cast<float>(main.sample_rate),
                                                .callback_frames = main.period_frames});
    if (auto* changed = std::get_if<engine::ReconfigureOutcome::Reconfigured>(&outcome.kind)) {
        // The engine is taken out first, because the rest of `changed` moves into
        // `pending_restore` below.
        engine = std::move(changed->engine);
        if (state.pending_restore) {
            // No sound is forgotten across two format changes in a row.
            for (std::uint32_t id : state.pending_restore->sounds) {
                // The older list holds sounds whose reloading was never reported, as after a
                // failed opening. With 0 and 1 pending and only 1 in the new list, 0 is appended
                // and 1 is not doubled.
                if (std::ranges::find(changed->sounds, id) == changed->sounds.end()) {
                    changed->sounds.push_back(id);
                }
            }
        }
        state.pending_restore = std::move(*changed);
        state.restore_done = false;
    } else {
        engine = std::move(std::get<engine::ReconfigureOutcome::Unchanged>(outcome.kind).engine);
    }
    // Restoring and reporting are separate steps. If a stream fails to open further down,
    // `pending_restore` stays set with `restore_done` true, so the next opening reports the sounds
    // without restoring twice, unless the format changes again. If the restoring itself fails, the
    // flag stays false and the next opening tries again.
    if (state.pending_restore && !state.restore_done) {
        auto restored = state.engine_handle->restore_after_reconfigure(*state.pending_restore);
        if (!restored) {
            park(state, std::move(engine), std::nullopt);
            return std::unexpected(BackendFailure{restored.error().message()});
        }
        state.restore_done = true;
    }

    (void)stream_clock_ns();  // the clock's reference instant exists before any callback
    const std::shared_ptr<engine::EngineStatus> status = engine.status();
    std::shared_ptr<LostFlags> lost;
    std::unique_ptr<BackendStream> input_stream;
    std::optional<BridgeConsumer> input_bridge;
    if (running_input) {
        // The microphone's stream runs on: only the outputs are new.
        lost = std::move(running_input->lost);
        // The running stream's error handler writes to these same flags, so the set is taken over
        // and not replaced. Main and Preview are cleared for their new streams; Input is left
        // alone, so that a microphone that failed in the meantime is still noticed by the next
        // service pass.
        input_stream = std::move(running_input->stream);
        input_bridge.emplace(std::move(running_input->bridge));
        running_input.reset();
        (*lost)[static_cast<std::size_t>(DeviceRole::Main)].store(false, std::memory_order_relaxed);
        (*lost)[static_cast<std::size_t>(DeviceRole::Preview)].store(false,
                                                                     std::memory_order_relaxed);
    } else {
        lost = std::make_shared<LostFlags>();
    }
    // The engine moves into the plan, whose output stage owns it from here on; on an error it
    // comes back inside the error value. The bridge of a microphone stream that runs on goes in
    // too, for the new stages to read from.
    auto plan = build_stages(state.layer.tuning, ready, std::move(engine), std::move(input_bridge));
    if (!plan) {
        input_stream.reset();
        park(state, std::move(plan.error().engine), std::nullopt);
        return std::unexpected(std::move(plan.error().error));
    }

    std::vector<std::unique_ptr<BackendStream>> streams;
    if (plan->input && ready.input) {
        auto stream = open_role_stream(state, Direction::Input, ready.input->entry,
                                       std::move(*plan->input), DeviceRole::Input, lost, status);
        if (!stream) {
            park(state, std::move(plan->output).take_engine(), std::nullopt);
            return std::unexpected(std::move(stream.error()));
        }
        input_stream = std::move(*stream);
    }
    if (plan->preview) {
        const auto& target = std::get<PreviewSeparate>(ready.preview).device.entry;
        auto stream = open_role_stream(state, Direction::Output, target, std::move(*plan->preview),
                                       DeviceRole::Preview, lost, status);
        if (!stream) {
            // Streams opened so far are closed before the engine is taken out of the plan and
            // parked, so that no stream runs on beside a parked engine.
            input_stream.reset();
            park(state, std::move(plan->output).take_engine(), std::nullopt);
            return std::unexpected(std::move(stream.error()));
        }
        streams.push_back(std::move(*stream));
    }
    // The main stage moves into the backend's callback with the engine inside, out of this
    // function's reach. The channel, with room for one stage, is the way back: the wrapper carries
    // the sending end, reclaim_main_stage reads the other after a failed opening, and
    // RunningStreams receives it on success.
    auto [main_back_sender, main_back] = make_bounded_channel<OutputStage>(1);
    auto main_stream =
        open_role_stream(state, Direction::Output, main,
                         ReturningOutputStage(std::move(plan->output), std::move(main_back_sender)),
                         DeviceRole::Main, lost, status);
    if (!main_stream) {
        input_stream.reset();
        streams.clear();
        park(state, std::move(reclaim_main_stage(main_back)).take_engine(), std::nullopt);
        return std::unexpected(std::move(main_stream.error()));
    }
    // Main goes in last, so that `streams.back()` below is the main stream whether or not a
    // preview was opened.
    streams.push_back(std::move(*main_stream));

    // The pending restore is dropped only now that the streams run. The error returns above leave
    // it in place, so its sounds are reported by a later opening that succeeds.
    if (state.pending_restore) {
        report.reconfigured = true;
        report.reload_sounds = state.pending_restore->sounds;
        state.pending_restore.reset();
    }
    report.missing = ready.missing;
    // Seconds spent in the devices, each counted at its own rate: 480 frames at 48000 Hz for the
    // output and 441 at 44100 Hz for the microphone give 0.01 + 0.01 = 0.02 s. The lower bound of
    // 1 keeps a rate of 0 from dividing by zero. The preview stream is not counted.
    double device_latency = static_cast<double>(streams.back()->latency_frames()) /
                            std::max<std::uint32_t>(main.sample_rate, 1);
    if (input_stream && ready.input) {
        device_latency += static_cast<double>(input_stream->latency_frames()) /
                          std::max<std::uint32_t>(ready.input->entry.sample_rate, 1);
    }
    state.streams = StreamsRunning{
        ready, plan->latency_parts, device_latency,
        std::make_unique<RunningStreams>(std::move(main_back), std::move(input_stream),
                                         std::move(streams), lost)};
    return report;
}

// Used when a request has just set `state.desired`. It passes false where the service passes give
// `state.hold_main`, so a main output that is gone is not held through a new choice.
OpenResult reopen_audio_devices(HostState& state, engine::Engine engine, OpenReport report) {
    const DeviceSnapshot snapshot = DeviceSnapshot::take(*state.backend);
    const ResolvedDevices devices = resolve_devices(state.desired, snapshot, false);
    return open_audio_streams(state, std::move(engine), devices, std::move(report));
}

// Has to run after `state.streams` has its new value, since the running state, the rate and the
// latency are read from there and not from `result`. On an error the missing roles and the
// no-output flag keep their former values, while the device lists, the latency and the stream
// states are still refreshed.
void publish_open_result(HostState& state, const OpenResult& result) {
    AudioStatusCell& cell = *state.status;
    const auto* running = std::get_if<StreamsRunning>(&state.streams);
    std::vector<DeviceRole> lost;
    if (!result) {
        write_log(state.log, Level::Warn, "could not open the audio devices",
                  {{"error", debug_text(result.error())}});
    } else {
        const OpenReport& report = *result;
        lost = report.lost;
        if (!report.reload_sounds.empty()) {
            const std::uint32_t rate =
                running ? running->devices.main.entry.sample_rate : state.engine_rate;
            state.engine_rate = rate;
            install_sound(*state.engine_handle, rate, report.reload_sounds, state.log);
        }
        log_lost_streams(state.log, report.lost);
        if (report.main_lost) {
            write_log(state.log, Level::Warn,
                      "main output lost: main stays silent until it returns or is re-selected");
        }
        // A host started before any sound server exists, or one whose server went away for
        // good, says so once instead of staying silent.
        const bool no_output = std::ranges::any_of(report.missing, [](const MissingChoice& c) {
            const auto* none = std::get_if<NoDevice>(&c);
            return none != nullptr && none->role == DeviceRole::Main;
        });
        // Service passes can bring the same report again and again while no output exists. The
        // warning is written only on the change to "no output", and a report without that entry
        // arms it again.
        if (no_output && !state.no_output) {
            write_log(state.log, Level::Warn,
                      "no audio output device found: the voice stays silent until one appears");
        }
        state.no_output = no_output;
        if (report.reconfigured) {
            cell.set_reconfigured();
        }
        std::vector<DeviceRole> roles = missing_roles(report.missing);
        const bool missing_changed = cell.set_missing(roles);
        if (missing_changed && !roles.empty()) {
            // The opening bracket has length 1, so the test for more than 1 puts no comma before
            // the first name: "[" becomes "[A", then "[A, B", and the log call adds the closing
            // bracket.
            std::string names = "[";
            for (DeviceRole role : roles) {
                names += std::string(names.size() > 1 ? ", " : "") + std::string(to_string(role));
            }
            write_log(state.log, Level::Warn,
                      "chosen audio device missing: using the system default",
                      {{"streams", names + "]"}});
        }
    }
    const DeviceSnapshot snapshot = DeviceSnapshot::take(*state.backend);
    cell.set_device_lists(audio_device_entries(snapshot.inputs),
                          audio_device_entries(snapshot.outputs));

    LatencyInfo latency;
    if (running) {
        std::array<double, 4> parts = running->latency_parts;
        if (running->devices.input) {
            // The input bridge's fill as it runs: more than its steady target while a device's
            // callbacks come unevenly.
            const double fill =
                state.engine_handle->status()->input_fill.load(std::memory_order_relaxed);
            // A fill of 960 frames at 48000 Hz counts as 0.02 s even if the plan said 0.01 s; a
            // fill below the plan leaves the planned figure.
            parts[1] = std::max(parts[1], fill / std::max<std::uint32_t>(
                                                     running->devices.input->entry.sample_rate, 1));
        }
        double seconds = 0.0;
        for (double part : parts) {
            seconds += part;
        }
        seconds += running->device_latency_seconds;
        latency.valid = true;
        latency.latency_ms = static_cast<float>(seconds * 1000.0);
        latency.device_ms = static_cast<float>(running->device_latency_seconds * 1000.0);
        latency.sample_rate = static_cast<float>(running->devices.main.entry.sample_rate);
        latency.input_channels =
            running->devices.input ? running->devices.input->entry.channels : std::uint16_t{0};
    }
    // Without running streams this is a default LatencyInfo, which replaces the figures of streams
    // that have since closed.
    cell.set_latency(latency);
    cell.set_input_state(running != nullptr && running->devices.input.has_value(),
                         contains(lost, DeviceRole::Input));
    cell.set_main_state(running != nullptr, contains(lost, DeviceRole::Main));
}

// One pass over the streams: with a request it follows the new choice, without one it confirms or
// repairs what runs. The streams are taken out first and StreamsClosed is left behind, so a branch
// that keeps them has to move them back, and the others rely on open_audio_streams to store the
// new state. Each path publishes once.
void service_audio_host(HostState& state, Receiver<HostRequest>& requests,
                        std::optional<HostRequest> request) {
    HostStreams taken = std::exchange(state.streams, StreamsClosed{});
    if (request) {
        state.desired = recv_host_request(requests, std::move(*request));
        state.hold_main = false;
        std::optional<engine::Engine> engine;
        if (auto* running = std::get_if<StreamsRunning>(&taken)) {
            // A new request mostly changes an output: the microphone's stream runs on when it
            // feeds the new outputs exactly as before, so the voice is not cut while a new
            // capture stream starts.
            const DeviceSnapshot snapshot = DeviceSnapshot::take(*state.backend);
            const ResolvedDevices devices = resolve_devices(state.desired, snapshot, false);
            const auto* ready = std::get_if<DevicesReady>(&devices);
            // close_outputs gives back the engine together with the live input parts, where close
            // gives back the engine alone. One lost stream is enough to rule this way out, and so
            // is a device set without a usable main output.
            if (ready != nullptr && running->streams->lost_roles().empty() &&
                input_runs_on(running->devices, *ready)) {
                auto [kept_engine, input] = std::move(*running->streams).close_outputs();
                publish_open_result(
                    state, open_audio_streams(state, std::move(kept_engine), devices, OpenReport{},
                                              std::move(input)));
                return;
            }
            engine.emplace(std::move(*running->streams).close());
        } else if (auto* parked = std::get_if<StreamsParked>(&taken)) {
            engine.emplace(std::move(parked->engine));
        }
        // StreamsClosed holds no engine, so there is nothing to open streams with; the empty
        // report still refreshes the status.
        if (!engine) {
            publish_open_result(state, OpenReport{});
            return;
        }
        publish_open_result(state, reopen_audio_devices(state, std::move(*engine), OpenReport{}));
        return;
    }

    if (auto* running = std::get_if<StreamsRunning>(&taken)) {
        const std::vector<DeviceRole> lost = running->streams->lost_roles();
        const DeviceSnapshot snapshot = DeviceSnapshot::take(*state.backend);
        const ResolvedDevices devices = resolve_devices(state.desired, snapshot, state.hold_main);
        const auto* ready = std::get_if<DevicesReady>(&devices);
        // Nothing is lost and the same devices resolve again, so the streams go back untouched and
        // only the status is refreshed. `running` points into `taken` and must not be used after
        // the move.
        if (lost.empty() && ready != nullptr && *ready == running->devices) {
            OpenReport report;
            report.missing = ready->missing;
            state.streams = std::move(taken);
            publish_open_result(state, report);
            return;
        }
        // The lost roles were read before this, because closing uses the streams up. The notices
        // follow it, because only then does the host hold the engine again.
        engine::Engine engine = std::move(*running->streams).close();
        for (DeviceRole role : lost) {
            post_stream_lost(engine, role);
        }
        OpenReport report;
        report.lost = lost;
        const OpenResult reopened =
            open_audio_streams(state, std::move(engine), devices, std::move(report));
        if (!reopened) {
            // The report that names the lost streams went with the failure (a server that is
            // gone refuses the reopening too): the loss is still told.
            log_lost_streams(state.log, lost);
        }
        publish_open_result(state, reopened);
        return;
    }
    if (auto* parked = std::get_if<StreamsParked>(&taken)) {
        const DeviceSnapshot snapshot = DeviceSnapshot::take(*state.backend);
        const ResolvedDevices devices = resolve_devices(state.desired, snapshot, state.hold_main);
        // A loss already announced is parked again without a second notice. An engine parked for
        // another reason, such as a failed opening, has no `lost_main`: it goes through
        // open_audio_streams once, which posts the notice and parks it with the key, and takes
        // this short way from the next pass on.
        if (const auto* lost = std::get_if<MainLost>(&devices); lost && parked->lost_main) {
            OpenReport report;
            report.main_lost = lost->key;
            state.streams = std::move(taken);
            publish_open_result(state, report);
            return;
        }
        publish_open_result(
            state, open_audio_streams(state, std::move(parked->engine), devices, OpenReport{}));
        return;
    }
    publish_open_result(state, OpenReport{});
}

// Runs once, before any service pass, and needs `state.engine` to be filled. The reset follows the
// move because an optional whose content was moved out still counts as holding a value.
void open_first_request(HostState& state, Receiver<HostRequest>& requests, HostRequest first) {
    state.desired = recv_host_request(requests, std::move(first));
    state.hold_main = false;
    state.pending_restore.reset();
    engine::Engine engine = std::move(*state.engine);
    state.engine.reset();
    publish_open_result(state, reopen_audio_devices(state, std::move(engine), OpenReport{}));
}

// Opens nothing until the first request; if the channel closes before that, the loop is skipped.
// Afterwards waiting requests come first, then the closing of the channel, then failures and the
// interval. `start` owns the backend that `state` uses through a raw pointer; as a parameter it
// outlives the local `state`, so the streams go before the backend.
void audio_host_loop(AudioHostStart start) {
    HostState state{
        .desired = {},
        .layer = {},
        .backend = start.backend.get(),
        .streams = StreamsClosed{},
        .pending_restore = std::nullopt,
        .restore_done = false,
        .hold_main = false,
        .no_output = false,
        .engine = std::move(start.engine),
        .engine_handle = std::move(start.engine_handle),
        .status = std::move(start.status),
        .engine_rate = start.engine_rate,
        .log = std::move(start.log),
    };
    state.layer.wakeup = start.wakeup;
    Receiver<HostRequest>& requests = start.requests;

    auto first = requests.recv();
    if (first) {
        open_first_request(state, requests, std::move(*first));

        // One wait for both sources: the sender and every failing stream notify the same wakeup.
        auto deadline = std::chrono::steady_clock::now() + start.service_interval;
        for (;;) {
            auto request = requests.try_recv();
            if (request) {
                service_audio_host(state, requests, std::move(*request));
                continue;
            }
            if (request.error() == ChannelError::Closed) {
                break;
            }
            bool failed = false;
            // The queue is emptied before acting, so three failures in a row lead to one pass.
            // Other faults are taken out without starting one.
            while (auto event = state.layer.events.try_recv()) {
                failed = failed || event->fault == StreamFault::Failed;
            }
            if (failed || std::chrono::steady_clock::now() >= deadline) {
                service_audio_host(state, requests, std::nullopt);
                deadline = std::chrono::steady_clock::now() + start.service_interval;
                continue;
            }
            state.layer.wakeup->park_until(deadline);
        }
    }

    state.pending_restore.reset();
    // Closing the streams hands the engine back, which then ends here on the host thread; a parked
    // engine ends with `taken`.
    HostStreams taken = std::exchange(state.streams, StreamsClosed{});
    if (auto* running = std::get_if<StreamsRunning>(&taken)) {
        engine::Engine engine = std::move(*running->streams).close();
    }
}

// The channel closes before the wakeup, so that a loop roused from its wait already finds it
// closed and does not sleep on until its deadline. `thread_` is empty when spawn_audio_host could
// not start the thread, and then there is nothing to wait for.
AudioHost::~AudioHost() {
    requests_.reset();  // closes the channel: the thread closes the streams and ends
    wakeup_->unpark();
    if (!thread_) {
        return;
    }
    bool done = false;
    {
        // join has no time limit, so the wait is for the flag that the thread's exit guard sets.
        // Once it is set, join has only the tail of the thread's function to wait for.
        std::unique_lock lock(finished_->mutex);
        done = finished_->cv.wait_for(lock, stop_timeout_, [&] { return finished_->done; });
    }
    if (done) {
        (void)thread_->join();
        return;
    }
    // A driver that never returns must not hang the program's exit: the thread is left behind.
    write_log(log_, Level::Error, "the audio host did not stop in time");
    new JoinHandle<void>(std::move(*thread_));  // never joined, never destroyed
    thread_.reset();
}

// The request is queued before the wakeup, so the loop finds it when it wakes. Without a channel
// the request is dropped.
void AudioHost::send(HostRequest request) {
    if (requests_) {
        (void)requests_->send(std::move(request));
        wakeup_->unpark();
    }
}

// Starts the engine and the host thread, but no device opens before the first request. The sounds
// are loaded for 48000 Hz and the same rate goes into AudioHostStart as the engine's; the two
// figures have to stay equal, as publish_open_result falls back on the latter.
std::expected<std::unique_ptr<AudioHost>, ThreadStartError> spawn_audio_host(
    AudioHostOptions options) {
    engine::EngineConfig config;
    config.registry = options.registry;
    auto created = engine::start_engine(config);
    if (!created) {
        return std::unexpected(std::move(created.error()));
    }
    auto handle = std::make_shared<engine::EngineHandle>(std::move(created->handle));
    install_sound(*handle, 48000, {0, 1}, options.log);
    auto [sender, receiver] = make_channel<HostRequest>();
    auto status = std::make_shared<AudioStatusCell>();

    std::unique_ptr<AudioHost> host(new AudioHost());
    host->handle_ = handle;
    host->status_ = status;
    host->finished_ = std::make_shared<AudioHostFinished>();
    host->stop_timeout_ = options.stop_timeout;
    host->log_ = options.log;
    host->wakeup_ = std::make_shared<Parker>();

    auto body = [start = AudioHostStart{std::move(created->engine), std::move(receiver),
                                        options.service_interval, handle, status, 48000, nullptr,
                                        options.log, host->wakeup_},
                 factory = std::move(options.backend_factory),
                 finished = host->finished_]() mutable {
        // Declared before the first return, so its destructor signals on both ways out, after
        // audio_host_loop has ended. It shares ownership of the flag because the AudioHost may be
        // gone by then, if its destructor gave up waiting.
        struct SignalOnExit {
            std::shared_ptr<AudioHostFinished> finished;
            ~SignalOnExit() { finished->signal(); }
        } signal{finished};
        // The backend is made on the host thread. A factory that returns null is not followed by a
        // try with RtAudio; it leads to the branch without a backend.
        if (factory) {
            start.backend = factory();
        } else if (auto rtaudio = RtAudioBackend::create()) {
            start.backend = std::move(*rtaudio);
        }
        if (!start.backend) {
            write_log(start.log, Level::Error, "no audio back end is available");
            // Wait for the channel to close so the engine still ends on this thread.
            while (start.requests.recv()) {
            }
            return;
        }
        audio_host_loop(std::move(start));
    };
    auto thread = spawn_thread("quillmarsh-audio-host", std::move(body));
    if (!thread) {
        // `host` is destroyed here without a thread or a channel, a state its destructor and
        // `send` allow for.
        return std::unexpected(std::move(thread.error()));
    }
    host->thread_.emplace(std::move(*thread));
    host->requests_.emplace(std::move(sender));
    return host;
}

}  // namespace qm::audio
