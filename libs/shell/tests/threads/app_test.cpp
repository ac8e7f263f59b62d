// The GUI program's update step, view and subscriptions with stand-in ports: directly for the
// state changes, through the toolkit's AppSimulator where tasks must run.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include <quillmarsh/platform/settings_store.hpp>
#include <quillmarsh/screens/main_window/app_view.hpp>
#include <quillmarsh/shell/app.hpp>
#include <quillmarsh/shell/command_runner.hpp>
#include <quillmarsh/shell/shutdown.hpp>
#include <quillmarsh/shell/startup_load.hpp>
#include <quillmarsh/testing/temp_dir.hpp>
#include <quillmarsh/ui-testing/simulator.hpp>

#include "stand_in_ports.hpp"

namespace qm::shell {
namespace {

using namespace std::chrono_literals;
using ui::testing::by_id;
using ui::testing::by_text;

namespace msg = core::msg;

// Both outcomes carry the same default data; only the flag tells a failed load from a good one.
Message loaded(bool ok = true) {
    return Message{
        message::SettingsLoaded{.data = std::make_shared<core::StartupData>(), .loaded = ok}};
}

std::vector<std::string> identities(const App& app) {
    std::vector<std::string> out;
    // Held in a local so that it outlives the loop over its entries.
    const ui::Subscription wanted = app.subscription();
    for (const auto& entry : wanted.entries()) {
        out.push_back(entry.identity);
    }
    return out;
}

// Counts the messages of one core type among everything the loop received; messages of the shell
// itself are passed over.
template <class M>
int count_core(const std::vector<Message>& received) {
    int n = 0;
    for (const Message& m : received) {
        // The box may be empty, so it is tested before it is dereferenced.
        if (const auto* core = std::get_if<message::Core>(&m);
            core != nullptr && core->boxed && std::holds_alternative<M>(*core->boxed)) {
            ++n;
        }
    }
    return n;
}

// `app` is declared after the ports and so destroyed before them, which means the runtime stops
// only once the app is gone. Every test gets a new pair.
class AppTest : public ::testing::Test {
  protected:
    testing::StandIns stand_ins;
    App app{stand_ins.ports};
};

TEST_F(AppTest, ToastsKeepTheThreeNewestAndDismissTakesTheFront) {
    for (const char* text : {"one", "two", "three", "four"}) {
        app.update(Message{message::ShowToast{.text = text}});
    }
    // The front is the oldest toast: the fourth pushes "one" out, and the dismissal below takes
    // "two".
    EXPECT_EQ(app.shell.toasts, (std::deque<std::string>{"two", "three", "four"}));
    app.update(Message{message::DismissToast{}});
    EXPECT_EQ(app.shell.toasts, (std::deque<std::string>{"three", "four"}));
    app.update(Message{message::DismissToast{}});
    app.update(Message{message::DismissToast{}});
    app.update(Message{message::DismissToast{}});  // empty: nothing happens
    EXPECT_TRUE(app.shell.toasts.empty());
}

TEST_F(AppTest, RealtimeItemsOfAnEarlierGenerationChangeNothing) {
    run_command(core::cmd::ConnectRealtime{.channel_id = "c", .id_token = SecretString("t1")},
                app.ports, app.shell);
    // The same channel and token still count as a new connection, so the generation goes from 1 to
    // 2.
    run_command(core::cmd::ConnectRealtime{.channel_id = "c", .id_token = SecretString("t1")},
                app.ports, app.shell);
    ASSERT_EQ(app.shell.realtime->generation, 2u);
    EXPECT_EQ(app.shell.realtime_status, RealtimeLinkStatus::Connecting);

    // The item of the replaced link arrives late. Without the generation check it would show the
    // new link as connected while it is still connecting.
    app.update(Message{message::Realtime{.item = realtime_item::Connected{}, .generation = 1}});
    EXPECT_EQ(app.shell.realtime_status, RealtimeLinkStatus::Connecting);
    app.update(Message{message::Realtime{.item = realtime_item::Connected{}, .generation = 2}});
    EXPECT_EQ(app.shell.realtime_status, RealtimeLinkStatus::Connected);

    run_command(core::cmd::DisconnectRealtime{}, app.ports, app.shell);
    EXPECT_EQ(app.shell.realtime, nullptr);
    EXPECT_EQ(app.shell.realtime_status, RealtimeLinkStatus::Closed);
    // Generation 2 was the latest, but after the disconnect there is no link left for it to match,
    // so a late item cannot reopen the status.
    app.update(Message{message::Realtime{.item = realtime_item::Connecting{}, .generation = 2}});
    EXPECT_EQ(app.shell.realtime_status, RealtimeLinkStatus::Closed);
}

// The wanted set is worked out anew from the state on each call. What the loop starts or stops
// therefore depends on the identities alone, and these must not vary while the state stays the
// same.
TEST_F(AppTest, SubscriptionsFollowTheStateAlone) {
    const std::vector<std::string> always = identities(app);
    EXPECT_EQ(always, identities(app)) << "asking twice changes nothing";

    app.shell.window_shown = true;
    app.shell.chat_editor_touched = true;
    run_command(core::cmd::ConnectRealtime{.channel_id = "chan", .id_token = SecretString("t")},
                app.ports, app.shell);
    const std::vector<std::string> busy = identities(app);
    // The shown window, the touched chat editor and the realtime link together add three entries
    // to those that are there from the start.
    EXPECT_EQ(busy.size(), always.size() + 3);

    // A reconnect with the same arguments is a new stream; the timers keep their identity.
    run_command(core::cmd::ConnectRealtime{.channel_id = "chan", .id_token = SecretString("t")},
                app.ports, app.shell);
    const std::vector<std::string> reconnected = identities(app);
    ASSERT_EQ(reconnected.size(), busy.size());
    // The realtime link is the last entry, and only its identity may differ. If the others changed
    // too, a reconnect would restart the timers.
    EXPECT_NE(reconnected.back(), busy.back());
    EXPECT_EQ(std::vector(reconnected.begin(), reconnected.end() - 1),
              std::vector(busy.begin(), busy.end() - 1));

    // Undoing all three changes must lead back to exactly the first list, with no entry left
    // behind.
    app.shell.window_shown = false;
    app.shell.chat_editor_touched = false;
    run_command(core::cmd::DisconnectRealtime{}, app.ports, app.shell);
    EXPECT_EQ(identities(app), always);
}

TEST_F(AppTest, EngineTickHandsTheReportsToTheCoreAndRaisesTheWindowOnlyWhenItIsKnown) {
    // One tick has several jobs: it copies latency and statistics into the shell, passes the
    // reports to the core and polls for a second launch. Everything is scripted first so that a
    // single update shows them all.
    stand_ins.engine->latency = {.valid = true, .latency_ms = 21.0f, .sample_rate = 48000.0f};
    stand_ins.engine->stats.main_xruns = 3;
    stand_ins.engine->reports.push_back(
        domain::DeviceEvent{domain::device_event::InputStreamChanged{.running = true}});
    stand_ins.instance->pending = true;

    // Counts the window actions a task would carry out, without carrying them out.
    auto window_actions = [](ui::Task task) {
        int n = 0;
        for (auto& step : task.steps()) {
            n += std::holds_alternative<ui::Task::WindowAction>(step.action) ? 1 : 0;
        }
        return n;
    };
    // No window yet: the second launch's signal is taken but nothing is raised.
    EXPECT_EQ(window_actions(app.update(Message{message::EngineTick{}})), 0);
    EXPECT_TRUE(app.shell.latency.valid);
    EXPECT_EQ(app.shell.debug_stats.main_xruns, 3u);
    EXPECT_TRUE(app.core.input_active) << "the report reached the core";

    app.update(Message{message::MainWindowOpened{}});
    // Has to be set again, since the tick without a window already consumed the first signal. The
    // last tick finds it cleared and raises nothing.
    stand_ins.instance->pending = true;
    EXPECT_EQ(window_actions(app.update(Message{message::EngineTick{}})), 1);
    EXPECT_EQ(window_actions(app.update(Message{message::EngineTick{}})), 0);
}

// The engine's reports reach the core in the order the audio side made them, before the tick.
TEST_F(AppTest, EngineReportsReachTheCoreInTheOrderTheyWereMade) {
    using domain::device_event::InputStreamChanged;
    // Each pass pushes the opposite state first and then `last`. For `last` = false the core sees
    // true, then false, and must end at false; running both values rules out a result that is
    // right only because of the starting state.
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last);
        {
            // `reports` is shared with `poll_events`. The inner scope lets go of the lock before
            // the tick, which takes the same mutex and would otherwise deadlock.
            std::lock_guard lock(stand_ins.engine->mutex);
            stand_ins.engine->reports.push_back(
                domain::DeviceEvent{InputStreamChanged{.running = !last}});
            stand_ins.engine->reports.push_back(
                domain::DeviceEvent{InputStreamChanged{.running = last}});
        }
        app.update(Message{message::EngineTick{}});
        EXPECT_EQ(app.core.input_active, last);
    }
}

