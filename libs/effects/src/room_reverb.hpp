#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <quillmarsh/dsp/biquad.hpp>
#include <quillmarsh/dsp/delay_ring.hpp>
#include <quillmarsh/dsp/envelope_follower.hpp>
#include <quillmarsh/dsp/fdn_reverb.hpp>

#include "soft_limiter.hpp"

namespace qm::effects {

enum class RoomSpace : std::uint8_t { Cave = 0, Stadium = 1, Cathedral = 2, Bathroom = 3 };

struct EarlyReflection {
    float delay_ms = 0.0f;
    float level_db = 0.0f;
};

// The acoustic description of one space.
struct RoomPreset {
    std::array<EarlyReflection, 7> reflections;
    std::size_t reflection_count = 0;
    float early_damping_hz = 0.0f;  // one-pole smoothing of the summed reflections
    float predelay_ms = 0.0f;       // before the reverb
    float reverb_size = 1.0f;
    float low_decay_s = 1.0f;  // also the effect's tail
    float high_decay_s = 1.0f;
    float wet_gain_db = 0.0f;
};

const RoomPreset& room_preset(RoomSpace space) noexcept;

// The loudspeaker colour of the stadium: band-limiting filters around a hard two-stage
// compressor and tanh saturation, as a PA system sounds from the stands.
class StadiumChain {
  public:
    explicit StadiumChain(float sample_rate) noexcept;
    float process(float x) noexcept;
    void reset() noexcept;

  private:
    dsp::RampedBiquad hp380_a_;
    dsp::RampedBiquad hp380_b_;
    dsp::RampedBiquad peak1900_;
    dsp::RampedBiquad peak9000_;
    dsp::RampedBiquad hp380_c_;
    float lp8k_coef_;
    float lp8k_state_ = 0.0f;
    float lp4k_coef_;
    float lp4k_state_ = 0.0f;
    dsp::EnvelopeFollower compressor_env_;  // RMS of the signal before the drive
    dsp::EnvelopeFollower limiter_env_;     // peak, instant attack
};

// The room of one space at one rate: early reflections, a pre-delayed feedback-delay-network
// reverb, the stadium's PA colour, a constant-power dry/wet mix and the output soft limiter.
// Every buffer is allocated here; processing never allocates.
//
//     RoomReverb room(RoomSpace::Bathroom, 48000.0f);
//     y = room.process(x, 0.45f);   // 45 % wet
class RoomReverb {
  public:
    RoomReverb(RoomSpace space, float sample_rate);

    // One output sample at the wet share `mix` (0..1). Input that is not finite counts as 0.
    float process(float x, float mix) noexcept;
    void reset() noexcept;

    bool has_pa() const noexcept { return pa_ != nullptr; }
    std::uint64_t predelay_samples() const noexcept { return predelay_; }
    std::uint64_t early_delay(std::size_t tap) const noexcept { return taps_[tap].delay; }
    std::size_t early_count() const noexcept { return tap_count_; }

  private:
    struct Tap {
        std::uint64_t delay = 1;
        float gain = 0.0f;
    };

    std::unique_ptr<StadiumChain> pa_;
    dsp::DelayRing predelay_ring_;
    std::uint64_t predelay_;
    dsp::DelayRing early_ring_;
    std::array<Tap, 16> taps_{};
    std::size_t tap_count_ = 0;
    float early_coef_;
    float early_state_ = 0.0f;
    std::unique_ptr<dsp::FdnReverb> fdn_;
    float wet_gain_;
    SoftLimiter limiter_;
};

}  // namespace qm::effects
