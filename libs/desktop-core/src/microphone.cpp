#include <cmath>
#include <limits>

#include <quillmarsh/base/numeric.hpp>

#include "time_math.hpp"
#include "update_steps.hpp"

namespace qm::core {
namespace {

// A rounded level at or above this counts as a signal.
constexpr std::int32_t signal_floor_db = -49;
// Exact digital silence this long raises the "no microphone signal" notice.
constexpr std::uint64_t silence_alarm_ms = 3'000;

// Halves round up, also below zero (-49.5 gives -49): the meter's steps stay evenly spaced
// around 0 dB.
std::int32_t round_half_up(float level_db) noexcept {
    const double level = level_db;
    const double floor = std::floor(level);
    return saturating_cast<std::int32_t>(level - floor < 0.5 ? floor : floor + 1.0);
}

}  // namespace

void on_toggle_mic_mute(CoreState& state, bool muted, Commands& commands) {
    if (!state.signed_in() || muted == state.mic_muted) {
        return;
    }
    state.mic_muted = muted;
    reset_silence_watch(state);
    push_audio(commands, domain::audio_cmd::SetMuted{.muted = muted});
}

void on_mic_level(CoreState& state, float level_db, const Now& now) {
    constexpr float minus_infinity = -std::numeric_limits<float>::infinity();
    const bool nan = std::isnan(level_db);
    state.mic_level_db = nan ? minus_infinity : level_db;

    if (nan || level_db == minus_infinity) {
        state.mic_level_rounded_db.reset();
    } else {
        const std::int32_t rounded = round_half_up(level_db);
        state.mic_level_rounded_db = rounded;
        if (rounded >= signal_floor_db) {
            state.mic_signal_at = now.mono_ms;
        }
    }

    state.mic_meter_db = state.mic_level_rounded_db;
    state.mic_signal_recent =
        state.mic_signal_at && elapsed(now.mono_ms, *state.mic_signal_at) < signal_recent_ms;

    // Only exact silence from a running, unmuted microphone counts: a NaN is a fault of the
    // measurement, not silence.
    const bool silent = level_db == minus_infinity;
    if (!silent || !state.input_active || state.mic_muted) {
        reset_silence_watch(state);
    } else if (!state.mic_silent_since) {
        state.mic_silent_since = now.mono_ms;
    } else if (elapsed(now.mono_ms, *state.mic_silent_since) >= silence_alarm_ms) {
        state.no_mic_signal = true;
    }
}

}  // namespace qm::core
