/*
 * Shapes samples through a lookup table and changes drive without a jump or one long rebuild. One
 * table is active while the other is spare: set_drive starts a build, process fills the spare a
 * slice per control point, crossfades to it, then swaps the two. Progress through Idle, Building
 * and Crossfading depends on process being called, while reset completes any change at once.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/equal_power.hpp>
#include <quillmarsh/dsp/waveshaper.hpp>

namespace qm::dsp {

// Maps x from -1..1 onto 0..n-1 and interpolates linearly. With n = 5, x = 0.25 gives d = 2.5, the
// average of entries 2 and 3. NaN reads as x = 0, and the end checks keep k + 1 inside the table.
float shaper_lookup(const std::vector<float>& table, float x) noexcept {
    const std::size_t n = table.size();
    if (n < 2) {
        return 0.0f;
    }
    const double t = 1.0 + (std::isnan(x) ? 0.0 : static_cast<double>(x));
    const double d = 0.5 * static_cast<double>(n - 1) * t;
    if (d <= 0.0) {
        return table.front();
    }
    if (d >= static_cast<double>(n - 1)) {
        return table.back();
    }
    const auto k = static_cast<std::size_t>(d);
    const double f = d - static_cast<double>(k);
    return static_cast<float>(table[k + 1] * f + table[k] * (1.0 - f));
}

Waveshaper::Waveshaper(const WaveshaperSettings& settings)
    : curve_(settings.curve),
      tables_{std::vector<float>(settings.table_length), std::vector<float>(settings.table_length)},
      slice_(std::max<std::uint64_t>(settings.slice, 1)),  // 0 would never finish a build
      linear_xfade_(settings.linear_xfade),
      active_drive_(settings.drive),
      xfade_setting_(settings.xfade_samples) {
    build_entries(tables_[0], 0, settings.table_length, settings.drive);
    tables_[1] = tables_[0];
}

void Waveshaper::build_entries(std::vector<float>& table, std::uint64_t from, std::uint64_t to,
                               float drive) const noexcept {
    const double last = static_cast<double>(table.size()) - 1.0;
    for (std::uint64_t k = from; k < to; ++k) {
        const double x = static_cast<double>(k) / last * 2.0 - 1.0;
        table[k] = static_cast<float>(curve_(x, drive));
    }
}

void Waveshaper::start_building(float drive) noexcept {
    change_state_ = ChangeState::Building;
    build_drive_ = drive;
    build_index_ = 0;
}

void Waveshaper::swap_tables() noexcept {
    active_ = 1 - active_;
    active_drive_ = build_drive_;
}

// During a change only the latest request is kept, so several quick calls lead to at most one
// further build.
void Waveshaper::set_drive(float drive) noexcept {
    if (change_state_ != ChangeState::Idle) {
        pending_drive_ = drive;
    } else if (drive != active_drive_) {  // also true when either is NaN
        start_building(drive);
    }
}

float Waveshaper::target_drive() const noexcept {
    if (pending_drive_) {
        return *pending_drive_;
    }
    return change_state_ != ChangeState::Idle ? build_drive_ : active_drive_;
}

float Waveshaper::process(std::uint64_t position, float x) noexcept {
    std::vector<float>& spare = tables_[1 - active_];
    if (change_state_ == ChangeState::Building && is_control_point(position)) {
        const std::uint64_t n = spare.size();
        // With 10 entries and a slice of 4, three control points fill 0-3, 4-7 and 8-9. The spare
        // is not heard until the last slice is in.
        build_entries(spare, build_index_, std::min(build_index_ + slice_, n), build_drive_);
        if (build_index_ + slice_ < n) {
            build_index_ += slice_;
        } else {
            change_state_ = ChangeState::Crossfading;
            xfade_len_ = std::max<std::uint32_t>(1, xfade_setting_);
            // A zero setting starts with position equal to length, so the swap happens on this
            // same sample at full new gain.
            xfade_pos_ = xfade_setting_ == 0 ? 1 : 0;
        }
    }

    const float a = shaper_lookup(tables_[active_], x);
    if (change_state_ != ChangeState::Crossfading) {
        return a;
    }

    const float b = shaper_lookup(spare, x);
    // Advancing before the gains are computed makes a length of 4 use 1/4, 1/2, 3/4 and then the
    // new table alone.
    if (xfade_pos_ < xfade_len_) {
        ++xfade_pos_;
    }
    float old_gain = 0.0f;
    float new_gain = 1.0f;
    if (xfade_pos_ < xfade_len_) {
        const float m = static_cast<float>(xfade_pos_) / static_cast<float>(xfade_len_);
        if (!(m > 0.0f)) {
            old_gain = 1.0f;
            new_gain = 0.0f;
        } else if (m < 0.99999997f) {
            if (linear_xfade_) {
                old_gain = 1.0f - m;
                new_gain = m;
            } else {
                const EqualPowerGains gains = equal_power_gains(m);
                old_gain = gains.fading_out;
                new_gain = gains.fading_in;
            }
        }
    }

    if (xfade_pos_ >= xfade_len_) {
        // Both tables have been read by now, so swapping does not disturb this sample's output.
        swap_tables();
        change_state_ = ChangeState::Idle;
        xfade_len_ = 0;
        xfade_pos_ = 0;
        // The swap must come first, because a follow-up build overwrites whichever table is now
        // spare.
        if (pending_drive_ && std::isfinite(*pending_drive_) && *pending_drive_ != build_drive_) {
            start_building(*pending_drive_);
        }
        pending_drive_.reset();
    }
    return a * old_gain + b * new_gain;
}

// Lands on the newest requested drive, read before the state is cleared. A crossfade already has a
// complete spare, so it is just swapped in; a partial build is discarded. If the target still
// differs, the whole table is rebuilt within this call, not in slices.
void Waveshaper::reset() noexcept {
    const float target = target_drive();
    if (change_state_ == ChangeState::Crossfading) {
        swap_tables();
    }
    if (target != active_drive_) {  // also true when either is NaN
        std::vector<float>& spare = tables_[1 - active_];
        build_entries(spare, 0, spare.size(), target);
        active_ = 1 - active_;
        active_drive_ = target;
    }
    change_state_ = ChangeState::Idle;
    pending_drive_.reset();
    xfade_len_ = 0;
    xfade_pos_ = 0;
}

}  // namespace qm::dsp
