/*
 * Measures the jump at the start of a re-synthesis interval and fades it out over the block when
 * the settings differ from those of the interval before. Blocks must arrive in order, since each
 * leaves its last two samples for the next to compare with.
 */
#include "pitch/boundary_declick.hpp"

#include <array>

namespace qm::effects {
namespace {

constexpr double kSilentEnergy = 1e-15;

// 1 - smoothstep(k / 16): 1 at the block start, falling to about 0.011 at its end.
constexpr std::array<float, BoundaryDeclick::kBlock> kFade = [] {
    std::array<float, BoundaryDeclick::kBlock> fade{};
    for (std::size_t k = 0; k < fade.size(); ++k) {
        const double u = static_cast<double>(k) / BoundaryDeclick::kBlock;
        fade[k] = static_cast<float>(1.0 - (3.0 * u * u - 2.0 * u * u * u));
    }
    return fade;
}();

}  // namespace

void BoundaryDeclick::reset(ShiftPair current) noexcept {
    running_ = false;
    silent_samples_ = 0;
    older_ = current;
    newer_ = current;
    last_ = 0.0f;
    second_last_ = 0.0f;
}

void BoundaryDeclick::process(std::span<const float, kBlock> input, std::span<float, kBlock> output,
                              bool starts_interval, ShiftPair made_by) noexcept {
    const auto keep_tail = [&] {
        last_ = output[kBlock - 1];
        second_last_ = output[kBlock - 2];
    };
    double energy = 0.0;
    for (float x : input) {
        energy += static_cast<double>(x) * x;
    }
    if (energy < kSilentEnergy) {
        // Silence up to the limit is still handled as sound, because the shifter may yet be
        // playing out earlier input.
        if (silent_samples_ >= silence_limit_) {
            running_ = false;
            older_ = made_by;
            newer_ = made_by;
            keep_tail();
            return;
        }
        silent_samples_ += kBlock;
    } else {
        silent_samples_ = 0;
    }
    if (running_ && !starts_interval) {
        keep_tail();
        return;
    }
    running_ = true;
    older_ = newer_;
    newer_ = made_by;
    if (made_by != older_) {
        // After 0.1 and 0.2, a block starting 0.5, 0.6 jumps by 0.3; the mean slope explains 0.1,
        // so 0.2 is removed and the block starts at 0.3.
        const float step =
            (output[0] - last_) - 0.5f * ((output[1] - output[0]) + (last_ - second_last_));
        for (std::size_t k = 0; k < kBlock; ++k) {
            output[k] -= step * kFade[k];
        }
    }
    // Runs after the correction, so the next block is compared with what was really put out.
    keep_tail();
}

}  // namespace qm::effects
