#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <quillmarsh/dsp/world/synth.hpp>

#include "baby/analysis_signals.hpp"
#include "baby/baby_levers.hpp"
#include "baby/baby_output_ring.hpp"
#include "baby/baby_settings.hpp"
#include "baby/world_analyzer.hpp"

namespace qm::effects::baby {

// The built-in settings of the baby chain around analysis and synthesis.
struct BabyChainConfig {
    double min_pitch_ratio = 0.4;         // output f0 stays above 0.4 × pitch
    double max_pitch_ratio = 1.8;         // output f0 stays below 1.8 × pitch
    double neutral_expression = 1.0;      // intonation factor while the median is unknown
    double aperiodicity_smoothing = 0.5;  // weight of the previous frame's aperiodicity
    double unvoiced_gain_db = -6.0;       // envelope gain of unvoiced speech-like frames
    double gate_range_db = 30.0;          // most attenuation of the gate
    double gate_ratio = 3.0;              // dB of attenuation per dB below the gate threshold
    double gate_attack_ms = 2.0;
    double gate_release_ms = 80.0;
    std::uint64_t synth_block = 64;    // samples per render
    std::uint64_t synth_queue = 64;    // frames in the synthesizer's queue
    double output_highpass_hz = 60.0;  // fixed output high-pass (0: off)
};

// The baby voice's signal path at 48 kHz: streaming WORLD analysis of the input, a new f0
// contour and a transformed envelope and aperiodicity per 5 ms frame (the child style through
// BabyLevers, the classic style through a fixed pitch map and a uniform formant shift),
// streaming WORLD synthesis, then a gate driven by the analysed level over the noise floor, a
// fixed 60 Hz high-pass and (child) the levers' tracking high-pass and trim. Frame k is made
// once 240 k + 1019 samples have arrived. Nothing allocates after construction.
// [worker thread]
//
//     BabyChain chain({}, {}, params, std::nullopt, BabyStyle::classic());
//     chain.process_hop(hop, ring);  // appends what the synthesizer rendered
class BabyChain {
  public:
    static constexpr std::size_t kLevelFrames = 128;

    BabyChain(const WorldAnalyzerConfig& analyzer_config, const BabyChainConfig& config,
              const BabyParams& params, std::optional<float> speaker_median_hz,
              const BabyStyle& style);

    // Analyses any number of input samples and appends every sample synthesized to `ring`.
    void process_hop(std::span<const float> input, BabyOutputRing& ring) noexcept;
    void reset() noexcept;

    void set_params(const BabyParams& params) noexcept { params_ = params; }
    const BabyParams& params() const noexcept { return params_; }

    std::uint64_t frames() const noexcept { return frames_; }
    std::uint64_t voiced_frames() const noexcept { return voiced_frames_; }
    double median_hz() const noexcept { return median_hz_; }
    double output_f0() const noexcept { return output_f0_; }
    double gate_gain() const noexcept { return gate_gain_; }
    std::uint64_t overflow_count() const noexcept { return overflow_count_; }
    std::uint64_t rendered() const noexcept { return rendered_; }
    bool is_child() const noexcept { return levers_.has_value(); }
    const BabyLevers* levers() const noexcept { return levers_ ? &*levers_ : nullptr; }

  private:
    void transform_frame(const BabyAnalysisFrame& frame) noexcept;
    void render_blocks(BabyOutputRing& ring) noexcept;
    void smooth_aperiodicity(std::span<const double> measured, bool release) noexcept;
    void output_highpass(std::span<double> block) noexcept;

    WorldAnalyzer analyzer_;
    std::vector<double> previous_aperiodicity_;
    std::vector<double> spectrum_;
    std::vector<double> aperiodicity_;
    std::vector<double> breath_ramp_;
    dsp::world::WorldSynthesizer synthesizer_;
    std::vector<double> render_buffer_;
    std::vector<float> output_block_;
    std::optional<BabyLevers> levers_;
    std::array<AnalysisBiquad, 2> output_highpass_{};
    BabyChainConfig config_;
    BabyParams params_;
    double gate_threshold_db_;
    std::uint64_t hop_;
    std::uint64_t first_frame_offset_;
    std::uint64_t bins_;
    double expression_latch_ = -1.0;
    double output_f0_ = 0.0;
    std::array<double, kLevelFrames> level_ring_{};
    std::uint64_t level_count_ = 0;
    std::uint64_t overflow_count_ = 0;
    std::uint64_t rendered_ = 0;
    double gate_gain_ = 1.0;
    double gate_attack_;
    double gate_release_;
    bool previous_voiced_ = false;
    bool previous_aperiodicity_valid_ = false;
    bool unity_contour_ = true;
    std::uint64_t frames_ = 0;
    std::uint64_t consumed_ = 0;
    std::uint64_t voiced_frames_ = 0;
    double median_hz_ = 0.0;
};

}  // namespace qm::effects::baby
