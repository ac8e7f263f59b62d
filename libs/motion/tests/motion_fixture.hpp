#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <quillmarsh/api-records/voice_effect_records.hpp>
#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/motion/motion_state.hpp>

// Synthetic cores and frame instants for the motion tests.
namespace qm::motion::testing {

inline constexpr std::chrono::milliseconds kFrame{16};

// A fixed point of the monotonic clock, far from its epoch.
inline Instant at_ms(std::int64_t ms) {
    return Instant{} + std::chrono::hours(1) + std::chrono::milliseconds(ms);
}

inline api::VoiceEffectDto effect(std::string id, std::int32_t position = 0,
                                  std::optional<bool> in_extension = false,
                                  std::string type = "robot") {
    api::VoiceEffectDto record;
    record.id = std::move(id);
    record.title = record.id + " title";
    record.type = std::move(type);
    record.position = position;
    record.in_extension = in_extension;
    return record;
}

inline core::EffectDraft draft(std::string id) {
    core::EffectDraft editing;
    editing.id = std::move(id);
    return editing;
}

inline core::UpdateInfo update(std::string version) {
    core::UpdateInfo info;
    info.version = std::move(version);
    return info;
}

// Signed in on the Effects page with the OBS invitation already done, so only the notices a test
// asks for show.
inline void sign_in(core::CoreState& core, std::vector<api::VoiceEffectDto> library = {}) {
    core.auth = core::auth::SignedIn{};
    core.settings.streaming.setup = domain::StreamSetup::Done;
    core.library = std::move(library);
}

// Frames every 16 ms from `now` while `moving` holds, at most 20 s of them; returns the instant
// of the last frame.
template <class Moving>
Instant run_frames(MotionState& motion, Instant now, Moving moving) {
    const Instant end = now + std::chrono::seconds(20);
    while (moving() && now < end) {
        now += kFrame;
        motion.tick(now);
    }
    return now;
}

inline Instant run_until_idle(MotionState& motion, Instant now) {
    return run_frames(motion, now, [&] { return motion.is_animating(); });
}

}  // namespace qm::motion::testing