TEST_F(AppTest, SettingsAreNotSavedAfterAFailedLoad) {
    app.update(loaded(false));
    app.update(
        core_message(msg::SettingChanged{.change = core::setting_change::ReduceMotion{true}}));
    // Waits for the queued writes, so that a save queued by mistake would have been counted by the
    // check that follows.
    stand_ins.ports.writers->drain();
    EXPECT_EQ(stand_ins.settings->saves.load(), 0);
}

TEST_F(AppTest, SettingsAreSavedAfterASuccessfulLoad) {
    // Same steps as after the failed load, with only the flag turned, so the flag is what decides
    // whether the change is saved.
    app.update(loaded(true));
    ui::Task save = app.update(
        core_message(msg::SettingChanged{.change = core::setting_change::ReduceMotion{true}}));
    EXPECT_FALSE(save.is_none());
    // The save runs on a writer in the background; without the drain the count could still be 0
    // here.
    stand_ins.ports.writers->drain();
    EXPECT_EQ(stand_ins.settings->saves.load(), 1);
}

// Reads the toasts from the messages the loop received and not from `shell.toasts`, which keeps
// only the newest three and could not show six.
std::vector<std::string> toasts_received(const std::vector<Message>& received) {
    std::vector<std::string> texts;
    for (const Message& m : received) {
        if (const auto* toast = std::get_if<message::ShowToast>(&m)) {
            texts.push_back(toast->text);
        }
    }
    return texts;
}

