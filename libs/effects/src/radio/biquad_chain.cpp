// A fixed-capacity cascade of cookbook biquads (Butterworth resonances per section from the
// pole angles of the maximally flat prototype).
#include "radio/biquad_chain.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm::effects {
namespace {

// Each value is 20 * log10(Q) of one second-order section, from the lowest Q to the highest. Order
// 2 has a single section with Q = 0.7071, hence -3.0103 dB.
constexpr float kOrder2[] = {-3.0103f};
constexpr float kOrder4[] = {-5.3329f, 2.3229f};
constexpr float kOrder8[] = {-5.8522f, -4.4183f, -0.9151f, 8.1743f};

std::span<const float> butterworth_resonances_db(int order) noexcept {
    switch (order) {
        case 2:
            return kOrder2;
        case 4:
            return kOrder4;
        case 8:
            return kOrder8;
        default:
            return {};
    }
}

// `dirty` counts as well as the ramps: a section whose ramps have arrived may still have to
// redesign its coefficients.
bool is_gliding(const dsp::RampedBiquad& section) noexcept {
    return section.dirty || section.freq_hz.is_moving() || section.resonance_db.is_moving() ||
           section.q.is_moving() || section.gain_db.is_moving();
}

}  // namespace

// Fills all the slots but leaves count_ at 0, so no section runs until from_sections() sets the
// count.
BiquadChain::BiquadChain(float sample_rate) noexcept {
    sections_.fill(
        dsp::RampedBiquad(sample_rate, {.kind = dsp::BiquadKind::LowPass, .freq_hz = sample_rate}));
}

BiquadChain BiquadChain::from_sections(std::span<const dsp::RampedBiquad> sections,
                                       float sample_rate) noexcept {
    BiquadChain chain(sample_rate);
    chain.count_ = std::min(sections.size(), kCapacity);
    std::copy_n(sections.begin(), chain.count_, chain.sections_.begin());
    // Has to be worked out here, because process() chooses its path by this flag and the resting
    // path neither steps ramps nor redesigns.
    chain.gliding_ = std::any_of(sections.begin(), sections.begin() + chain.count_, is_gliding);
    return chain;
}

BiquadChain BiquadChain::followed_by(std::span<const dsp::RampedBiquad> more,
                                     float sample_rate) const noexcept {
    std::array<dsp::RampedBiquad, kCapacity> joined;
    const auto end = std::copy_n(sections_.begin(), count_, joined.begin());
    // count_ never exceeds the capacity, so the subtraction cannot wrap. Six sections followed by
    // four leave room for two; the last two are dropped.
    const std::size_t room = std::min(more.size(), kCapacity - count_);
    std::copy_n(more.begin(), room, end);
    return from_sections(std::span(joined).first(count_ + room), sample_rate);
}

float BiquadChain::process_gliding(std::uint64_t position, float x) noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        x = sections_[i].process(position, x);
    }
    // Checked after each sample, so the chain returns to the faster resting path as soon as the
    // last section settles.
    gliding_ = std::any_of(sections_.begin(), sections_.begin() + count_, is_gliding);
    return x;
}

void BiquadChain::reset() noexcept {
    // Unused slots are reset too. Afterwards no ramp is left to step, which is why the flag can be
    // cleared.
    for (dsp::RampedBiquad& section : sections_) {
        section.reset();
    }
    gliding_ = false;
}

std::uint32_t BiquadChain::impulse_peak(std::uint64_t n) const noexcept {
    // Works on a copy, so the chain's own states and ramps are untouched. The cost is n samples
    // through the whole chain.
    BiquadChain probe = *this;
    probe.reset();
    float best = 0.0f;
    std::uint64_t best_index = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const float y = std::fabs(probe.process(i, i == 0 ? 1.0f : 0.0f));
        // The strict comparison keeps the earliest of equal peaks, and index 0 if the response is
        // silent.
        if (y > best) {
            best = y;
            best_index = i;
        }
    }
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(best_index, std::numeric_limits<std::uint32_t>::max()));
}

std::size_t append_butterworth(std::span<dsp::RampedBiquad> out, std::size_t at, float sample_rate,
                               dsp::BiquadKind kind, float freq_hz, int order) noexcept {
    for (const float resonance_db : butterworth_resonances_db(order)) {
        // A full `out` cuts the cascade short, so the caller needs room for order / 2 sections to
        // get the complete filter.
        if (at >= out.size()) {
            break;
        }
        out[at++] = dsp::RampedBiquad(
            sample_rate, {.kind = kind, .freq_hz = freq_hz, .resonance_db = resonance_db});
    }
    return at;
}

// Filters are laid out in list order. A Butterworth entry uses only the kind and frequency of its
// shape and takes several slots: one of order 4 plus a peaking filter fill three. Sections beyond
// the eighth are dropped without notice.
BiquadChain make_chain(float sample_rate, std::initializer_list<ChainFilter> filters) noexcept {
    std::array<dsp::RampedBiquad, BiquadChain::kCapacity> sections;
    std::size_t count = 0;
    for (const ChainFilter& filter : filters) {
        if (filter.butterworth_order != 0) {
            count = append_butterworth(sections, count, sample_rate, filter.shape.kind,
                                       filter.shape.freq_hz, filter.butterworth_order);
        } else if (count < sections.size()) {
            sections[count++] = dsp::RampedBiquad(sample_rate, filter.shape);
        }
    }
    return BiquadChain::from_sections(std::span(sections).first(count), sample_rate);
}

}  // namespace qm::effects
