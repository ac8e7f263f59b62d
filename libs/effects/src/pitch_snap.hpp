#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <quillmarsh/audio-core/effect.hpp>
#include <quillmarsh/domain/param_tables.hpp>
#include <quillmarsh/dsp/linear_ramp.hpp>
#include <quillmarsh/json/json_value.hpp>

namespace qm::effects {

// The numbers are the values of the matching choices ("major" 0 … "minor-pentatonic" 5).
enum class SnapScale : std::uint8_t {
    Major = 0,
    Minor = 1,
    Pentatonic = 2,
    Chromatic = 3,
    OneNote = 4,
    MinorPentatonic = 5,
};
// "off" 0, "third" 1, "fifth" 2.
enum class SnapHarmony : std::uint8_t { Off = 0, Third = 1, Fifth = 2 };

// True for the pitch classes (0 = C) that belong to a key and scale.
using NoteMask = std::array<bool, 12>;

// The seven parameters as numbers, before their rules are applied: anything, non-finite values
// included, is accepted. The defaults are the catalogue's, those of a new effect.
struct PitchSnapSettings {
    using Param = domain::PitchSnapParam;
    static constexpr const auto& kParams = domain::kPitchSnapParams;

    float key = kParams.default_value(Param::Key);  // pitch class of the tonic, 0 = C
    float scale = kParams.default_value(Param::Scale);
    // How slowly the correction glides; 0 snaps at once.
    float speed_ms = kParams.default_value(Param::Speed);
    float amount = kParams.default_value(Param::Amount);  // share of the correction applied
    // How freely the target may leave the previous note.
    float wobble = kParams.default_value(Param::Wobble);
    // Exaggeration of the melody around the speaker's median.
    float melody = kParams.default_value(Param::Melody);
    float harmony = kParams.default_value(Param::Harmony);
};

// The pitch classes of `scale` built on `key` (0..11).
//
//     const NoteMask d_major = scale_note_mask(2, SnapScale::Major);  // D E F# G A B C#
NoteMask scale_note_mask(std::uint8_t key, SnapScale scale) noexcept;

// The note of the mask nearest to the fractional MIDI note `note`, looked for within six
// semitones of round(note); the lower one on a tie; round(note) itself when none is in reach.
//
//     snap_to_scale(scale_note_mask(0, SnapScale::Major), 61.5f);  // 62
std::int32_t snap_to_scale(const NoteMask& mask, float note) noexcept;

// One entry of the control ring: what the re-synthesis does with 16 input samples.
struct SnapControl {
    float applied_semitones = 0.0f;  // correction of the main voice
    float harmony_semitones = 0.0f;  // interval of the harmony voice above it
    float voiced = 0.0f;             // 1.0 or 0.0
    float f0_hz = 0.0f;              // 0 when unvoiced
    friend bool operator==(const SnapControl&, const SnapControl&) = default;
};

// "pitch-snap": a pitch corrector. It follows the voice's fundamental, picks a note of the key
// and scale with hysteresis, glides the correction, and re-synthesises the voice by
// pitch-synchronous overlap-add 64 ms behind the input, so a correction found at a note's start
// also reaches that start. "harmony" adds a second voice a third or a fifth above, inside the
// scale. Parameters (domain::PitchSnapParam): the key, scale and harmony (structural); the speed
// (ms), the amount (glides over 20 ms), the wobble and the melody.
class PitchSnapEffect final : public audio::Effect {
  public:
    explicit PitchSnapEffect(const PitchSnapSettings& settings) noexcept;
    static PitchSnapEffect from_settings(const JsonValue& settings);
    PitchSnapEffect(PitchSnapEffect&&) noexcept;
    PitchSnapEffect& operator=(PitchSnapEffect&&) noexcept;
    ~PitchSnapEffect() override;

    std::expected<void, audio::AudioCoreError> prepare(const audio::ProcessConfig& config) override;
    void reset() noexcept override;                                      // [audio thread]
    void set_param(std::uint16_t index, float value) noexcept override;  // [audio thread]
    void process(const audio::ProcessContext& context, std::span<float> samples) noexcept override;
    std::uint32_t latency() const noexcept override { return latency_; }
    // The delay plus the reach of the last grains.
    std::uint32_t tail() const noexcept override { return tail_; }

    std::uint8_t key() const noexcept { return key_; }
    SnapScale scale() const noexcept { return scale_; }
    SnapHarmony harmony() const noexcept { return harmony_; }
    const NoteMask& note_mask() const noexcept { return mask_; }
    float speed_ms() const noexcept { return speed_ms_; }
    float amount_target() const noexcept { return amount_.target; }
    float wobble() const noexcept { return wobble_; }
    float melody() const noexcept { return melody_; }

    // The control entry that covers the input sample at running position `position`, as it
    // stands now; nothing before preparation.
    std::optional<SnapControl> control_at(std::uint64_t position) const noexcept;
    // The delay of the pitch estimates behind the input, in samples.
    std::uint64_t tracker_delay() const noexcept;
    std::uint64_t analysis_delay() const noexcept;

  private:
    struct Engine;

    void control_step(std::uint64_t position, std::uint64_t in_ring) noexcept;
    void decide_note(std::uint64_t position, float f0_hz, float clarity) noexcept;
    void mark_note_start(std::uint64_t position, float f0_hz) noexcept;
    float harmony_interval(std::int32_t note) const noexcept;
    void update_glide() noexcept;

    // Parameters.
    std::uint8_t key_;
    SnapScale scale_;
    SnapHarmony harmony_;
    NoteMask mask_;
    float speed_ms_;
    dsp::LinearRamp amount_;
    float wobble_;
    float melody_;

    // Note tracking.
    std::array<float, 240> histogram_{};  // quarter-semitone bins from MIDI note 24
    float histogram_total_ = 0.0f;
    float histogram_decay_ = 1.0f;
    std::optional<float> median_note_;
    std::optional<std::int32_t> held_note_;
    std::optional<std::int32_t> one_note_target_;
    float note_f0_hz_ = 0.0f;  // the frequency at which the held note was last set
    float target_semitones_ = 0.0f;
    float smoothed_semitones_ = 0.0f;
    float applied_semitones_ = 0.0f;
    float harmony_semitones_ = 0.0f;
    float glide_coeff_ = 1.0f;  // share of the way covered per control step
    bool voiced_ = false;
    std::uint32_t since_unvoiced_ = UINT32_MAX;
    dsp::LinearRamp harmony_gain_;

    // Derived from the rate.
    std::uint32_t hold_samples_ = 0;
    std::uint32_t fade_samples_ = 1;
    std::uint32_t ramp_samples_ = 0;
    std::uint32_t harmony_ramp_samples_ = 1;
    float rate_ = 48000.0f;
    std::uint32_t latency_ = 0;
    std::uint32_t tail_ = 0;

    std::uint64_t block_base_ = 0;  // running position of the first block after a reset
    bool block_base_set_ = false;
    std::unique_ptr<Engine> engine_;
};

}  // namespace qm::effects