// Settings that are there but cannot be read (here a read that fails with an i/o error) start
// the program with the defaults; a change then is not saved over them, and the streamer is told.
TEST_F(AppTest, SettingsThatCouldNotBeReadAreNotSavedOver) {
    namespace fs = std::filesystem;
    const fs::path file = stand_ins.dir.path() / "settings.toml";
    // Opening this file works but reading from its start fails, also for root, so the store meets
    // settings that exist yet cannot be read. The link itself shows later whether anything was
    // written in its place.
    fs::create_symlink("/proc/self/mem", file);
    app.ports.settings = std::make_shared<platform::FileSettingsStore>(file);

    // Run without a window: drawing the views would start Qt's own painting threads, which
    // ThreadSanitizer cannot follow.
    StartupLoad load = load_startup_state(app.ports);
    // The flag sets this case apart from a program started for the first time, where missing
    // settings may be written.
    EXPECT_FALSE(load.settings_read);
    app.update(Message{
        message::SettingsLoaded{.data = std::make_shared<core::StartupData>(std::move(load.data)),
                                .loaded = load.settings_read}});
    EXPECT_FALSE(app.shell.settings_load_succeeded);
    EXPECT_EQ(app.core.settings, domain::Settings{});

    // The change takes effect in memory although it will not be saved, so the streamer can go on
    // with it for this run.
    ui::Task save = app.update(
        core_message(msg::SettingChanged{.change = core::setting_change::ReduceMotion{true}}));
    EXPECT_TRUE(app.core.settings.reduce_motion);
    // No loop runs here, so the test plays its part: it takes the messages out of the task and
    // feeds them back to `update`, which is how the toast reaches the shell.
    for (ui::Task::Step& step : save.steps()) {
        if (auto* m = std::get_if<ui::Message>(&step.action)) {
            app.update(std::any_cast<Message>(std::move(*m)));
        }
    }
    EXPECT_EQ(app.shell.toasts, std::deque<std::string>{"Could not save the settings"});
    // Any write still under way has to end before the file is looked at.
    ASSERT_TRUE(app.ports.writers->drain());
    // A store that saves by replacing the file would have left a regular file where the link was.
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), "/proc/self/mem");
}

