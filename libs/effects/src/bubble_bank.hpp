#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <quillmarsh/dsp/xorshift.hpp>

namespace qm::effects {

// One synthesised bubble: a sine that glides up by a factor of 1.6 over its life under a
// raised-cosine attack and an exponential decay that reaches exactly 0 at its end. Its running
// phase, level and age live in the bank's lanes and event counters.
struct BubbleVoice {
    double freq_hz = 0.0;
    std::uint32_t wait_samples = 0;  // the start delay it was given
    std::uint32_t length_samples = 0;
    float amplitude = 0.0f;
    bool active = false;
};

// A fixed bank of 24 bubble voices fed by its own random generator. Every spawn makes its two
// draws, also when all voices are busy and the bubble is dropped, so the sequence of bubbles
// depends only on the spawns asked for.
//
//     BubbleBank bank(48000.0f);
//     bank.spawn({.level = 1.0f, .lowest_hz = 500.0f, .highest_hz = 1200.0f, .bubbles = 0.5f});
//     const double s = bank.next_sample();
class BubbleBank {
  public:
    static constexpr std::size_t kVoices = 24;
    static constexpr std::uint32_t kSeed = 0x0B0B0002u;

    struct Request {
        std::uint32_t delay_samples = 0;
        float level = 1.0f;
        float lowest_hz = 150.0f;
        float highest_hz = 900.0f;
        float bubbles = 0.0f;  // the effect's "bubbles" amount scales the amplitude
    };

    // A rate that is not finite and positive is taken as 48000.
    explicit BubbleBank(float sample_rate) noexcept;

    // [audio thread] Starts a bubble in the first free voice; none free drops it.
    void spawn(const Request& request) noexcept;
    // [audio thread] The sum of the sounding voices for one sample; moves every voice on.
    double next_sample() noexcept;
    // [audio thread] All voices silent, the generator back at its seed.
    void reset() noexcept;

    std::size_t active_count() const noexcept { return active_count_; }
    const std::array<BubbleVoice, kVoices>& voices() const noexcept { return voices_; }
    std::uint32_t attack_samples() const noexcept { return attack_samples_; }

  private:
    void start_sounding(std::size_t i) noexcept;
    void silence_lane(std::size_t i) noexcept;
    // The voice's wait is over, its attack moves, or this is its last sample; returns true when
    // the voice ends after this sample.
    bool handle_event(std::size_t i) noexcept;

    // The sounding state of each voice as one array per quantity, so that the per-sample work
    // runs over all voices in one loop without branches (silent lanes hold a level of 0).
    struct Lanes {
        std::array<double, kVoices> phase{};      // cycles, in [0, 1)
        std::array<double, kVoices> increment{};  // phase step, freq_hz × 1.6^(age / length) / rate
        std::array<double, kVoices> glide{};      // 1.6^(1 / length): the step's growth per sample
        std::array<double, kVoices> level{};      // amplitude × the decay envelope
        std::array<double, kVoices> decay{};      // e^(-4 / length): the level's factor per sample
        std::array<double, kVoices> decay_offset{};  // keeps the envelope ending exactly at 0
        std::array<double, kVoices> attack{};        // raised-cosine attack factor
    };

    std::array<BubbleVoice, kVoices> voices_{};
    Lanes lanes_;
    // Samples until each voice's next event (0: none, the voice is free), and its age then.
    // Between events a voice only sounds; events come at the end of the wait, at every sample
    // of the 1 ms attack and at the last sample of its life.
    std::array<std::uint32_t, kVoices> countdown_{};
    std::array<std::uint32_t, kVoices> event_age_{};
    dsp::XorShift32 rng_{kSeed};
    double sample_rate_;
    std::uint32_t attack_samples_;  // 1 ms, at least 1
    std::size_t active_count_ = 0;
};

}  // namespace qm::effects
