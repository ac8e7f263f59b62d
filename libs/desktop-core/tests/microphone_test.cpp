/*
 * Sends microphone levels, mute switches and device events to a scripted core and checks the
 * meter, the signal mark and the no-signal alarm. Time moves only when a test moves it, which lets
 * the limits be tested to the millisecond. A level updates the meter at once, while the alarm
 * needs silence that lasts, from a running and unmuted microphone. Stopping, losing or muting the
 * microphone clears that count.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core_script.hpp"

namespace qm::core::testing {
namespace {

// The decibel value of exact silence: an amplitude of zero has no finite level.
constexpr float minus_infinity = -std::numeric_limits<float>::infinity();
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

TEST(MicLevel, RoundsHalvesUpAndMarksSignal) {
    struct Case {
        float level_db;
        std::optional<std::int32_t> rounded;
        bool signal;
    };
    // Halves go up, not away from zero: -49.5 becomes -49 and -0.5 becomes 0, where std::round
    // would give -50 and -1. The signal mark starts between -49.6 and -49.5. Huge levels stop at
    // the limits of int32, since converting them directly would be undefined, and levels that are
    // not finite have no rounded value.
    const Case cases[] = {
        {-49.4f, -49, true},
        {-49.5f, -49, true},
        {-49.6f, -50, false},
        {-0.5f, 0, true},
        {2.5f, 3, true},
        {-80.0f, -80, false},
        {1e30f, std::numeric_limits<std::int32_t>::max(), true},
        {-1e30f, std::numeric_limits<std::int32_t>::min(), false},
        {minus_infinity, std::nullopt, false},
        {nan_f, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // A fresh script per case, because a signal from an earlier level would still count as
        // recent.
        Script script;
        EXPECT_TRUE(same_commands(script.send(msg::MicLevel{c.level_db}), {}));
        EXPECT_EQ(script.state.mic_level_rounded_db, c.rounded) << c.level_db;
        EXPECT_EQ(script.state.mic_meter_db, c.rounded) << c.level_db;
        EXPECT_EQ(script.state.mic_signal_at.has_value(), c.signal) << c.level_db;
        EXPECT_EQ(script.state.mic_signal_recent, c.signal) << c.level_db;
    }

    Script script;
    script.send(msg::MicLevel{nan_f});
    // NaN is stored as minus infinity, so later comparisons work on an ordered value.
    EXPECT_EQ(script.state.mic_level_db, minus_infinity);
}

TEST(MicLevel, SignalCountsAsRecentFor200Ms) {
    Script script;
    script.send(msg::MicLevel{-10.0f});
    script.advance(199);
    // -70 dB is no signal itself, yet the one from 199 ms ago still counts. The meter does not
    // wait and follows at once.
    script.send(msg::MicLevel{-70.0f});
    EXPECT_TRUE(script.state.mic_signal_recent);
    EXPECT_EQ(script.state.mic_meter_db, -70);
    script.advance(1);
    // At exactly 200 ms the mark ends, and a tick is enough to clear it without a new level.
    script.send(msg::Tick{});
    EXPECT_FALSE(script.state.mic_signal_recent);
}

// Signed in (so unmuted) with the microphone stream running.
Script listening_script() {
    Script script;
    script.start_signed_in();
    script.send(msg::AudioDeviceEvent{domain::device_event::InputStreamChanged{true}});
    return script;
}

TEST(MicLevel, ThreeSecondsOfExactSilenceRaiseTheAlarm) {
    Script script = listening_script();
    // The times below are relative to this, as the clock need not start at zero. The first silent
    // level, at offset 0, starts the count.
    const std::uint64_t start = script.now.mono_ms;
    for (const std::uint64_t at : {0u, 1'000u, 2'999u}) {
        script.now.mono_ms = start + at;
        script.send(msg::MicLevel{minus_infinity});
        EXPECT_FALSE(script.state.no_mic_signal) << at;
    }
    script.now.mono_ms = start + 3'000;
    script.send(msg::MicLevel{minus_infinity});
    EXPECT_TRUE(script.state.no_mic_signal);
    // The link opens only while the alarm is up; the same message gives nothing once a level has
    // cleared it.
    EXPECT_TRUE(
        same_commands(script.send(msg::OpenMicPrivacySettings{}),
                      commands(cmd::OpenUrl{.url = std::string(mic_privacy_settings_url)})));

    // A level, however low, starts the count again.
    script.send(msg::MicLevel{-80.0f});
    EXPECT_FALSE(script.state.no_mic_signal);
    EXPECT_FALSE(script.state.mic_silent_since);
    EXPECT_TRUE(same_commands(script.send(msg::OpenMicPrivacySettings{}), {}));
    // The new count begins at 4'000, so 6'999 is only 2'999 ms into it. Counted from the first
    // silence, the alarm would be up by now.
    script.now.mono_ms = start + 4'000;
    script.send(msg::MicLevel{minus_infinity});
    script.now.mono_ms = start + 6'999;
    script.send(msg::MicLevel{minus_infinity});
    EXPECT_FALSE(script.state.no_mic_signal);
}

TEST(MicLevel, SilenceCountsOnlyFromARunningUnmutedMicrophone) {
    {
        // NaN is a faulty measurement, not silence.
        Script script = listening_script();
        script.send(msg::MicLevel{minus_infinity});
        script.send(msg::MicLevel{nan_f});
        EXPECT_FALSE(script.state.mic_silent_since);
    }
    {
        Script script = listening_script();
        script.send(msg::MicLevel{minus_infinity});
        script.advance(3'000);
        // Stopping the stream forgets the silence gathered so far, and a silent level from the
        // stopped stream must not start a new count.
        script.send(msg::AudioDeviceEvent{domain::device_event::InputStreamChanged{false}});
        EXPECT_FALSE(script.state.mic_silent_since);
        script.send(msg::MicLevel{minus_infinity});
        EXPECT_FALSE(script.state.mic_silent_since);
    }
    {
        Script script = listening_script();
        script.send(msg::MicLevel{minus_infinity});
        script.advance(3'000);
        script.send(msg::MicLevel{minus_infinity});
        ASSERT_TRUE(script.state.no_mic_signal);
        // Losing the input device also takes down an alarm that is already showing.
        script.send(
            msg::AudioDeviceEvent{domain::device_event::StreamLost{domain::DeviceRole::Input}});
        EXPECT_FALSE(script.state.no_mic_signal);
        EXPECT_FALSE(script.state.input_active);
    }
    {
        Script script = listening_script();
        script.send(msg::MicLevel{minus_infinity});
        // Muting ends the count, and five seconds of silence while muted raise nothing, because
        // that silence is intended.
        EXPECT_TRUE(same_commands(script.send(msg::ToggleMicMute{true}),
                                  commands(audio(domain::audio_cmd::SetMuted{true}))));
        EXPECT_FALSE(script.state.mic_silent_since);
        script.advance(5'000);
        script.send(msg::MicLevel{minus_infinity});
        EXPECT_FALSE(script.state.no_mic_signal);
    }
}

TEST(ToggleMicMute, ActsOnlyWhenSignedInAndOnAChange) {
    Script script;
    script.start_signed_out();
    // Signed out, the microphone starts muted, and a request to unmute changes neither the state
    // nor the audio side.
    EXPECT_TRUE(same_commands(script.send(msg::ToggleMicMute{false}), {}));
    EXPECT_TRUE(script.state.mic_muted);

    Script signed_in;
    signed_in.start_signed_in();
    EXPECT_FALSE(signed_in.state.mic_muted);
    // Signing in has already unmuted it, so the same value again sends no command.
    EXPECT_TRUE(same_commands(signed_in.send(msg::ToggleMicMute{false}), {}));
    EXPECT_TRUE(same_commands(signed_in.send(msg::ToggleMicMute{true}),
                              commands(audio(domain::audio_cmd::SetMuted{true}))));
    EXPECT_TRUE(same_commands(signed_in.send(msg::ToggleMicMute{true}), {}));
    EXPECT_TRUE(same_commands(signed_in.send(msg::ToggleMicMute{false}),
                              commands(audio(domain::audio_cmd::SetMuted{false}))));
}

}  // namespace
}  // namespace qm::core::testing