// Every save command goes to its store through its writer; a failed write becomes its kind's
// toast. The file stores lie under a plain file (a folder that cannot be written, also as root).
TEST_F(AppTest, FailedBackgroundWritesShowTheirKindsToast) {
    namespace fs = std::filesystem;
    // A path below a regular file cannot be opened or created whatever the permissions are, so all
    // four file stores fail in the same way.
    const fs::path blocked = stand_ins.dir.path() / "a-file";
    std::ofstream(blocked) << "x";
    app.ports.settings = std::make_shared<platform::FileSettingsStore>(blocked / "settings.toml");
    app.ports.query_cache = std::make_shared<platform::QueryCacheFile>(blocked / "q.json");
    app.ports.app_config_cache = std::make_shared<platform::AppConfigCacheFile>(blocked / "a.json");
    app.ports.profile_cache = std::make_shared<platform::ProfileCacheFile>(blocked / "p.json");
    // Storing a login sets entries and clearing it deletes them, so failing one operation of each
    // kind gives both keychain commands a failure of their own.
    stand_ins.keychain->fail_on(platform::FakeCredentialStore::Op::Set, "twitch.access_token",
                                platform::CredentialStoreFailure::NoStorageAccess);
    stand_ins.keychain->fail_on(platform::FakeCredentialStore::Op::Delete, "meta",
                                platform::CredentialStoreFailure::PlatformFailure);
    // The start-up load succeeded; the view is not needed (it stays the empty element).
    app.shell.settings_load_succeeded = true;

    // `run_command` returns a task that brings the outcome back later. The tasks are gathered and
    // given to the loop as one batch, since no toast message arrives until a loop runs them.
    std::vector<ui::Task> writes;
    writes.push_back(run_command(core::cmd::SaveSettings{.settings = {}}, app.ports, app.shell));
    writes.push_back(run_command(core::cmd::SaveQueryCache{}, app.ports, app.shell));
    writes.push_back(run_command(core::cmd::SaveAppConfigCache{}, app.ports, app.shell));
    writes.push_back(run_command(core::cmd::SaveProfileCache{}, app.ports, app.shell));
    writes.push_back(
        run_command(core::cmd::StoreLogin{.session = {.subject = "s",
                                                      .access_token = SecretString("a"),
                                                      .refresh_token = SecretString("r"),
                                                      .id_token = SecretString("i"),
                                                      .expires_at = 1}},
                    app.ports, app.shell));
    writes.push_back(run_command(core::cmd::ClearStoredLogin{}, app.ports, app.shell));
    ui::testing::AppSimulator sim(app, {}, ui::Task::batch(std::move(writes)));
    // Six commands, six failures: four files and two keychain operations.
    ASSERT_TRUE(sim.wait_until([&] { return toasts_received(sim.received()).size() == 6; }));
    std::vector<std::string> texts = toasts_received(sim.received());
    // The writes finish in no fixed order, so the texts are sorted before they are compared with a
    // sorted list.
    std::ranges::sort(texts);
    EXPECT_EQ(
        texts,
        (std::vector<std::string>{
            "Could not remove the login from the keychain", "Could not save the app config cache",
            "Could not save the login in the keychain", "Could not save the offline cache",
            "Could not save the profile cache", "Could not save the settings"}));
}

