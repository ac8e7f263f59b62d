/*
 * Applies setting changes and system theme switches to CoreState. A change is visited by one
 * handler per kind; handlers for stored values return early when nothing differs, and otherwise
 * write the value, request a save and, for input channel and gain, send an audio command. The
 * theme flag is derived from the stored theme and the system's dark state together, so a change of
 * either recomputes it. The sound test stores no setting and is limited by a deadline in the
 * state.
 */
#include "time_math.hpp"
#include "update_steps.hpp"

namespace qm::core {
namespace {

// The test plays sound 0 now and sound 1 this much later; a second press meanwhile is ignored.
constexpr std::uint64_t sound_test_ms = 1'800;

// Keeps a number outside the three enumerators, which a cast can produce, from being stored as the
// theme.
bool known_theme(domain::Theme theme) noexcept {
    return theme == domain::Theme::System || theme == domain::Theme::Light ||
           theme == domain::Theme::Dark;
}

}  // namespace

bool effective_dark(domain::Theme theme, bool system_dark) noexcept {
    switch (theme) {
        case domain::Theme::Light:
            return false;
        case domain::Theme::Dark:
            return true;
        case domain::Theme::System:
            break;
    }
    // Reached for System, and also for a value that matches no case.
    return system_dark;
}

void on_system_theme_changed(CoreState& state, bool dark) {
    // Kept even while a fixed theme is chosen, so a later switch to System starts from the current
    // value.
    state.system_dark = dark;
    state.theme_flag = effective_dark(state.settings.theme, dark);
}

void on_setting_changed(CoreState& state, SettingChange change, const Now& now,
                        Commands& commands) {
    // Every stored change is saved at once, in the same update.
    struct Arm {
        CoreState& state;
        domain::Settings& settings;
        const Now& now;
        Commands& commands;

        // settings refers to state.settings, so a handler must assign the new value before it
        // calls this, or the command is built from the old one.
        void save() { commands.push_back(cmd::SaveSettings{.settings = settings}); }

        void operator()(const setting_change::Theme& c) {
            if (!known_theme(c.theme) || c.theme == settings.theme) {
                return;
            }
            settings.theme = c.theme;
            state.theme_flag = effective_dark(c.theme, state.system_dark);
            save();
        }
        void operator()(const setting_change::ReduceMotion& c) {
            if (c.enabled == settings.reduce_motion) {
                return;
            }
            settings.reduce_motion = c.enabled;
            save();
        }
        void operator()(const setting_change::InputChannel& c) {
            if (c.channel == settings.audio.input_channel) {
                return;
            }
            settings.audio.input_channel = c.channel;
            save();
            push_audio(commands, domain::audio_cmd::SetInputChannel{.channel = c.channel});
        }
        void operator()(const setting_change::InputGainDb& c) {
            // Cleaned before the comparison: a request that comes out equal to the stored gain
            // causes neither a save nor an audio command.
            const float gain_db = domain::AudioSettings::sanitized_gain_db(c.db);
            if (gain_db == settings.audio.input_gain_db) {
                return;
            }
            settings.audio.input_gain_db = gain_db;
            save();
            push_audio(commands, domain::audio_cmd::SetInputGainDb{.db = gain_db});
        }
        // Sends no audio command, since the sound test reads the stored volume when it plays.
        void operator()(const setting_change::ActivationSoundVolume& c) {
            const float volume = domain::AudioSettings::sanitized_volume(c.volume);
            if (volume == settings.audio.activation_sound_volume) {
                return;
            }
            settings.audio.activation_sound_volume = volume;
            save();
        }
        void operator()(const setting_change::TestActivationSound&) {
            // The deadline doubles as the lock. A press at 10,000 ms sets it to 11,800 ms, and
            // further presses do nothing until on_tick clears it.
            if (state.sound_test_until) {
                return;
            }
            state.sound_test_until = later(now.mono_ms, sound_test_ms);
            push_audio(commands, domain::audio_cmd::PlayActivationSound{
                                     .volume = settings.audio.activation_sound_volume});
        }
    };
    // The values fill Arm's members in their declared order, so reordering the members means
    // reordering these too.
    std::visit(Arm{state, state.settings, now, commands}, change);
}

}  // namespace qm::core
