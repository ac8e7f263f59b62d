#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <quillmarsh/audio-core/frame_processor.hpp>
#include <quillmarsh/json/json_value.hpp>

#include "baby/baby_chain.hpp"
#include "baby/baby_output_ring.hpp"
#include "baby/baby_settings.hpp"
#include "soft_limiter.hpp"

namespace qm::effects::baby {

// The frame processor of the "baby" effect: BabyChain at 48 kHz in hops of 240 samples, behind
// an output ring primed with 1626 zeros plus what 59 samples of silence make the chain produce,
// which fixes its latency at 1685 samples; then the soft limiter. The four user parameters
// glide over 4 hops; the style is fixed at construction. Built on the lane-builder thread, then
// run by an AsyncProcessor's worker. Nothing allocates after construction.
//
//     auto processor = BabyProcessor::from_settings(settings);
//     audio::AsyncProcessor host(std::move(processor), settings_of_the_factory);
class BabyProcessor final : public audio::FrameProcessor {
  public:
    static constexpr std::uint32_t kSampleRate = 48000;
    static constexpr std::uint32_t kHop = 240;
    static constexpr std::size_t kRingCapacity = 2229;  // 46.4 ms
    static constexpr std::size_t kPrimeZeros = 1626;
    static constexpr std::size_t kPrimeSilence = 59;
    static constexpr std::uint32_t kLatency = kPrimeZeros + kPrimeSilence;
    static constexpr std::uint32_t kRampHops = 4;
    static constexpr std::size_t kWarmUpHops = 200;

    // Parameters, "speakerMedianHz", "style" and "lab" from the effect's settings object.
    static std::unique_ptr<BabyProcessor> from_settings(const JsonValue& settings);

    BabyProcessor(const BabyParams& params, std::optional<float> speaker_median_hz,
                  const BabyStyle& style);

    // [builder thread]
    audio::FrameSpec spec() const override;
    // [builder thread] One second of a sawtooth voice (120 Hz, a pause, 220 Hz), then reset.
    std::expected<void, audio::FrameError> warm_up() override;
    // [worker thread] Never fails.
    std::expected<void, audio::FrameError> process_frame(std::span<const float> input,
                                                         std::span<float> output) override;
    // [worker thread]
    void reset() override;
    // [worker thread] By domain::BabyParam: the pitch, size, expression and breath; the style
    // (fixed at construction) and unknown indices are ignored.
    void set_param(std::uint16_t index, float value) override;
    // [worker thread] Once at least 10 s of voiced frames were analysed.
    std::optional<float> median_f0_hz() const override;

    const BabyChain& chain() const noexcept { return chain_; }
    std::uint64_t underrun_count() const noexcept { return underrun_count_; }
    std::size_t ring_size() const noexcept { return ring_.size(); }
    // The current value of parameter `index` (pitch, size, expression or breath) on its glide;
    // 0 for other indices.
    double param(std::uint16_t index) const noexcept {
        return index < ramps_.size() ? ramps_[index].current : 0.0;
    }

  private:
    struct Ramp {
        double current = 0.0;
        double target = 0.0;
        double step = 0.0;
        std::uint32_t remaining = 0;
    };

    BabyParams ramped_params() const noexcept;
    void prime() noexcept;

    BabyChain chain_;
    BabyOutputRing ring_;
    std::array<Ramp, 4> ramps_{};  // parameter-list order: pitch, size, expression, breath
    std::uint64_t underrun_count_ = 0;
    SoftLimiter limiter_;
};

}  // namespace qm::effects::baby