// The program's last moments: a save queued just before the window closed, and the deferred save
// of a voice profile measured moments ago, both reach the file although the first write is slow.
TEST_F(AppTest, ASettingsSaveRacingTheShutdownIsNotLost) {
    namespace fs = std::filesystem;
    const fs::path file = stand_ins.dir.path() / "settings.toml";
    platform::SettingsStoreOptions slow;
    // Sleeps 20 ms after every step of a write, so the first save is likely still going when the
    // shutdown below begins and a second one has to wait behind it.
    slow.write_hooks.after_step = [](platform::AtomicWriteStep, const fs::path&) {
        std::this_thread::sleep_for(20ms);
    };
    app.ports.settings = std::make_shared<platform::FileSettingsStore>(file, slow);
    app.update(loaded(true));

    // The returned task is dropped and no loop runs it: the write must happen through the writer
    // alone.
    app.update(
        core_message(msg::SettingChanged{.change = core::setting_change::ReduceMotion{true}}));
    // What a measured voice profile leaves: the change, and a save deferred to a later tick.
    app.core.settings.voice_profiles["alice"] = domain::VoiceProfile{.median_f0_hz = 210.0f};
    // Due at 1'000 + 60'000 = 61'000 ms on a clock that stands still, so no tick would ever reach
    // it. Only the shutdown itself can carry out this save.
    app.core.settings_save_at = stand_ins.clock->mono_ms.load() + 60'000;

    // True means that everything was written within the time allowed; the 30 seconds are an upper
    // bound, not a wait.
    EXPECT_TRUE(finish_gui_run(app, std::chrono::seconds(30)));
    // A second store reads the file from disk, so the checks see what was written and not what the
    // app holds in memory.
    const auto saved = platform::FileSettingsStore(file).load();
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->reduce_motion);
    ASSERT_TRUE(saved->voice_profiles.contains("alice"));
    EXPECT_EQ(saved->voice_profiles.at("alice").median_f0_hz, 210.0f);
}

TEST_F(AppTest, TheViewIsEmptyUntilTheSettingsArrive) {
    ui::testing::AppSimulator sim(app);
    EXPECT_FALSE(sim.exists(by_text("Welcome to QuillMarsh!")));
    EXPECT_FALSE(sim.exists(by_id("a11y:Page")));
    // The same message the start-up task sends; it takes the app from the empty element to the
    // real window.
    sim.loop().queue(ui::Message(loaded()));
    sim.settle();
    // Signed out: the window's page lies under the sign-in dialog.
    EXPECT_TRUE(sim.exists(by_text("Welcome to QuillMarsh!")));
    EXPECT_TRUE(sim.exists(by_id("a11y:Page")));
}

TEST_F(AppTest, TheWindowShowsToastsAndTheDebugOverlayAndItsMessagesReachTheShell) {
    ui::testing::AppSimulator sim(app);
    sim.loop().queue(ui::Message(loaded()));
    sim.settle();
    EXPECT_FALSE(sim.exists(by_text("Audio debug")));
    // Control+Shift+D goes in as a key press, so the test covers the way from the window's
    // shortcut to the shell's flag as well as the drawing.
    sim.press(ui::Key{std::string("d")}, {.shift = true, .control = true});
    sim.settle();
    EXPECT_TRUE(app.shell.debug_overlay);
    EXPECT_TRUE(sim.exists(by_text("Audio debug")));

    sim.loop().queue(ui::Message(Message{message::ShowToast{.text = "Could not open the link"}}));
    sim.settle();
    EXPECT_TRUE(sim.exists(by_text("Could not open the link")));

    // The sign-in dialog cannot be dismissed; its button reaches the core.
    sim.press(ui::Key{ui::NamedKey::Escape});
    sim.settle();
    EXPECT_TRUE(sim.exists(by_text("Welcome to QuillMarsh!")));
    ASSERT_TRUE(sim.click(by_id("a11y:Continue with Twitch")));
    sim.settle();
    // The simulator keeps the messages it received, which proves that the click produced exactly
    // one start of the login.
    EXPECT_EQ(count_core<msg::StartLogin>(sim.received()), 1);
}

