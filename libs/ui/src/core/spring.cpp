// Closed-form damped harmonic oscillator: the homogeneous solution of m·x'' + c·x' + k·x = 0
// written as a 2×2 transition matrix over (displacement, velocity) for a step of length t.
#include <algorithm>
#include <cmath>

#include <quillmarsh/ui/core/spring.hpp>

namespace qm::ui::motion {

namespace {

// Damping ratios this close to 1 use the critically damped form; the other two divide by a
// difference that vanishes there.
constexpr double kCriticalBand = 1e-4;

bool within(float tolerance, float position, float target, float velocity) {
    return tolerance >= std::fabs(position - target) && tolerance >= std::fabs(velocity);
}

double seconds_between(Instant from, Instant to) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    if (ns <= 0) {
        return 0.0;
    }
    const auto whole = ns / 1'000'000'000;
    const auto rest = ns % 1'000'000'000;
    return static_cast<double>(whole) + static_cast<double>(rest) / 1e9;
}

// One exact step toward `target`. A spring that lands within tolerance sits exactly on its
// target; one whose state became NaN or infinite (a NaN fed in as position or target) is put on
// its target too, since it would otherwise never settle and keep the frame clock running.
// Returns whether it is now at rest.
bool step_toward(const std::optional<SpringCoefficients>& k, float target, float tolerance,
                 float& position, float& velocity) {
    if (k) {
        const float x = position - target;
        const float v = velocity;
        position = target + k->a * x + k->b * v;
        velocity = k->c * x + k->d * v;
    }
    if (!k || within(tolerance, position, target, velocity) || !std::isfinite(position) ||
        !std::isfinite(velocity)) {
        position = target;
        velocity = 0.0f;
        return true;
    }
    return false;
}

}  // namespace

std::optional<SpringCoefficients> damped_spring_coefficients(const Spring& spring,
                                                             double dt_seconds) {
    const double k = spring.stiffness;
    const double m = spring.mass;
    const double raw_c = spring.damping;
    if (!std::isfinite(k) || k <= 0.0 || !std::isfinite(m) || m <= 0.0 || !std::isfinite(raw_c)) {
        return std::nullopt;
    }
    const double c = std::max(raw_c, 0.0);
    const double t = dt_seconds;
    const double omega = std::sqrt(k / m);
    const double zeta = c / (2.0 * std::sqrt(k * m));

    double a = 0, b = 0, cc = 0, d = 0;
    if (std::fabs(zeta - 1.0) < kCriticalBand) {
        const double e = std::exp(-omega * t);
        const double te = e == 0.0 ? 0.0 : t * e;
        a = e + omega * te;
        b = te;
        cc = -omega * omega * te;
        d = e - omega * te;
    } else if (zeta < 1.0) {
        const double omega_d = omega * std::sqrt(1.0 - zeta * zeta);
        const double e = std::exp(-zeta * omega * t);
        const double s = std::sin(omega_d * t);
        const double co = std::cos(omega_d * t);
        const double ratio = zeta * omega / omega_d;
        a = e * (co + ratio * s);
        b = e * s / omega_d;
        cc = -e * (omega * omega / omega_d) * s;
        d = e * (co - ratio * s);
    } else {
        const double q = std::sqrt(zeta * zeta - 1.0);
        const double r1 = -omega * (zeta - q);
        const double r2 = -omega * (zeta + q);
        const double e1 = std::exp(r1 * t);
        const double e2 = std::exp(r2 * t);
        const double span = r2 - r1;
        a = e1 - r1 * (e2 - e1) / span;
        b = (e2 - e1) / span;
        cc = r1 * e1 - r1 * (r2 * e2 - r1 * e1) / span;
        d = (r2 * e2 - r1 * e1) / span;
    }
    for (const double v : {a, b, cc, d}) {
        if (!std::isfinite(v)) {
            return std::nullopt;
        }
    }
    return SpringCoefficients{.a = static_cast<float>(a),
                              .b = static_cast<float>(b),
                              .c = static_cast<float>(cc),
                              .d = static_cast<float>(d)};
}

bool SpringValue::is_settled() const {
    return within(tolerance, position, target, velocity);
}

float SpringValue::advance(Instant now) {
    if (is_settled()) {
        last.reset();
        return std::fabs(velocity);
    }
    if (!last) {
        // The first frame after a change only starts the clock.
        last = now;
        return std::fabs(velocity);
    }
    if (now <= *last) {
        return std::fabs(velocity);
    }
    const double dt = seconds_between(*last, now);
    if (snap) {
        position = target;
        velocity = 0.0f;
        last.reset();
        return 0.0f;
    }
    if (dt == 0.0) {
        last = now;
        return std::fabs(velocity);
    }
    if (step_toward(damped_spring_coefficients(spring, dt), target, tolerance, position,
                    velocity)) {
        last.reset();
        return 0.0f;
    }
    last = now;
    return std::fabs(velocity);
}

void SpringValue::retarget(float new_target) {
    target = new_target;
    if (snap) {
        position = target;
        velocity = 0.0f;
        last.reset();
    }
}

bool WidgetSpring::is_settled() const {
    return within(tolerance, position, target, velocity);
}

bool step_spring_group(std::optional<Instant>& clock, std::span<WidgetSpring> springs,
                       Instant now) {
    const auto all_settled = [&] {
        return std::all_of(springs.begin(), springs.end(),
                           [](const WidgetSpring& s) { return s.is_settled(); });
    };
    if (all_settled()) {
        clock.reset();
        return false;
    }
    if (!clock) {
        clock = now;
    } else if (now > *clock) {
        const double dt = seconds_between(*clock, now);
        if (dt > 0.0) {
            for (WidgetSpring& s : springs) {
                step_toward(
                    damped_spring_coefficients(
                        Spring{.stiffness = s.stiffness, .damping = s.damping, .mass = s.mass}, dt),
                    s.target, s.tolerance, s.position, s.velocity);
            }
        }
        clock = now;
    }
    if (all_settled()) {
        clock.reset();
        return false;
    }
    return true;
}

}  // namespace qm::ui::motion
