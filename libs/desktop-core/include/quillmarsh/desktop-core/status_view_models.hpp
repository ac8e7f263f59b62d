#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/domain/settings.hpp>

// The page trail, the notices of the Effects page, what plays, the cards' live and voting texts
// and the microphone settings' number texts. Pure functions of the state, cheap enough for every
// redraw.
//
//     for (const DeviceNotice& notice : effects_with_lane_problems(state)) { ... }
//     live_tag_text(state, "fx-1");  // "LIVE", "LIVE 1:05" or none
namespace qm::core {

struct PageCrumb {
    std::string_view label;
    Page page = Page::Effects;
    friend bool operator==(const PageCrumb&, const PageCrumb&) = default;
};

namespace notice {

struct MainOutputLost {
    friend bool operator==(const MainOutputLost&, const MainOutputLost&) = default;
};
struct MainOutputMissing {
    friend bool operator==(const MainOutputMissing&, const MainOutputMissing&) = default;
};
struct MicrophoneMissing {
    friend bool operator==(const MicrophoneMissing&, const MicrophoneMissing&) = default;
};
struct PreviewOutputLost {
    friend bool operator==(const PreviewOutputLost&, const PreviewOutputLost&) = default;
};
// Carries the system settings page where the microphone may be allowed.
struct NoMicSignal {
    std::string_view privacy_url;
    friend bool operator==(const NoMicSignal&, const NoMicSignal&) = default;
};
struct EffectFailed {
    std::string effect_id;
    friend bool operator==(const EffectFailed&, const EffectFailed&) = default;
};

}  // namespace notice

using DeviceNotice =
    std::variant<notice::MainOutputLost, notice::MainOutputMissing, notice::MicrophoneMissing,
                 notice::PreviewOutputLost, notice::NoMicSignal, notice::EffectFailed>;

// What plays on the stage. `timed` when viewers picked it; then the time left follows its
// playing-time countdown.
struct NowPlaying {
    std::string effect_id;
    std::optional<std::string> voter_name;
    std::int64_t time_left_ms = 0;
    std::int64_t duration_ms = 0;
    float progress = 0.0f;
    bool timed = false;
    friend bool operator==(const NowPlaying&, const NowPlaying&) = default;
};

namespace voting {

// `is_current`: the card's effect is the one selected.
struct Text {
    bool is_current = false;
    std::optional<std::string_view> text;
    friend bool operator==(const Text&, const Text&) = default;
};
// The effect may be voted for again in this many milliseconds.
struct CooldownLeft {
    std::int64_t ms = 0;
    friend bool operator==(const CooldownLeft&, const CooldownLeft&) = default;
};

}  // namespace voting

using VotingStatus = std::variant<voting::Text, voting::CooldownLeft>;

inline constexpr std::string_view channel_loading_text = "Loading your channel\u2026";
inline constexpr std::string_view voting_current_text =
    "Viewer voting is on: chat's pick plays until its time is up";
inline constexpr std::string_view voting_on_text = "Viewer voting is on: chat picks what plays";

std::vector<PageCrumb> page_breadcrumbs(Page page);

std::vector<DeviceNotice> device_notices(const CoreState& state);
// The device notices, then one EffectFailed per library effect (in display order) whose lane
// failed or whose worker failed.
std::vector<DeviceNotice> effects_with_lane_problems(const CoreState& state);

std::optional<NowPlaying> now_playing(const CoreState& state);
std::optional<std::string> live_tag_text(const CoreState& state, std::string_view effect_id);
VotingStatus voting_status(const CoreState& state, std::string_view effect_id);

// "+3.0 dB", "0.0 dB", "-12.0 dB".
std::string gain_db_text(float gain_db);
// A linear level 0..1 in dB: "0.0 dB", "-6.0 dB", "-∞ dB" for silence.
std::string level_db_text(float level);

// Mix, then every channel of the device; a stored channel the device no longer has stays last.
std::vector<domain::InputChannel> input_channel_choices(std::uint16_t channel_count,
                                                        domain::InputChannel stored);

}  // namespace qm::core