// A meter tick or frame that leaves what the window shows of the microphone as it was (silence,
// noise below the meter's floor, a level within the segment the meter lights) keeps the view;
// one that moves the meter by a segment, starts or stops its frames, or puts out the signal dot
// does not, and the loop then builds a new view.
TEST_F(AppTest, MeterTicksAndFramesKeepTheViewUnlessTheShownMicrophoneMoves) {
    // Silence has no finite level: the logarithm of a zero amplitude is minus infinity, so the
    // meter must cope with that value.
    constexpr float silence = -std::numeric_limits<float>::infinity();
    ui::testing::AppSimulator sim(app);
    sim.loop().queue(ui::Message(loaded()));
    sim.settle();
    // Calls `update` directly. An unchanged result is the sign by which the loop keeps the view it
    // has.
    auto tick = [&](float level_db) {
        stand_ins.engine->level = level_db;
        return app.update(Message{message::MeterTick{}}).is_unchanged();
    };
    EXPECT_TRUE(tick(silence));
    EXPECT_TRUE(tick(-75.0f)) << "below the meter's floor";
    EXPECT_FALSE(tick(-30.0f)) << "the meter starts to move";
    EXPECT_TRUE(app.core.mic_signal_recent);
    EXPECT_TRUE(tick(-30.0f)) << "a steady level";
    EXPECT_TRUE(tick(-30.5f)) << "a new target, but nothing drawn moved yet";

    // The frames move the meter: only those that light another segment, and the last one,
    // after which no more frames are needed, are new views.
    ui::Instant at = sim.now();
    int kept = 0;
    int shown = 0;
    // At 16 ms a frame, 600 frames are 9.6 seconds, a bound that keeps the test from hanging if
    // the meter never settles. The assertion after the loop then reports it.
    for (int i = 0; i < 600 && app.shell.motion.is_animating(); ++i) {
        at += 16ms;
        const bool unchanged =
            app.update(Message{message::AnimationFrame{.at = at}}).is_unchanged();
        (unchanged ? kept : shown) += 1;
        if (!app.shell.motion.is_animating()) {
            EXPECT_FALSE(unchanged) << "the frames stop";
        }
    }
    ASSERT_FALSE(app.shell.motion.is_animating());
    // More than one frame must light a segment, since the meter climbs in steps, and at least one
    // must move it within a segment and so keep the view.
    EXPECT_GT(shown, 1);
    EXPECT_GT(kept, 0);
    // Where the meter comes to rest for -30.5 dB, the last level ticked in.
    EXPECT_EQ(screens::mic_meter_face(app.shell.motion),
              (screens::MicMeterFace{.narrow_lit = 5, .wide_lit = 8}));

    // Moves only the monotonic time. With a second gone since the last loud tick and a quiet level
    // now, the signal no longer counts as recent.
    stand_ins.clock->mono_ms += 1'000;
    EXPECT_FALSE(tick(-75.0f)) << "the meter falls and the signal dot goes out";
    EXPECT_FALSE(app.core.mic_signal_recent);

    // Through the loop: silent ticks build no view; a live level does, and the frames that
    // follow light the meter's segments.
    stand_ins.engine->level = silence;
    sim.loop().queue(ui::Message(Message{message::MeterTick{}}));
    sim.settle();
    // Lets the falling meter finish first; its frames would otherwise build views during the count
    // that follows.
    sim.advance(2s);
    ASSERT_FALSE(app.shell.motion.is_animating()) << "the meter fell to its floor";
    // The baseline: the three silent ticks must add nothing to it, and the loud one exactly 1.
    const std::uint64_t views = sim.loop().stats().views;
    for (int i = 0; i < 3; ++i) {
        sim.loop().queue(ui::Message(Message{message::MeterTick{}}));
        sim.settle();
    }
    EXPECT_EQ(sim.loop().stats().views, views);
    stand_ins.engine->level = -20.0f;
    sim.loop().queue(ui::Message(Message{message::MeterTick{}}));
    sim.settle();
    EXPECT_EQ(sim.loop().stats().views, views + 1);
    const int frames = sim.advance(2s);
    EXPECT_FALSE(app.shell.motion.is_animating());
    EXPECT_GT(sim.loop().stats().views, views + 2);
    // Beyond the tick's own view, at least two frames must build one, but not all of them. With
    // 100 frames, for example, a count of `views` + 101 would mean that each frame was drawn.
    EXPECT_LT(sim.loop().stats().views, views + 1 + static_cast<std::uint64_t>(frames));
    EXPECT_EQ(screens::mic_meter_face(app.shell.motion),
              (screens::MicMeterFace{.narrow_lit = 7, .wide_lit = 11}));
}

TEST_F(AppTest, AStartUpLoadThatThrowsStartsTheCoreWithDefaults) {
    stand_ins.settings->throw_on_load = true;
    // The exception must be turned into a `SettingsLoaded` message marked as failed. If it were
    // lost, the app would keep its empty view and the wait below would run out.
    ui::testing::AppSimulator sim(app, {}, load_settings_task(stand_ins.ports));
    ASSERT_TRUE(sim.wait_until([&] { return app.shell.settings_loaded; }));
    EXPECT_FALSE(app.shell.settings_load_succeeded);
    EXPECT_EQ(app.core.settings, domain::Settings{});
    EXPECT_FALSE(app.core.signed_in());
    EXPECT_TRUE(sim.exists(by_text("Welcome to QuillMarsh!")));
}

