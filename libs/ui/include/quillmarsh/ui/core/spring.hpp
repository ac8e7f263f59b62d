#pragma once

#include <optional>
#include <span>

#include <quillmarsh/ui/core/event.hpp>

// Damped springs stepped in closed form (the analytic solution of m·x'' + c·x' + k·x = 0 for
// the critically, under- and over-damped cases), so any frame gap gives the exact state and a
// long pause never makes a spring unstable.
//
//     auto v = motion::SpringValue::from_to(motion::SPRING_STANDARD, 0.0f, 1.0f);
//     v.advance(frame_instant);           // first frame starts the clock
//     v.advance(next_frame_instant);      // moves; lands exactly on 1 once settled
//     bool again = !v.is_settled();
namespace qm::ui::motion {

// Parameters of one spring: stiffness k (> 0), damping c (a negative value counts as 0) and
// mass m (> 0).
struct Spring {
    float stiffness = 600.0f;
    float damping = 46.0f;
    float mass = 1.0f;
    friend bool operator==(const Spring&, const Spring&) = default;
};

// Under-damped, barely overshoots: notices, toast, dialogs, closing.
inline constexpr Spring SPRING_STANDARD{.stiffness = 600.0f, .damping = 46.0f, .mass = 1.0f};
// Under-damped with a visible overshoot: entering cards, pops.
inline constexpr Spring SPRING_BOUNCY{.stiffness = 320.0f, .damping = 18.0f, .mass = 1.0f};
// Over-damped, no overshoot: moving cards, the drawer, the microphone meter.
inline constexpr Spring SPRING_SMOOTH{.stiffness = 120.0f, .damping = 24.0f, .mass = 1.0f};

// One step of length dt: with x = position − target and v = velocity before the step,
// x' = a·x + b·v and v' = c·x + d·v.
struct SpringCoefficients {
    float a = 1.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 1.0f;
};

// None when the parameters are invalid or a coefficient is not finite.
std::optional<SpringCoefficients> damped_spring_coefficients(const Spring& spring,
                                                             double dt_seconds);

// One animated number with its own clock.
struct SpringValue {
    // Instant of the last step; none while at rest or before the clock started.
    std::optional<Instant> last;
    Spring spring;
    float position = 1.0f;
    float velocity = 0.0f;
    float target = 1.0f;
    float tolerance = 0.001f;
    // Reduce motion: the next step jumps straight to the target.
    bool snap = false;

    // At `from`, at rest, aiming at `to`; it starts moving on the next `advance`.
    static SpringValue from_to(Spring spring, float from, float to) {
        SpringValue v;
        v.spring = spring;
        v.position = from;
        v.target = to;
        return v;
    }

    // Within tolerance of the target, at (nearly) no speed; a NaN is never settled.
    bool is_settled() const;
    // Moves the spring to `now`; returns |velocity| after the step (0 once snapped or settled).
    float advance(Instant now);
    // Aims at a new target; with snap set the value is there at once.
    void retarget(float new_target);
};

// The spring of a spring-animated widget: a `SpringValue` without clock and snap flag, since a
// widget steps all its springs with one shared clock.
struct WidgetSpring {
    float stiffness = 600.0f;
    float damping = 46.0f;
    float mass = 1.0f;
    float position = 0.0f;
    float velocity = 0.0f;
    float target = 0.0f;
    float tolerance = 0.01f;

    bool is_settled() const;
};

// Advances every spring of a widget to `now` with the widget's shared clock; returns whether
// any spring still moves (the widget then asks for another frame). The first call after a
// change only starts the clock.
bool step_spring_group(std::optional<Instant>& clock, std::span<WidgetSpring> springs, Instant now);

}  // namespace qm::ui::motion
