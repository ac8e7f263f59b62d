#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qm::dsp {

// A static transfer curve y = curve(x, drive) for x in [-1, 1].
using ShaperCurve = double (*)(double x, double drive);

struct WaveshaperSettings {
    ShaperCurve curve = nullptr;  // must not be null
    float drive = 0.0f;           // the drive both tables are filled for
    std::uint64_t table_length = 0;
    std::uint64_t slice = 1;  // entries built per control point (0 is taken as 1)
    // 0 switches to a new table on the sample its build completes.
    std::uint32_t xfade_samples = 0;
    bool linear_xfade = false;  // linear instead of equal-power crossfade
};

// Applies a transfer curve through a lookup table. A drive change is built into a spare table a
// slice at a time (one slice per 16 samples) and then crossfaded in, so a change never costs a
// whole table inside one sample.
class Waveshaper {
  public:
    explicit Waveshaper(const WaveshaperSettings& settings);

    // Starts building a table for `drive`, or queues it while a change is under way (the newest
    // queued request wins).
    void set_drive(float drive) noexcept;
    // The drive the shaper is heading for.
    float target_drive() const noexcept;
    // One sample; `position` is the owner's running sample counter at the shaper's rate.
    float process(std::uint64_t position, float x) noexcept;
    // Finishes any change at once (builds the whole table if needed).
    void reset() noexcept;

    float active_drive() const noexcept { return active_drive_; }
    bool is_changing() const noexcept { return change_state_ != ChangeState::Idle; }

  private:
    enum class ChangeState : std::uint32_t { Idle = 0, Building = 1, Crossfading = 2 };

    void start_building(float drive) noexcept;
    void build_entries(std::vector<float>& table, std::uint64_t from, std::uint64_t to,
                       float drive) const noexcept;
    void swap_tables() noexcept;

    std::optional<float> pending_drive_;
    ChangeState change_state_ = ChangeState::Idle;
    float build_drive_ = 0.0f;
    std::uint64_t build_index_ = 0;
    ShaperCurve curve_;
    std::array<std::vector<float>, 2> tables_;
    std::uint64_t active_ = 0;
    std::uint64_t slice_;
    std::uint32_t xfade_len_ = 0;
    std::uint32_t xfade_pos_ = 0;
    bool linear_xfade_;
    float active_drive_;
    std::uint32_t xfade_setting_;
};

// Reads a shaper table at x in [-1, 1] with linear interpolation; inputs outside clamp to the
// end entries and NaN reads as 0. A table of fewer than two entries reads 0.
float shaper_lookup(const std::vector<float>& table, float x) noexcept;

}  // namespace qm::dsp