TEST_F(AppTest, TwoDelaysInARowYieldOneSessionTick) {
    ui::Task first = run_command(core::cmd::After{.delay_ms = 30}, app.ports, app.shell);
    // Starting the second delay aborts the first, before either task has been given to a loop.
    ui::Task second = run_command(core::cmd::After{.delay_ms = 30}, app.ports, app.shell);
    // Both tasks are handed over, the aborted one too, so a single tick shows that the abort holds
    // even for a task that had not started.
    ui::testing::AppSimulator sim(app, {}, ui::Task::batch({std::move(first), std::move(second)}));
    ASSERT_TRUE(sim.wait_until([&] { return count_core<msg::SessionTick>(sim.received()) > 0; }));
    // Long enough for the first delay's tick, had it not been aborted, to arrive as well.
    std::this_thread::sleep_for(300ms);
    sim.settle();
    EXPECT_EQ(count_core<msg::SessionTick>(sim.received()), 1);
}

// Lists the attempt numbers in order of arrival, so a test can tell which sign-in answered and not
// just how many did.
std::vector<std::uint64_t> finished_attempts(const std::vector<Message>& received) {
    std::vector<std::uint64_t> attempts;
    for (const Message& m : received) {
        if (const auto* c = std::get_if<message::Core>(&m)) {
            // `get_if` accepts a null pointer and returns null for it, so an empty box is passed
            // over here as well.
            if (const auto* f = std::get_if<msg::LoginFinished>(c->boxed.get())) {
                attempts.push_back(f->attempt);
            }
        }
    }
    return attempts;
}

TEST_F(AppTest, TwoSignInsInARowLeaveOnlyTheSecondToAnswer) {
    ui::Task first = run_command(core::cmd::StartLogin{.attempt = 1}, app.ports, app.shell);
    ui::Task second = run_command(core::cmd::StartLogin{.attempt = 2}, app.ports, app.shell);
    // An abort naming the first attempt leaves the second alone.
    run_command(core::cmd::AbortLogin{.attempt = 1}, app.ports, app.shell);
    // The handle belongs to attempt 2; the abort compares the numbers and leaves it in place.
    EXPECT_TRUE(app.shell.login_task.has_value());

    ui::testing::AppSimulator sim(app, {}, ui::Task::batch({std::move(first), std::move(second)}));
    ASSERT_TRUE(sim.wait_until([&] { return stand_ins.sign_in->started > 0; }));
    // Ends the waiting sign-in with a failure, which is still an answer and arrives as
    // `LoginFinished` under its attempt number.
    stand_ins.sign_in->answer = true;
    ASSERT_TRUE(sim.wait_until([&] { return !finished_attempts(sim.received()).empty(); }));
    // Gives a wrongly surviving first attempt time to answer too; the sign-in polls every 10 ms,
    // so 200 ms is ample.
    std::this_thread::sleep_for(200ms);
    sim.settle();
    // Only one body ever ran: the first attempt was aborted before the loop started its task.
    EXPECT_EQ(stand_ins.sign_in->started.load(), 1);
    EXPECT_EQ(finished_attempts(sim.received()), std::vector<std::uint64_t>{2});
}

TEST_F(AppTest, CancellingTheSignInStopsItsRunningTask) {
    ui::testing::AppSimulator sim(app);
    // Goes through the core and not through `run_command`, because the core hands out the attempt
    // numbers checked below.
    sim.loop().queue(ui::Message(core_message(msg::StartLogin{})));
    sim.settle();
    ASSERT_TRUE(sim.wait_until([&] { return stand_ins.sign_in->started == 1; }));
    sim.loop().queue(ui::Message(core_message(msg::CancelLogin{})));
    sim.settle();
    // `answer` stays false throughout, so `ended` can rise only because the coroutine was
    // cancelled.
    ASSERT_TRUE(sim.wait_until([&] { return stand_ins.sign_in->ended == 1; }));
    EXPECT_FALSE(app.shell.login_task.has_value());

    sim.loop().queue(ui::Message(core_message(msg::StartLogin{})));
    sim.settle();
    ASSERT_TRUE(sim.wait_until([&] { return stand_ins.sign_in->started == 2; }));
    // A cancelled attempt's number is not used again, so an answer that came in late could not
    // pass for the new attempt's.
    EXPECT_EQ(app.shell.login_attempt, 2u);
    EXPECT_TRUE(finished_attempts(sim.received()).empty()) << "an aborted sign-in says nothing";
}

