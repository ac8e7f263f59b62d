#pragma once

#include <cstdint>

#include <quillmarsh/dsp/voice_activity.hpp>

namespace qm::dsp {

struct GateEvents {
    bool opened = false;
    bool closed = false;

    friend bool operator==(const GateEvents&, const GateEvents&) = default;
};

// A fast voice-activity gate against an adaptive noise floor. The floor estimate restarts at
// 15 ms and 100 ms; until 1015 ms the gate decides against a floor capped at -62 dB (so it opens
// at -44 dBFS whatever was measured). It closes after 300 ms below its closing level and then
// stays closed for at least 60 ms.
class SpeechGate {
  public:
    // A rate that is not finite and positive is taken as 48000.
    explicit SpeechGate(float sample_rate);

    // `position` is the owner's running sample counter; decisions happen at control points.
    GateEvents process(std::uint64_t position, float x) noexcept;
    void reset() noexcept;

    // The level (dBFS) below which the gate never opens, whatever the noise floor; -44 unless
    // set. Kept by reset.
    void set_opening_level_db(float db) noexcept { min_open_db_ = db; }
    float opening_level_db() const noexcept { return min_open_db_; }

    bool is_open() const noexcept { return open_; }
    bool is_settled() const noexcept { return settled_; }
    float level_db() const noexcept { return level_.level_db; }
    float floor_db() const noexcept { return floor_.floor_db; }
    std::uint64_t hold() const noexcept { return hold_; }

  private:
    NoiseFloorTracker floor_;
    std::uint64_t samples_ = 0;
    std::uint64_t restart_a_;
    std::uint64_t restart_b_;
    std::uint64_t settle_;
    std::uint64_t open_samples_ = 0;
    std::uint64_t quiet_samples_ = 0;
    std::uint64_t hold_;
    std::uint64_t since_close_;
    std::uint64_t reopen_gap_;
    VoiceBandLevel level_;
    float min_open_db_ = -44.0f;
    float floor_at_open_ = kSilenceDb;
    float sec_per_sample_;
    bool settled_ = false;
    bool open_ = false;
};

}  // namespace qm::dsp
