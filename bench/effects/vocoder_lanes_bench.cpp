// The robot's twenty vocoder bands per sample: as interleaved lanes, and as twenty separate
// bands (three band filters and three followers each) for comparison.
#include <algorithm>
#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include <quillmarsh/dsp/xorshift.hpp>

#include "robot/vocoder_bank.hpp"

namespace {

constexpr float kRate = 48000.0f;

// Makes one band per centre frequency at kRate, so both benchmarks start from the same band
// settings.
std::array<qm::dsp::VocoderBand, qm::effects::kVocoderBands> bands() {
    std::array<qm::dsp::VocoderBand, qm::effects::kVocoderBands> out;
    for (std::size_t k = 0; k < out.size(); ++k) {
        out[k] = qm::effects::make_vocoder_band(kRate, qm::effects::kVocoderCentresHz[k]);
    }
    return out;
}

void BM_VocoderLanes(benchmark::State& state) {
    qm::effects::VocoderBandLanes lanes(bands());
    qm::dsp::XorShift32 white(3);
    for (auto _ : state) {
        lanes.process(0.2f * white.next_sample(), white.next_sample(), white.next_sample());
        benchmark::DoNotOptimize(lanes.mix(0.25f));
    }
    // One iteration is one sample through all the bands, so items per second reads as samples per
    // second; 48,000 would just keep up with real time at kRate.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VocoderLanes);

void BM_VocoderSeparateBands(benchmark::State& state) {
    auto separate = bands();
    qm::dsp::XorShift32 white(3);
    for (auto _ : state) {
        // The braces fix the order of the draws: role 0, scaled by 0.2, takes the first, then
        // roles 1 and 2.
        const float inputs[3] = {0.2f * white.next_sample(), white.next_sample(),
                                 white.next_sample()};
        float sum = 0.0f;
        // Taken by reference, because the filters and followers carry state from one sample to the
        // next.
        for (qm::dsp::VocoderBand& band : separate) {
            float levels[3];
            float outputs[3];
            for (std::size_t role = 0; role < 3; ++role) {
                outputs[role] = band.filters[role].process(0, inputs[role]);
                levels[role] = band.followers[role].process(outputs[role]);
            }
            // Both levels must be above zero, which also keeps the division defined. The ratio is
            // capped at 100: levels of 0.5 and 0.001 give 500, so outputs[1] is scaled by 100 *
            // 0.75 = 75.
            if (levels[0] > 0.0f && levels[1] > 0.0f) {
                sum += std::min(levels[0] / levels[1], 100.0f) * outputs[1] * 0.75f;
            }
            if (levels[0] > 0.0f && levels[2] > 0.0f) {
                sum += std::min(levels[0] / levels[2], 100.0f) * outputs[2] * 0.25f;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VocoderSeparateBands);

}  // namespace
