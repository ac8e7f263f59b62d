/*
 * Sets up a pitch-synchronous overlap-add engine and places its pitch marks by waveform matching.
 * The constructor turns the settings into period limits in samples and picks one power-of-two ring
 * length, shared by the input and both rings of each voice, so that masking with `mask` can
 * replace a modulo. find_epoch refines a predicted mark by scoring nearby positions with
 * similarity, which reads the input ring. Positions are absolute sample counts, so a window must
 * still lie within the last ring length of input when it is compared.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/numeric.hpp>
#include <quillmarsh/dsp/psola.hpp>

namespace qm::dsp {

Psola::Psola(float rate_in, const PsolaSettings& settings)
    : extra(settings.extra_samples), sample_rate(rate_or_default(rate_in)) {
    // fmax also drops a NaN, so the divisor below is at least 1 Hz.
    const float lowest = std::fmax(settings.lowest_hz, 1.0f);
    const auto longest = saturating_cast<std::uint64_t>(std::ceil(sample_rate / lowest));
    max_period = static_cast<float>(longest);
    history = std::max<std::uint64_t>(
        saturating_add<std::uint64_t>(
            extra, saturating_add<std::uint64_t>(
                       saturating_cast<std::uint64_t>(std::ceil(1.5f * max_period)), 2)),
        settings.min_history_samples);
    // Checked before the sum, which could otherwise wrap round to a small ring.
    constexpr char kTooLong[] = "overlap-add ring too long";
    checked_float_length(longest, kTooLong);
    checked_float_length(history, kTooLong);
    // At 48 kHz with a 60 Hz lowest pitch, no extra samples and a small minimum history, longest
    // is 800 and history 1202, so 1202 + 3200 + 16 = 4418 rounds up to a ring of 8192.
    const std::uint64_t ring_len =
        std::bit_ceil(checked_float_length(history + 4 * longest + 16, kTooLong));
    mask = ring_len - 1;
    // A highest_hz below the lowest pitch is raised to it, and min_period is at least 2 samples.
    min_period = std::fmax(2.0f, std::floor(sample_rate / std::fmax(settings.highest_hz, lowest)));
    five_ms = std::round(sample_rate / 200.0f);

    input.assign(ring_len, 0.0f);
    for (std::size_t k = 0; k < kFadeSteps; ++k) {
        fade[k] = static_cast<float>(
            0.5 + 0.5 * std::cos(static_cast<double>(k) * std::numbers::pi / kFadeSteps));
    }
    fade[kFadeSteps] = 0.0f;
    marks.assign(kMarks, {0, 0});
    voices.resize(std::max<std::uint64_t>(settings.voices, 1));
    for (Voice& voice : voices) {
        voice.ring_a.assign(ring_len, 0.0f);
        voice.ring_b.assign(ring_len, 0.0f);
    }
}

// The energy is that of the candidate window alone. length must not exceed the ring, or the masked
// reads would count samples twice.
Psola::Similarity Psola::similarity(std::uint64_t reference, std::uint64_t candidate,
                                    std::uint64_t length) const noexcept {
    reference &= mask;
    candidate &= mask;
    double correlation[2] = {0.0, 0.0};
    double energy[2] = {0.0, 0.0};
    if (reference + length <= input.size() && candidate + length <= input.size()) {
        // Neither window wraps: plain pointers, two partial sums each.
        const float* a = input.data() + reference;
        const float* b = input.data() + candidate;
        std::uint64_t k = 0;
        for (; k + 2 <= length; k += 2) {
            for (std::uint64_t j = 0; j < 2; ++j) {
                const double v = b[k + j];
                correlation[j] += static_cast<double>(a[k + j]) * v;
                energy[j] += v * v;
            }
        }
        for (; k < length; ++k) {
            const double v = b[k];
            correlation[0] += static_cast<double>(a[k]) * v;
            energy[0] += v * v;
        }
    } else {
        for (std::uint64_t k = 0; k < length; ++k) {
            const double v = input[(candidate + k) & mask];
            correlation[0] += static_cast<double>(input[(reference + k) & mask]) * v;
            energy[0] += v * v;
        }
    }
    return {correlation[0] + correlation[1], energy[0] + energy[1]};
}

// Period 100, previous mark 1000 and prediction 1100 give half 50 and radius 12: the 100 samples
// from 950 are compared with those from 1038 up to 1062. Without enough input on either side the
// prediction is returned unchanged.
std::int64_t Psola::find_epoch(std::int64_t prev_mark, std::int64_t predicted,
                               float period) const noexcept {
    const auto half = saturating_cast<std::int64_t>(period / 2.0f);
    const std::int64_t radius =
        std::max<std::int64_t>(1, saturating_cast<std::int64_t>(period / 8.0f));
    // Wide arithmetic: a huge period must not overflow the comparison.
    const auto needed = static_cast<__int128>(predicted) + half + radius;
    if (prev_mark < half || static_cast<__int128>(written) - 1 < needed) {
        return predicted;
    }

    const auto length = static_cast<std::uint64_t>(std::max<std::int64_t>(0, 2 * half));
    std::int64_t best_offset = 0;
    double best_score = -3.4028235e38;
    for (std::int64_t i = -radius; i <= radius; ++i) {
        const std::int64_t candidate = predicted + i;
        // A window starting at or before the previous mark is passed over, which keeps the match
        // from settling on the same epoch. If every candidate is passed over, the prediction
        // stands.
        if (candidate - half <= prev_mark) {
            continue;
        }
        const Similarity s = similarity(static_cast<std::uint64_t>(prev_mark - half),
                                        static_cast<std::uint64_t>(candidate - half), length);
        // The reference energy is the same for every candidate, so leaving it out does not change
        // their ranking. On a tie the earliest offset stays.
        const double score = s.energy > 0.0 ? s.correlation / std::sqrt(s.energy) : 0.0;
        if (score > best_score) {
            best_score = score;
            best_offset = i;
        }
    }
    return predicted + best_offset;
}

}  // namespace qm::dsp
