#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::audio {

struct AdaptiveResamplerSettings {
    double nominal_ratio = 1.0;         // output rate over input rate
    double max_relative_ratio = 1.012;  // the ratio stays within nominal ×/÷ this
    // How far the caller steers the ratio from nominal in steady use: the stopband starts this
    // much below the lower Nyquist frequency, so that a steered ratio aliases nothing either.
    double steering = 0.003;
    std::size_t max_output_frames = 480;
    // The flat band, as a fraction of the lower of the two Nyquist frequencies.
    double passband = 0.9;
    double stopband_attenuation_db = 100.0;
    std::size_t oversampling = 512;  // table phases per input sample
};

// Adaptive windowed-sinc resampler for one channel with a fixed output block and variable
// input: the caller asks how many input frames the next block needs, hands exactly those over
// and gets the block. The ratio may change while it runs; a change is ramped linearly across the
// next block so that it never clicks.
//
// The kernel is a Kaiser-windowed sinc sized from the settings: flat to `passband` of the lower
// Nyquist frequency, `stopband_attenuation_db` down from that Nyquist frequency on (see the
// source for the figures). The output lags the input by half the kernel's taps, in input frames.
//
//     auto r = AdaptiveResampler::create({.nominal_ratio = 44100.0 / 48000.0,
//                                         .max_output_frames = 441});
//     std::size_t need = r->input_frames_needed();
//     r->process(input.first(need), output);  // output.size() == r->output_frames()
class AdaptiveResampler {
  public:
    static std::expected<AdaptiveResampler, std::string> create(
        const AdaptiveResamplerSettings& settings);

    // The taps of the kernel these settings give (a multiple of 8), or an error text when they
    // describe no filter.
    static std::expected<std::size_t, std::string> kernel_taps(
        const AdaptiveResamplerSettings& settings);

    // Moves the ratio to `ratio` across the next block; false (nothing changes) when it lies
    // outside the allowed range or is not finite. [audio thread]
    bool set_ratio(double ratio) noexcept;
    double ratio() const noexcept { return target_ratio_; }
    double nominal_ratio() const noexcept { return nominal_ratio_; }

    // The output block of the following process calls, 1 to max_output_frames. [audio thread]
    bool set_output_frames(std::size_t frames) noexcept;
    std::size_t output_frames() const noexcept { return output_frames_; }

    // Input frames the next block needs. [audio thread]
    std::size_t input_frames_needed() const noexcept;
    // The most input frames any block can need: the size of a caller's scratch.
    std::size_t max_input_frames() const noexcept { return max_input_frames_; }

    // Consumes `input` (exactly input_frames_needed() frames) and fills `output`
    // (output_frames() frames). [audio thread]
    std::expected<void, std::string_view> process(std::span<const float> input,
                                                  std::span<float> output) noexcept;

    // Back to silence (no input is remembered), the nominal ratio and the largest output block.
    // [audio thread]
    void reset() noexcept;

    // The group delay in input frames.
    double delay_input_frames() const noexcept { return static_cast<double>(half_); }
    std::size_t taps() const noexcept { return taps_; }

  private:
    AdaptiveResampler() = default;

    // The input positions of the coming block's outputs: the step between outputs moves
    // linearly from the current to the target step, reaching the target on the block's last step.
    struct Ramp {
        double time;
        double step;
        double bend;
        // Input position of output i (the first output is at i = 0).
        double at(double i) const noexcept { return time + i * step + bend * i * (i + 1.0); }
    };
    Ramp ramp() const noexcept;

    double nominal_ratio_ = 1.0;
    double min_ratio_ = 1.0;
    double max_ratio_ = 1.0;
    double current_ratio_ = 1.0;
    double target_ratio_ = 1.0;
    std::size_t taps_ = 64;
    std::size_t half_ = 32;
    std::size_t oversampling_ = 512;
    std::size_t max_output_frames_ = 0;
    std::size_t output_frames_ = 0;
    std::size_t max_input_frames_ = 0;

    // Row p (p = 0 .. oversampling) holds the taps for the fractional phase p / oversampling;
    // tap k weighs input frame floor(t) − half + 1 + k.
    std::vector<float> table_;
    // Input history: frames from index 0; `time_` is the position of the next output.
    std::vector<float> history_;
    std::size_t filled_ = 0;
    double time_ = 0.0;
};

}  // namespace qm::audio