TEST_F(AppTest, ARefusedRealtimeTokenEndsTheLinkAsTokenRejected) {
    ui::testing::AppSimulator sim(app);
    // Called outside the loop, so this only changes the shell's state; no connection is made yet.
    run_command(core::cmd::ConnectRealtime{.channel_id = "c", .id_token = SecretString("t")},
                app.ports, app.shell);
    // The subscriptions are compared after the next batch: the link starts then.
    sim.loop().queue(ui::Message(Message{message::Ignore{}}));
    sim.settle();
    // Gathers every close the link reports, so a second close or one of another kind would show up
    // in the comparison.
    auto closed_kinds = [&] {
        std::vector<core::RealtimeCloseKind> kinds;
        for (const Message& m : sim.received()) {
            if (const auto* r = std::get_if<message::Realtime>(&m)) {
                if (const auto* closed = std::get_if<realtime_item::Closed>(&r->item)) {
                    kinds.push_back(closed->kind);
                }
            }
        }
        return kinds;
    };
    ASSERT_TRUE(sim.wait_until([&] { return !closed_kinds().empty(); }));
    // The realtime port refuses with status 401 by default, and the shell must report that as a
    // rejected token and not as a lost connection.
    EXPECT_EQ(closed_kinds(), std::vector{core::RealtimeCloseKind::TokenRejected});
    EXPECT_EQ(app.shell.realtime_status, RealtimeLinkStatus::Closed);
    EXPECT_EQ(stand_ins.realtime->connects.load(), 1) << "the shell does not retry by itself";
}

TEST_F(AppTest, LinksThatAreNoUrlsShowOneToastEach) {
    run_command(core::cmd::OpenUrl{.url = "https://quillmarsh.com/help"}, app.ports, app.shell);
    EXPECT_TRUE(app.shell.toasts.empty());
    // Four bad links are one more than the shell keeps toasts for, so the size below also shows
    // that the limit holds on this path.
    for (int i = 0; i < 4; ++i) {
        run_command(core::cmd::OpenUrl{.url = "not a url"}, app.ports, app.shell);
    }
    EXPECT_EQ(app.shell.toasts.size(), TOAST_LIMIT);
    // The bad links are turned away before the opener, which saw the valid one alone.
    EXPECT_EQ(stand_ins.links->opened, std::vector<std::string>{"https://quillmarsh.com/help"});
}

TEST_F(AppTest, StoreLoginFillsTheTokenCellBeforeTheKeychainWrite) {
    auto session = core::SignedInSession{.subject = "s",
                                         .access_token = SecretString("a"),
                                         .refresh_token = SecretString("r"),
                                         .id_token = SecretString("id"),
                                         .expires_at = 1};
    // The returned task is dropped and no loop runs, so the token must already be in the cell when
    // `run_command` returns. API requests take their token from this cell and need not wait for
    // the keychain.
    run_command(core::cmd::StoreLogin{.session = std::move(session)}, app.ports, app.shell);
    ASSERT_TRUE(app.ports.id_token->current().has_value());
    EXPECT_EQ(app.ports.id_token->current()->expose(), "id");
    // Clearing works the same way round: the cell is empty at once, whatever becomes of the stored
    // login.
    run_command(core::cmd::ClearStoredLogin{}, app.ports, app.shell);
    EXPECT_FALSE(app.ports.id_token->current().has_value());
}

TEST_F(AppTest, AudioCommandsReachTheEngineAtOnce) {
    run_command(core::cmd::Audio{.command = domain::audio_cmd::SetMuted{.muted = true}}, app.ports,
                app.shell);
    // `sent` is read under the engine's mutex. Nothing waits or runs a loop before this, so the
    // command must have been sent within the call itself.
    std::lock_guard lock(stand_ins.engine->mutex);
    ASSERT_EQ(stand_ins.engine->sent.size(), 1u);
}

}  // namespace
}  // namespace qm::shell
