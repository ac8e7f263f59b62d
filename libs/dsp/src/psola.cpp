#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/numeric.hpp>
#include <quillmarsh/dsp/psola.hpp>

namespace qm::dsp {

Psola::Psola(float rate_in, float lowest_hz, float highest_hz, std::uint64_t voice_count,
             std::uint32_t extra_in, std::uint32_t min_history)
    : extra(extra_in), sample_rate(rate_or_default(rate_in)) {
    const float lowest = std::fmax(lowest_hz, 1.0f);
    const auto longest = saturating_cast<std::uint64_t>(std::ceil(sample_rate / lowest));
    max_period = static_cast<float>(longest);
    history = std::max<std::uint64_t>(
        extra + saturating_cast<std::uint64_t>(std::ceil(1.5f * max_period)) + 2, min_history);
    const std::uint64_t ring_len = std::bit_ceil(history + 4 * longest + 16);
    mask = ring_len - 1;
    min_period = std::fmax(2.0f, std::floor(sample_rate / std::fmax(highest_hz, lowest)));
    five_ms = std::round(sample_rate / 200.0f);

    input.assign(ring_len, 0.0f);
    for (std::size_t k = 0; k < kFadeSteps; ++k) {
        fade[k] = static_cast<float>(
            0.5 + 0.5 * std::cos(static_cast<double>(k) * std::numbers::pi / kFadeSteps));
    }
    fade[kFadeSteps] = 0.0f;
    marks.assign(kMarks, {0, 0});
    voices.resize(std::max<std::uint64_t>(voice_count, 1));
    for (Voice& voice : voices) {
        voice.ring_a.assign(ring_len, 0.0f);
        voice.ring_b.assign(ring_len, 0.0f);
    }
}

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

    const auto at = [this](std::int64_t index) {
        return static_cast<double>(input[static_cast<std::uint64_t>(index) & mask]);
    };
    std::int64_t best_offset = 0;
    double best_score = -3.4028235e38;
    for (std::int64_t i = -radius; i <= radius; ++i) {
        const std::int64_t candidate = predicted + i;
        if (candidate - half <= prev_mark) {
            continue;
        }
        double correlation = 0.0;
        double energy = 0.0;
        for (std::int64_t k = 0; k < 2 * half; ++k) {
            const double v = at(candidate - half + k);
            correlation += at(prev_mark - half + k) * v;
            energy += v * v;
        }
        const double score = energy > 0.0 ? correlation / std::sqrt(energy) : 0.0;
        if (score > best_score) {
            best_score = score;
            best_offset = i;
        }
    }
    return predicted + best_offset;
}

}  // namespace qm::dsp
