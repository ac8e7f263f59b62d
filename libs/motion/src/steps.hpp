#pragma once

#include <quillmarsh/desktop-core/core_state.hpp>
#include <quillmarsh/motion/motion_state.hpp>

// The steps of MotionState::sync and ::tick that belong to the cards and the notices.
namespace qm::motion::detail {

// Puts a spring at rest on 1 (parameters and snap flag kept).
inline void settle_at_one(SpringValue& spring) {
    spring.position = 1.0f;
    spring.velocity = 0.0f;
    spring.target = 1.0f;
    spring.last.reset();
}

// Puts a spring at rest on its target.
inline void jump_to_target(SpringValue& spring) {
    spring.position = spring.target;
    spring.velocity = 0.0f;
    spring.last.reset();
}

// Library cards, the playing effect and the LIVE tag cache.
void sync_cards(MotionState& motion, const core::CoreState& core);
// Card springs, the wobble clock, the settle-back and the LIVE tags.
void tick_cards(MotionState& motion, Instant now);

void sync_notices(MotionState& motion, const core::CoreState& core);
void tick_notices(MotionState& motion, Instant now);

}  // namespace qm::motion::detail
