#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include <quillmarsh/dsp/biquad.hpp>

namespace qm::effects {

// Up to eight ramped biquad sections of any kinds, run in order on one sample. Inline and
// fixed-size: copying, running and resetting never allocate.
//
//     BiquadChain band = make_chain(rate, {butterworth(dsp::BiquadKind::HighPass, 300.0f, 4),
//                                          peaking(2000.0f, 1.0f, 5.0f)});
//     y = band.process(position, x);
class BiquadChain {
  public:
    static constexpr std::size_t kCapacity = 8;

    // A chain that passes its input unchanged.
    BiquadChain() noexcept : BiquadChain(48000.0f) {}

    // Copies of the first eight of `sections`; the rest are ignored. Unused slots hold
    // pass-through sections (a low-pass at the sample rate designs to unity).
    static BiquadChain from_sections(std::span<const dsp::RampedBiquad> sections,
                                     float sample_rate) noexcept;

    // One sample through the sections in use; `position` is the owner's running sample counter
    // (gliding sections redesign at its control points).
    float process(std::uint64_t position, float x) noexcept {
        if (gliding_) {
            return process_gliding(position, x);
        }
        // At rest (the usual case): no ramp to step, no redesign to wait for. The terms of the
        // past samples are summed before the new sample's, so that a sample passes each section
        // with one multiply-add instead of waiting for the whole sum: the sections run in series
        // and this is the path every sample must wait for.
        for (std::size_t i = 0; i < count_; ++i) {
            dsp::RampedBiquad& section = sections_[i];
            const dsp::BiquadCoeffs& c = section.coeffs;
            dsp::BiquadState& s = section.state[0];
            const double past = (c.b1 * s.x1 + c.b2 * s.x2) - (c.a1 * s.y1 + c.a2 * s.y2);
            const double y = c.b0 * x + past;
            s.x2 = s.x1;
            s.x1 = x;
            s.y2 = s.y1;
            s.y1 = y;
            x = static_cast<float>(y);
        }
        return x;
    }

    // This chain's sections followed by copies of `more`, the first eight in all.
    BiquadChain followed_by(std::span<const dsp::RampedBiquad> more,
                            float sample_rate) const noexcept;

    // Snaps every slot's ramps to their targets, redesigns and clears the states.
    void reset() noexcept;

    // Where the first n samples of the impulse response of a reset copy peak in magnitude (the
    // earliest of equal peaks); 0 when n is 0.
    std::uint32_t impulse_peak(std::uint64_t n) const noexcept;

    std::size_t count() const noexcept { return count_; }
    std::span<const dsp::RampedBiquad> sections() const noexcept {
        return std::span(sections_).first(count_);
    }

  private:
    // Every slot a pass-through section at `sample_rate`, none in use.
    explicit BiquadChain(float sample_rate) noexcept;

    float process_gliding(std::uint64_t position, float x) noexcept;

    std::array<dsp::RampedBiquad, kCapacity> sections_;
    std::size_t count_ = 0;
    bool gliding_ = false;  // a section in use still has a ramp to step or a redesign to do
};

// The sections of a Butterworth low- or high-pass of order 2, 4 or 8 (other orders give none),
// appended to `out` from `at`; returns the new end. Each section is a cookbook biquad with the
// resonance that makes the cascade maximally flat.
std::size_t append_butterworth(std::span<dsp::RampedBiquad> out, std::size_t at, float sample_rate,
                               dsp::BiquadKind kind, float freq_hz, int order) noexcept;

// Builds a chain from a list of filters, each a Butterworth low- or high-pass of some order or
// one other cookbook section.
struct ChainFilter {
    dsp::BiquadShape shape;
    int butterworth_order = 0;  // 0: `shape` as it is; 2, 4, 8: a Butterworth of that order
};
BiquadChain make_chain(float sample_rate, std::initializer_list<ChainFilter> filters) noexcept;

// Shorthands for the entries of make_chain.
inline ChainFilter butterworth(dsp::BiquadKind kind, float freq_hz, int order) noexcept {
    return {.shape = {.kind = kind, .freq_hz = freq_hz}, .butterworth_order = order};
}
inline ChainFilter peaking(float freq_hz, float q, float gain_db) noexcept {
    return {.shape = {
                .kind = dsp::BiquadKind::Peaking, .freq_hz = freq_hz, .q = q, .gain_db = gain_db}};
}
inline ChainFilter high_shelf(float freq_hz, float gain_db) noexcept {
    return {.shape = {.kind = dsp::BiquadKind::HighShelf, .freq_hz = freq_hz, .gain_db = gain_db}};
}

}  // namespace qm::effects
