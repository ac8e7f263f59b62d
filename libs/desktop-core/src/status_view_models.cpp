// The status texts and notices the main window shows: the page trail, device and effect
// notices, what plays with its LIVE tag, the cards' voting state and the microphone's dB texts.
#include <algorithm>
#include <cmath>
#include <limits>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/desktop-core/library.hpp>
#include <quillmarsh/desktop-core/settings_messages.hpp>
#include <quillmarsh/desktop-core/status_view_models.hpp>
#include <quillmarsh/domain/number_text.hpp>

#include "update_steps.hpp"

namespace qm::core {
namespace {

// The run state an asynchronous effect's worker reports when it failed.
constexpr std::uint8_t worker_failed_run_state = 4;

// Speaks only while the first configuration is on its way; a reload with one at hand gives no
// text.
std::optional<std::string_view> loading_text(const CoreState& state) noexcept {
    if (!state.channel_configuration && state.channel_loading) {
        return channel_loading_text;
    }
    return std::nullopt;
}

float clamped_progress(float progress) noexcept {
    // fmax returns the other operand when one is NaN, so a NaN progress becomes 0. Values such as
    // 1.2 become 1.
    return std::fmin(std::fmax(progress, 0.0f), 1.0f);
}

// What is left of a countdown of `duration_ms` at `progress`, rounded half away from zero.
std::int64_t remaining_ms(std::int64_t duration_ms, float progress) noexcept {
    // A 30,000 ms countdown at progress 0.25 has 22,500 ms left.
    return round_to<std::int64_t>((1.0 - static_cast<double>(progress)) *
                                  static_cast<double>(duration_ms));
}

// One decimal, with a rounded negative zero written as 0.0.
std::string one_decimal(double value) {
    double rounded = std::round(value * 10.0) / 10.0;
    // -0.04 rounds to negative zero, which compares equal to 0.0 and is replaced, so the text
    // carries no minus sign.
    if (rounded == 0.0) {
        rounded = 0.0;
    }
    return domain::fixed_text(rounded, 1);
}

}  // namespace

std::vector<PageCrumb> page_breadcrumbs(Page page) {
    constexpr PageCrumb settings{"Settings", Page::Settings};
    switch (page) {
        case Page::Effects:
            // The effects page has no trail at all, not a trail with one entry.
            return {};
        case Page::StreamOverlay:
            return {{"Stream Overlay", Page::StreamOverlay}};
        case Page::Help:
            return {{"Help Center", Page::Help}};
        case Page::Settings:
            return {settings};
        case Page::TwitchExtension:
            return {settings, {"Twitch Extension", Page::TwitchExtension}};
        case Page::GoLiveWithObs:
            return {settings, {"Go Live With OBS", Page::GoLiveWithObs}};
    }
    return {};
}

// The notices come back in the order of these checks. A lost output and a missing one are separate
// conditions, so both can be listed at once.
std::vector<DeviceNotice> device_notices(const CoreState& state) {
    const auto missing = [&](domain::DeviceRole role) {
        return std::find(state.missing_device_roles.begin(), state.missing_device_roles.end(),
                         role) != state.missing_device_roles.end();
    };
    std::vector<DeviceNotice> notices;
    if (state.main_output_lost) {
        notices.emplace_back(notice::MainOutputLost{});
    }
    if (missing(domain::DeviceRole::Main)) {
        notices.emplace_back(notice::MainOutputMissing{});
    }
    if (missing(domain::DeviceRole::Input)) {
        notices.emplace_back(notice::MicrophoneMissing{});
    }
    if (state.preview_output_lost) {
        notices.emplace_back(notice::PreviewOutputLost{});
    }
    if (state.no_mic_signal) {
        notices.emplace_back(notice::NoMicSignal{.privacy_url = mic_privacy_settings_url});
    }
    return notices;
}

std::vector<DeviceNotice> effects_with_lane_problems(const CoreState& state) {
    std::vector<DeviceNotice> notices = device_notices(state);
    // Effects are looked up through the library, so without one only the device notices are
    // returned.
    if (!state.library) {
        return notices;
    }
    for (const api::VoiceEffectDto* effect : sorted_effects(*state.library)) {
        const auto lane = state.lanes.find(effect->id);
        if (lane == state.lanes.end()) {
            continue;
        }
        const LaneEntry& entry = lane->second;
        // A failure can show in the lane itself or only in its worker's report; either one, or
        // both together, gives a single notice per effect.
        const bool worker_failed =
            entry.worker && entry.worker->run_state == worker_failed_run_state;
        if (entry.state == LaneState::Failed || worker_failed) {
            notices.emplace_back(notice::EffectFailed{.effect_id = effect->id});
        }
    }
    return notices;
}

std::optional<NowPlaying> now_playing(const CoreState& state) {
    const Playback& playback = state.playback;
    if (!playback.selected) {
        return std::nullopt;
    }
    NowPlaying playing;
    playing.effect_id = *playback.selected;
    // Only a pick made by chat for this very effect is timed. A pick left over from another effect
    // counts as none, and the result has just the effect's ID.
    if (!playback.chat_pick || playback.chat_pick->effect != *playback.selected) {
        return playing;
    }
    playing.timed = true;
    const auto& configuration = state.channel_configuration;
    // The name is taken only if the last recorded vote is the one behind this pick; a newer vote
    // would put another voter's name on it.
    if (configuration && configuration->last_vote &&
        configuration->last_vote->vote.id == playback.chat_pick->vote_id &&
        configuration->last_vote->voter) {
        playing.voter_name = configuration->last_vote->voter->display_name;
    }
    // Without a countdown entry, duration and progress keep the defaults of NowPlaying, and the
    // time left is worked out from those.
    const auto pair = state.countdowns.by_effect.find(*playback.selected);
    if (pair != state.countdowns.by_effect.end()) {
        playing.duration_ms = pair->second.first.duration_ms;
        playing.progress = clamped_progress(pair->second.first.progress);
    }
    playing.time_left_ms = remaining_ms(playing.duration_ms, playing.progress);
    return playing;
}

std::optional<std::string> live_tag_text(const CoreState& state, std::string_view effect_id) {
    const std::optional<NowPlaying> playing = now_playing(state);
    if (!playing || playing->effect_id != effect_id) {
        return std::nullopt;
    }
    if (!playing->timed) {
        return "LIVE";
    }
    // Rounded up to whole seconds: 61,001 ms becomes 62 s and reads "LIVE 1:02". Negative time
    // counts as 0, and the saturating addition keeps a huge value from overflowing.
    const std::int64_t seconds =
        saturating_add(std::max<std::int64_t>(playing->time_left_ms, 0), std::int64_t{999}) / 1000;
    const std::int64_t rest = seconds % 60;
    return "LIVE " + std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

VotingStatus voting_status(const CoreState& state, std::string_view effect_id) {
    // The selected effect is settled first, so its card shows no cooldown. With voting off it gets
    // the loading text or no text.
    if (state.playback.selected == effect_id) {
        return voting::Text{.is_current = true,
                            .text = voting_enabled(state) ? std::optional(voting_current_text)
                                                          : loading_text(state)};
    }
    if (!voting_enabled(state)) {
        return voting::Text{.is_current = false, .text = loading_text(state)};
    }
    const auto pair = state.countdowns.by_effect.find(effect_id);
    if (pair != state.countdowns.by_effect.end()) {
        const auto& [playing, cooldown] = pair->second;
        // The cooldown appears only once the playing countdown has no end time any more. A 90,000
        // ms cooldown at progress 0.5 then gives 45,000 ms.
        if (cooldown.ends_at_ms && !playing.ends_at_ms) {
            return voting::CooldownLeft{
                .ms = remaining_ms(cooldown.duration_ms, clamped_progress(cooldown.progress))};
        }
    }
    return voting::Text{.is_current = false, .text = voting_on_text};
}

std::string gain_db_text(float gain_db) {
    // Only the plus sign is added, as a negative number brings its own minus: 3 reads "+3.0 dB", 0
    // reads "0.0 dB" and -1.5 reads "-1.5 dB".
    return (gain_db > 0.0f ? "+" : "") + one_decimal(static_cast<double>(gain_db)) + " dB";
}

std::string level_db_text(float level) {
    // Converts a linear level: 1.0 gives 0.0 dB and 0.5 about -6.0 dB. For 0 the logarithm is
    // negative infinity, which gets its own text below.
    const double db = 20.0 * std::log10(static_cast<double>(level));
    if (db == -std::numeric_limits<double>::infinity()) {
        return "-\u221E dB";
    }
    return one_decimal(db) + " dB";
}

std::vector<domain::InputChannel> input_channel_choices(std::uint16_t channel_count,
                                                        domain::InputChannel stored) {
    std::vector<domain::InputChannel> choices;
    // Two more than the channels: one place for the mix and one for a stored channel the device
    // lacks.
    choices.reserve(std::size_t{channel_count} + 2);
    choices.push_back(domain::InputChannel::mix());
    for (std::uint16_t i = 0; i < channel_count; ++i) {
        choices.push_back(domain::InputChannel::channel(i));
    }
    // Keeps the stored choice selectable on a device with fewer channels. With 2 channels and
    // stored index 4 the list is mix, 0, 1, 4; a stored index below the count is already in it.
    if (stored.index() && *stored.index() >= channel_count) {
        choices.push_back(stored);
    }
    return choices;
}

}  // namespace qm::core
