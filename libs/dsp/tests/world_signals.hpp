#pragma once

// Synthetic test signals for the WORLD stages.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace qm::dsp::world::signals {

constexpr std::uint32_t kFs = 48000;

struct Partial {
    double multiple;  // of f0
    double amplitude;
};

// A sum of sinusoids at multiples of f0 (phases staggered so the peaks do not line up).
inline std::vector<double> harmonic_tone(double f0, std::size_t length,
                                         const std::vector<Partial>& partials, double fs = kFs) {
    std::vector<double> x(length, 0.0);
    for (std::size_t p = 0; p < partials.size(); ++p) {
        const double w = 2.0 * std::numbers::pi * f0 * partials[p].multiple / fs;
        const double phase = 0.7 * static_cast<double>(p * p);
        for (std::size_t i = 0; i < length; ++i) {
            x[i] += partials[p].amplitude * std::sin(w * static_cast<double>(i) + phase);
        }
    }
    return x;
}

inline std::vector<double> sine(double f, std::size_t length, double amplitude = 0.5) {
    return harmonic_tone(f, length, {{1.0, amplitude}});
}

// A tone whose harmonics follow 1/k: rich, and periodic.
inline std::vector<double> sawtooth_like(double f0, std::size_t length) {
    std::vector<Partial> partials;
    for (int k = 1; f0 * k < 10000.0; ++k) {
        partials.push_back({static_cast<double>(k), 0.3 / k});
    }
    return harmonic_tone(f0, length, partials);
}

struct Formant {
    double frequency;
    double bandwidth;
};

// Gain of a cascade of two-pole resonators (unit gain at DC) at frequency f.
inline double vocal_tract_gain(double f, const std::vector<Formant>& formants) {
    double gain = 1.0;
    for (const Formant& formant : formants) {
        const double f2 = formant.frequency * formant.frequency;
        gain *= f2 / std::hypot(f2 - f * f, f * formant.bandwidth);
    }
    return gain;
}

// A voiced vowel: a source falling 6 dB per octave through the vocal-tract resonances, every
// harmonic below 8 kHz, the strongest at amplitude 0.15.
inline std::vector<double> vowel(double f0, std::size_t length,
                                 const std::vector<Formant>& formants) {
    std::vector<Partial> partials;
    double strongest = 0.0;
    for (int k = 1; f0 * k < 8000.0; ++k) {
        const double amplitude = vocal_tract_gain(f0 * k, formants) / k;
        partials.push_back({static_cast<double>(k), amplitude});
        strongest = std::max(strongest, amplitude);
    }
    for (Partial& partial : partials) {
        partial.amplitude *= 0.15 / strongest;
    }
    return harmonic_tone(f0, length, partials);
}

// The vowel /a/ of an adult voice.
inline const std::vector<Formant> kVowelA{{700.0, 130.0}, {1220.0, 90.0}, {2600.0, 100.0}};

// Pure and harmonic tones across the voice range, each with its true f0.
struct PitchedTone {
    const char* name;
    double f0;
    std::vector<double> x;
};

inline std::vector<PitchedTone> pitched_tones(std::size_t length) {
    return {
        {"sine 90 Hz", 90.0, sine(90.0, length)},
        {"sine 200 Hz", 200.0, sine(200.0, length)},
        {"sine 450 Hz", 450.0, sine(450.0, length)},
        {"sawtooth 110 Hz", 110.0, sawtooth_like(110.0, length)},
        {"sawtooth 240 Hz", 240.0, sawtooth_like(240.0, length)},
        {"vowel 150 Hz", 150.0, vowel(150.0, length, kVowelA)},
    };
}

// White noise of the given standard deviation from a fixed-seed generator.
inline std::vector<double> white_noise(std::size_t length, double deviation = 0.1,
                                       std::uint32_t seed = 12345u) {
    std::vector<double> x(length);
    std::uint32_t state = seed;
    for (double& v : x) {
        // Sum of four uniforms: close enough to normal for these tests.
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            sum += static_cast<double>(state) / 4294967296.0 - 0.5;
        }
        v = sum * deviation * std::sqrt(3.0);
    }
    return x;
}

}  // namespace qm::dsp::world::signals
