#pragma once

#include <array>
#include <cstddef>
#include <span>

#include <quillmarsh/dsp/vocoder_band.hpp>

namespace qm::effects {

// The robot's vocoder has twenty bands from 120 to 7500 Hz.
inline constexpr std::size_t kVocoderBands = 20;

// The three signals each band filters and follows.
enum class BandRole : std::size_t { Voice = 0, Carrier = 1, Noise = 2 };

// The twenty bands of a channel vocoder run side by side: every filter section and every
// follower of all bands is one lane of plain arrays (lane = role × 20 + band), so each step is a
// loop over 60 independent lanes that the compiler turns into vector instructions. It gives the
// results of twenty separate `dsp::VocoderBand`s, run at position 0 with envelopes below 1e-15
// stored as 0, to rounding.
//
//     VocoderBandLanes lanes(bands);              // the coefficients of twenty VocoderBands
//     lanes.process(voice, carrier, noise);       // one sample of the three signals
//     const float out = lanes.mix(sibilance);     // the bands' contributions, summed
class VocoderBandLanes {
  public:
    static constexpr std::size_t kLanes = 3 * kVocoderBands;
    // A band's gain is capped, so a band whose carrier is silent cannot explode.
    static constexpr float kMaxBandGain = 100.0f;
    // Envelopes (mean squares) below this are stored as 0.
    static constexpr float kEnvelopeFloor = 1e-15f;

    // Takes the current coefficients of every band's three filters and followers; the state
    // starts at zero. The filters are taken as cookbook band-passes at rest (the robot never
    // glides them) and the followers as power detectors.
    explicit VocoderBandLanes(std::span<const dsp::VocoderBand, kVocoderBands> bands) noexcept;

    // [audio thread] Filters one sample of each signal through every band and follows the
    // three levels of each band.
    void process(float voice, float carrier, float noise) noexcept;

    // [audio thread] The sum over the bands, in band order, of each band's carrier and noise
    // outputs scaled to the band's voice level: the carrier weighted by 1 - sibilance and the
    // noise by sibilance. A band whose voice level is 0 adds nothing.
    float mix(float sibilance) const noexcept;

    // [audio thread] Clears filter states and envelopes; the coefficients stay.
    void reset() noexcept;

    // The last filter output and level of one band's signal.
    float output(BandRole role, std::size_t band) const noexcept {
        return output_[lane(role, band)];
    }
    float level(BandRole role, std::size_t band) const noexcept { return level_[lane(role, band)]; }

  private:
    static constexpr std::size_t lane(BandRole role, std::size_t band) noexcept {
        return static_cast<std::size_t>(role) * kVocoderBands + band;
    }

    // The direct-form-I history of the two sections in series, in double precision like the
    // separate filters. The second section's inputs are the first one's outputs, so three
    // signals cover both: the input, the middle and the output. Each keeps its last two values
    // in two slots whose roles swap every sample, so a step writes one slot per signal.
    struct History {
        alignas(64) std::array<double, kLanes> input{};
        alignas(64) std::array<double, kLanes> middle{};
        alignas(64) std::array<double, kLanes> output{};
    };

    alignas(64) std::array<double, kLanes> b0_{};
    alignas(64) std::array<double, kLanes> a1_{};
    alignas(64) std::array<double, kLanes> a2_{};
    std::array<History, 2> history_{};  // [newer_] one sample back, the other two
    std::size_t newer_ = 0;
    alignas(64) std::array<float, kLanes> rise_{};
    alignas(64) std::array<float, kLanes> fall_{};
    alignas(64) std::array<float, kLanes> envelope_{};
    alignas(64) std::array<float, kLanes> output_{};
    alignas(64) std::array<float, kLanes> level_{};
};

}  // namespace qm::effects
