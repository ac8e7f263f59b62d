#pragma once

#include <cstdint>
#include <vector>

#include <quillmarsh/dsp/voice_activity.hpp>

namespace qm::dsp {

struct PhraseEvents {
    bool opened = false;
    bool onset = false;  // an opening is also an onset
    bool closed = false;

    friend bool operator==(const PhraseEvents&, const PhraseEvents&) = default;
};

// Reports when a spoken phrase opens, each fresh onset within it (a syllable rising 6 dB above
// the lowest level of the last 30 ms) and when it closes (250 ms below the closing level),
// against an adaptive noise floor. Nothing is detected during the first 100 ms.
class PhraseDetector {
  public:
    // A rate that is not finite and positive is taken as 48000.
    explicit PhraseDetector(float sample_rate);

    // `position` is the owner's running sample counter; decisions happen at control points.
    PhraseEvents process(std::uint64_t position, float x) noexcept;
    void reset() noexcept;

    bool is_open() const noexcept { return open_; }
    float level_db() const noexcept { return level_.level_db; }
    float floor_db() const noexcept { return floor_.floor_db; }
    std::size_t history_size() const noexcept { return history_.size(); }
    std::uint64_t blocks_per_slot() const noexcept { return floor_.blocks_per_slot; }
    std::uint64_t hold() const noexcept { return hold_; }

  private:
    std::vector<float> history_;  // levels of the last 30 ms of control points
    std::uint64_t samples_ = 0;
    std::uint64_t warmup_;
    NoiseFloorTracker floor_;
    std::uint64_t open_samples_ = 0;
    std::uint64_t quiet_samples_ = 0;
    std::uint64_t hold_;
    std::uint64_t history_pos_ = 0;
    VoiceBandLevel level_;
    float floor_at_open_ = kSilenceDb;
    float sec_per_sample_;
    float peak_db_ = kSilenceDb;
    bool open_ = false;
    bool armed_ = false;  // an onset may be reported
};

}  // namespace qm::dsp
