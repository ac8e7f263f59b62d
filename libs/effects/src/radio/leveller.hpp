#pragma once

namespace qm::effects {

// How a Leveller rides the gain. Times are one-pole time constants.
struct LevellerSettings {
    float threshold_db = -24.0f;
    float ratio = 4.0f;
    float gate_db = -45.0f;  // below this level the gain holds still
    float min_gain_db = -12.0f;
    float max_gain_db = 9.0f;
    float envelope_ms = 300.0f;
    float gain_ms = 150.0f;
    float override_ms = 3.0f;  // how fast an override's pull fades
};

// A slow automatic gain control: a power envelope, a downward-and-upward compression curve
// around the threshold (gain limited to its range), held still in pauses below the gate level.
// An owner may pull the gain toward a target of its own for a while (override); the pull fades
// out when it stops asking.
//
//     Leveller leveller(48000.0f, {.envelope_ms = 15.0f, .gain_ms = 10.0f});
//     y = leveller.process(x);
class Leveller {
  public:
    Leveller(float sample_rate, const LevellerSettings& settings) noexcept;

    // [audio thread] One sample at the levelled gain.
    float process(float x) noexcept;
    // [audio thread] One sample at a gain pulled toward `target_db`; the envelope and the
    // levelled gain keep still.
    float process_overridden(float x, float target_db) noexcept;
    void reset() noexcept;

    float gain_db() const noexcept { return gain_db_; }
    float override_weight() const noexcept { return weight_; }

  private:
    LevellerSettings settings_;
    float envelope_coef_;
    float gain_coef_;
    float override_coef_;
    float envelope_ = 0.0f;
    float gain_db_ = 0.0f;
    float weight_ = 0.0f;
    float target_db_ = 0.0f;
};

}  // namespace qm::effects
