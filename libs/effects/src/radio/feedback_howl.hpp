#pragma once

#include <cstdint>
#include <optional>

#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/phrase_detector.hpp>
#include <quillmarsh/dsp/xorshift.hpp>

namespace qm::effects {

// One acoustic feedback howl: a tone near 1500 Hz that rises a little while it plays, with
// vibrato, jitter and a band of noise around it.
struct HowlSpec {
    std::uint64_t start = 0;  // stream position of its first sample
    double vibrato_hz = 0.0;
    double vibrato_depth = 0.0;
    std::uint32_t length_samples = 0;
    float tone_hz = 0.0f;
    float rise = 0.0f;             // relative pitch rise over the length
    float attack_fraction = 0.0f;  // share of the length spent rising from -24 dB
    float level = 0.0f;
    bool at_end = false;  // triggered by the end of a stretch of talk
    bool ducks = false;   // falls 60 dB over 300 ms while the speaker is loud
};

// When a megaphone howls, and the howl itself. A phrase start makes the next howl due 1.5 to
// 4.5 s later and tosses a coin; once due, a howl starts when the speaker next gets loud (coin
// false), when they stop after at least 80 ms of talk (coin true), or after 2 s of unbroken
// talk (a ducking howl). Every trigger draws the next due time and coin; only a feedback above
// 0 and no howl pending or playing lets it make a howl. The random draws come from fixed seeds,
// so the same input at the same positions gives the same howls after a reset.
class FeedbackHowl {
  public:
    // Never on the audio thread (the phrase detector allocates its history).
    explicit FeedbackHowl(float sample_rate);

    // [audio thread] Listens to the dry input `x` at the owner's running position and returns
    // this sample of howl (0 when none plays); `feedback` is 0..1.
    float process(std::uint64_t position, float x, float feedback) noexcept;
    // [audio thread] A trigger: draws the next due time and coin and, when allowed, queues a
    // howl.
    void schedule(std::uint64_t position, float feedback, bool at_end, bool ducks) noexcept;
    // [audio thread]
    void reset() noexcept;

    // True while an early howl plays and the speaker is quiet: the voice then lets the
    // feedback through its own gain.
    bool wants_override() const noexcept { return active_ && !loud_ && !active_->at_end; }

    std::optional<std::uint64_t> due() const noexcept { return due_; }
    bool coin() const noexcept { return coin_; }
    bool loud() const noexcept { return loud_; }
    const std::optional<HowlSpec>& pending() const noexcept { return pending_; }
    const std::optional<HowlSpec>& active() const noexcept { return active_; }
    float decay_factor() const noexcept { return decay_factor_; }
    float duck_decay_factor() const noexcept { return duck_decay_; }

  private:
    void control_step(std::uint64_t position, float feedback) noexcept;
    void activate() noexcept;
    float howl_sample(std::uint64_t position) noexcept;
    float draw() noexcept;

    double rate_;
    // Loudness tracking.
    dsp::RampedBiquad loud_hp_;
    dsp::RampedBiquad loud_lp_;
    float envelope_ = 0.0f;
    float attack_coef_;
    float release_coef_;
    float peak_db_ = -120.0f;
    float peak_fall_db_;
    bool loud_ = false;
    bool coin_ = true;
    std::uint32_t quiet_steps_ = 0;
    std::uint32_t loud_steps_ = 0;
    std::uint32_t long_talk_steps_ = 0;
    dsp::PhraseDetector phrases_;
    // Scheduling.
    dsp::XorShift32 scheduler_;
    std::optional<std::uint64_t> due_;
    float early_offset_min_, early_offset_max_;
    float early_length_min_, early_length_max_;
    float end_length_min_, end_length_max_;
    float due_delay_min_, due_delay_max_;
    std::uint32_t fade_out_samples_;
    std::uint32_t quiet_hold_steps_;
    std::uint32_t min_loud_steps_;
    std::uint32_t long_talk_limit_steps_;
    std::optional<HowlSpec> pending_;
    std::optional<HowlSpec> active_;
    // The playing howl.
    std::uint32_t played_ = 0;
    float decay_ = 1.0f;
    float decay_factor_ = 1.0f;
    float duck_decay_;
    // Synthesis.
    dsp::XorShift32 howl_noise_;
    double phase_ = 0.0;
    dsp::RampedBiquad band_;
    float jitter1_ = 0.0f;
    float jitter2_ = 0.0f;
    float jitter_coef_;
    float jitter_scale_;
    float noise_scale_;
};

}  // namespace qm::effects
