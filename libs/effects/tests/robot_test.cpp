// The robot voice: its settings, its alignment, what it sings and how loud, and its band lanes
// against separate vocoder bands.
#include "robot.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/saw_carrier.hpp>
#include <quillmarsh/dsp/xorshift.hpp>
#include <quillmarsh/testing/signals.hpp>

#include "effect_bench.hpp"
#include "spectrum.hpp"

namespace qm::effects::bench {
namespace {

// A sung "ah": the harmonics of `f0_hz` up to 5 kHz falling 6 dB per octave (the glottal source
// as radiated) and weighted by three formant resonances (730, 1090 and 2440 Hz), scaled to the
// RMS level `rms`.
std::vector<float> vowel(double f0_hz, std::size_t count, double rms) {
    struct Formant {
        double hz, width_hz, gain;
    };
    const Formant formants[] = {{730.0, 90.0, 1.0}, {1090.0, 110.0, 0.5}, {2440.0, 170.0, 0.25}};
    std::vector<double> out(count, 0.0);
    for (double f = f0_hz; f < 5000.0; f += f0_hz) {
        double amplitude = 0.0;
        for (const Formant& formant : formants) {
            const double detune = (f - formant.hz) / formant.width_hz;
            amplitude += formant.gain / std::sqrt(1.0 + detune * detune);
        }
        amplitude *= f0_hz / f;
        const double step = 2.0 * std::numbers::pi * f / kRate;
        for (std::size_t i = 0; i < count; ++i) {
            out[i] += amplitude * std::sin(step * static_cast<double>(i) + f);
        }
    }
    double power = 0.0;
    for (double x : out) {
        power += x * x;
    }
    const double scale = rms / std::sqrt(power / static_cast<double>(count));
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(out[i] * scale);
    }
    return samples;
}

double rms_db(std::span<const float> samples) {
    double power = 0.0;
    for (float x : samples) {
        power += static_cast<double>(x) * x;
    }
    return 10.0 * std::log10(power / static_cast<double>(samples.size()) + 1e-30);
}

std::unique_ptr<audio::Effect> robot(const std::string& params) {
    return make_effect("robot", settings(params), kConfig);
}

std::vector<float> sing(const std::string& params, std::vector<float> input) {
    auto effect = robot(params);
    if (effect) {
        render(*effect, input, 128);
    }
    return input;
}

void expect_levels(const CarrierLevels& got, const CarrierLevels& want, const std::string& what) {
    EXPECT_EQ(got.root, want.root) << what;
    EXPECT_EQ(got.fifth, want.fifth) << what;
    EXPECT_EQ(got.octave, want.octave) << what;
    EXPECT_EQ(got.third, want.third) << what;
}

const CarrierLevels kSingle{};
const CarrierLevels kFifth{.fifth = 0.7f};
const CarrierLevels kOctave{.octave = 0.6f};
const CarrierLevels kMinor{.fifth = 0.6f, .third = 0.7f};

TEST(Robot, SettingsAreClampedAndTheChordReadByItsKey) {
    struct Case {
        const char* params;
        float note_hz;
        RobotChord chord;
        CarrierLevels levels;
        float mix;
    };
    const Case cases[] = {
        {"{}", 110.0f, RobotChord::Single, kSingle, 1.0f},
        {R"({"note": 30, "chord": "fifth", "mix": 1.5})", 55.0f, RobotChord::Fifth, kFifth, 1.0f},
        {R"({"note": 1000, "chord": "octave", "mix": -0.5})", 440.0f, RobotChord::Octave, kOctave,
         0.0f},
        {R"({"note": "high", "chord": "minor", "mix": 0.25})", 110.0f, RobotChord::Minor, kMinor,
         0.25f},
        {R"({"chord": "cluster"})", 110.0f, RobotChord::Single, kSingle, 1.0f},
    };
    for (const Case& c : cases) {
        const RobotEffect effect = RobotEffect::from_settings(settings(c.params));
        EXPECT_EQ(effect.note_target_hz(), c.note_hz) << c.params;
        EXPECT_EQ(effect.chord(), c.chord) << c.params;
        expect_levels(effect.level_targets(), c.levels, c.params);
        EXPECT_EQ(effect.mix_target(), c.mix) << c.params;
    }
}

TEST(Robot, LiveValuesAreClampedTheChordRoundedAndNonFiniteValuesIgnored) {
    // Applied in order to one effect; each row gives the state after its change.
    struct Step {
        std::uint16_t index;
        float value;
        float note_hz;
        RobotChord chord;
        CarrierLevels levels;
        float mix;
    };
    const Step steps[] = {
        {1, 2.4f, 110.0f, RobotChord::Octave, kOctave, 1.0f},
        {1, kNaN, 110.0f, RobotChord::Octave, kOctave, 1.0f},
        {1, 3.6f, 110.0f, RobotChord::Single, kSingle, 1.0f},  // rounds to 4
        {1, 3.0f, 110.0f, RobotChord::Minor, kMinor, 1.0f},
        {1, -1.0f, 110.0f, RobotChord::Single, kSingle, 1.0f},
        {1, 0.6f, 110.0f, RobotChord::Fifth, kFifth, 1.0f},
        {0, 1000.0f, 440.0f, RobotChord::Fifth, kFifth, 1.0f},
        {0, 30.0f, 55.0f, RobotChord::Fifth, kFifth, 1.0f},
        {0, kNaN, 55.0f, RobotChord::Fifth, kFifth, 1.0f},
        {2, 1.5f, 55.0f, RobotChord::Fifth, kFifth, 1.0f},
        {2, -0.5f, 55.0f, RobotChord::Fifth, kFifth, 0.0f},
        {2, std::numeric_limits<float>::infinity(), 55.0f, RobotChord::Fifth, kFifth, 0.0f},
        {3, 0.5f, 55.0f, RobotChord::Fifth, kFifth, 0.0f},
    };
    auto effect = robot("{}");
    ASSERT_TRUE(effect);
    auto& r = dynamic_cast<RobotEffect&>(*effect);
    for (const Step& s : steps) {
        r.set_param(s.index, s.value);
        const std::string what = std::to_string(s.index) + " <- " + std::to_string(s.value);
        EXPECT_EQ(r.note_target_hz(), s.note_hz) << what;
        EXPECT_EQ(r.chord(), s.chord) << what;
        expect_levels(r.level_targets(), s.levels, what);
        EXPECT_EQ(r.mix_target(), s.mix) << what;
    }
}

TEST(Robot, TheDryVoiceLinesUpWithTheMiddleBandsPeak) {
    auto effect = robot(R"({"mix": 0})");
    ASSERT_TRUE(effect);
    // The impulse response of the 1057.7 Hz band's two sections peaks 68 samples in.
    EXPECT_EQ(effect->latency(), 68u);
    EXPECT_EQ(effect->tail(), 68u + 33600u);
    const std::vector<float> input = noise(4800, 0.25f);
    std::vector<float> output = input;
    render(*effect, output, 128);
    for (std::size_t i = 0; i < 68; ++i) {
        ASSERT_EQ(output[i], 0.0f) << i;
    }
    for (std::size_t i = 68; i < output.size(); ++i) {
        ASSERT_EQ(output[i], input[i - 68]) << i;
    }
}

TEST(Robot, SilenceInGivesSilenceOut) {
    for (const char* params : {R"({"chord": "single"})", R"({"chord": "minor", "mix": 0.5})",
                               R"({"chord": "octave", "note": 440, "mix": 0})"}) {
        const std::vector<float> out = sing(params, std::vector<float>(kRate, 0.0f));
        EXPECT_EQ(peak(out), 0.0f) << params;
    }
}

TEST(Robot, SingsTheVowelOnItsNoteAndChordAndNotOnTheVoicesPitch) {
    // Voice at 150 Hz, robot at 110 Hz. The chord's own tones (the fifth 165 Hz, the octave
    // 220 Hz, the minor third 132 Hz) stand about as loud as the root; tones of other chords
    // and the voice's pitch are absent. The root's second harmonic alone is 6 dB under the root,
    // so the octave shows by rising to it.
    struct Case {
        const char* chord;
        std::vector<double> chord_tones_hz;
        std::vector<double> absent_hz;
    };
    const Case cases[] = {
        {"single", {}, {132.0, 165.0, 150.0}},
        {"fifth", {165.0}, {132.0, 150.0}},
        {"octave", {220.0}, {132.0, 165.0, 150.0}},
        {"minor", {132.0, 165.0}, {150.0}},
    };
    const auto n = static_cast<std::size_t>(kRate);  // 1 Hz bins
    const std::vector<float> voice = vowel(150.0, 2 * n, 0.1);
    for (const Case& c : cases) {
        const std::vector<float> out =
            sing(std::string(R"({"note": 110, "chord": ")") + c.chord + "\"}", voice);
        const std::vector<double> spectrum =
            magnitude_spectrum(std::span<const float>(out).subspan(n));
        const double root_db = level_db_at(spectrum, 110.0, kRate, n);
        EXPECT_GT(root_db, level_db_at(spectrum, 220.0, kRate, n) - 6.0) << c.chord;
        for (const double hz : c.chord_tones_hz) {
            EXPECT_GT(level_db_at(spectrum, hz, kRate, n), root_db - 3.0) << c.chord << " " << hz;
        }
        for (const double hz : c.absent_hz) {
            EXPECT_LT(level_db_at(spectrum, hz, kRate, n), root_db - 40.0) << c.chord << " " << hz;
        }
    }
}

// The energy of `spectrum` in each band's stretch of frequencies (between the geometric means
// of neighbouring centres).
std::vector<double> band_levels_db(const std::vector<double>& spectrum, std::size_t n) {
    const double half_step = std::sqrt(1.2431);
    std::vector<double> levels;
    for (const float centre : kVocoderCentresHz) {
        const double lo = centre / half_step * n / kRate;
        const double hi = centre * half_step * n / kRate;
        double energy = 0.0;
        for (auto k = static_cast<std::size_t>(std::ceil(lo)); k <= hi; ++k) {
            energy += spectrum[k] * spectrum[k];
        }
        levels.push_back(10.0 * std::log10(energy + 1e-30));
    }
    return levels;
}

TEST(Robot, PutsTheVoicesEnergyInTheBandWhereItIs) {
    // A tone at one band's centre comes out of that band (and, through the overlapping skirts,
    // its neighbours): on the carrier below 4 kHz, on noise above, where the tone reads as hiss.
    // A 55 Hz note has a partial in each of these bands.
    const auto n = static_cast<std::size_t>(kRate);
    for (const std::size_t band : {3u, 6u, 9u, 12u, 15u, 18u}) {
        const std::vector<float> out =
            sing(R"({"note": 55})", qm::testing::sine(kVocoderCentresHz[band], kRate, 2 * n, 0.1));
        const std::vector<double> levels =
            band_levels_db(magnitude_spectrum(std::span<const float>(out).subspan(n)), n);
        const auto strongest = static_cast<std::size_t>(
            std::max_element(levels.begin(), levels.end()) - levels.begin());
        EXPECT_EQ(strongest, band);

        for (std::size_t k = 0; k < levels.size(); ++k) {
            if (k + 3 <= band || k >= band + 3) {
                EXPECT_LT(levels[k], levels[band] - 15.0)
                    << "tone in band " << band << ", band " << k;
            }
        }
    }
}

TEST(Robot, FollowsTheVowelsSpectralEnvelopeBandByBand) {
    // From the first formant down the vowel's bands fall by some 35 dB; the robot's bands
    // follow within a few decibels wherever the voice has a harmonic (below 5 kHz, where the
    // hiss detector and the added highs stay out of it).
    const auto n = static_cast<std::size_t>(kRate);
    for (const double f0_hz : {100.0, 150.0, 210.0}) {
        const std::vector<float> voice = vowel(f0_hz, 2 * n, 0.1);
        const std::vector<float> out = sing(R"({"note": 55})", voice);
        const std::vector<double> in_db =
            band_levels_db(magnitude_spectrum(std::span<const float>(voice).subspan(n)), n);
        const std::vector<double> out_db =
            band_levels_db(magnitude_spectrum(std::span<const float>(out).subspan(n)), n);
        for (std::size_t k = 6; k <= 17; ++k) {
            if (in_db[k] > in_db[8] - 60.0) {  // the band holds a harmonic
                EXPECT_NEAR(out_db[k] - in_db[k], 0.0, 8.0) << f0_hz << " Hz voice, band " << k;
            }
        }
        EXPECT_LT(in_db[17], in_db[8] - 30.0) << f0_hz;
    }
}

TEST(Robot, NeverPassesTheSoftClip) {
    const auto n = static_cast<std::size_t>(kRate);
    std::vector<float> bursts(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        bursts[i] = (i / 2400) % 2 ? 1.0f : (i % 100 < 50 ? -1.0f : 1.0f);
    }
    const std::vector<std::vector<float>> inputs = {noise(n, 1.0f), vowel(150.0, n, 0.7), bursts};
    for (const char* chord : {"single", "fifth", "octave", "minor"}) {
        for (const std::vector<float>& input : inputs) {
            const std::vector<float> out =
                sing(std::string(R"({"chord": ")") + chord + "\"}", input);
            EXPECT_LE(peak(out), 0.68f) << chord;
        }
    }
}

TEST(Robot, MatchesTheVoicesLoudnessWithinTheGainsRangeAndHoldsItBelowTheGate) {
    const auto n = static_cast<std::size_t>(kRate);
    for (const double level_db : {-40.0, -30.0, -20.0}) {
        const std::vector<float> voice = vowel(150.0, 3 * n, std::pow(10.0, level_db / 20.0));
        for (const char* chord : {"single", "minor"}) {
            const std::vector<float> out =
                sing(std::string(R"({"chord": ")") + chord + "\"}", voice);
            const double gain_db = rms_db(std::span<const float>(out).subspan(2 * n)) -
                                   rms_db(std::span<const float>(voice).subspan(2 * n));
            // Matched 0.75 dB under the voice (the gain may range ±12 dB to get there).
            EXPECT_NEAR(gain_db, -0.75, 0.5) << level_db << " dB, " << chord;
        }
    }
    // A 60 Hz hum lies below the lowest band: the bands hear it some 34 dB down, and the gain
    // stops at +12 dB.
    auto hummed = robot("{}");
    ASSERT_TRUE(hummed);
    std::vector<float> hum = qm::testing::sine(60.0, kRate, 2 * n, 0.1);
    render(*hummed, hum, 128);
    EXPECT_NEAR(dynamic_cast<RobotEffect&>(*hummed).core().matcher().gain(),
                LoudnessMatcher::kMaxRatio * LoudnessMatcher::kScale, 1e-3f);

    auto effect = robot("{}");
    ASSERT_TRUE(effect);
    std::vector<float> whisper = vowel(150.0, n, std::pow(10.0, -60.0 / 20.0));
    render(*effect, whisper, 128);
    const auto& r = dynamic_cast<RobotEffect&>(*effect);
    EXPECT_EQ(r.core().matcher().gain(), LoudnessMatcher::kScale);
    EXPECT_GT(peak(whisper), 0.0f);
}

TEST(VocoderBank, HearsHissWhenTheHighsRivalTheLows) {
    // Sibilance is 0 with the highs (above 4 kHz) 18 dB or more under the lows (below 1 kHz),
    // 1 from 6 dB under them, and in between on the decibel scale: a 1400 Hz tone reads
    // about 11.4 dB under.
    struct Case {
        const char* what;
        std::vector<float> input;
        float low;
        float high;
    };
    const auto n = static_cast<std::size_t>(kRate);
    const Case cases[] = {
        {"300 Hz", qm::testing::sine(300.0, kRate, n, 0.3), 0.0f, 0.0f},
        {"1400 Hz", qm::testing::sine(1400.0, kRate, n, 0.3), 0.45f, 0.65f},
        {"2000 Hz", qm::testing::sine(2000.0, kRate, n, 0.3), 0.999f, 1.0f},
        {"white noise", noise(n, 0.3f), 0.999f, 1.0f},
    };
    for (const Case& c : cases) {
        VocoderBank bank(kRate, vocoder_alignment_samples(kRate));
        for (const float x : c.input) {
            bank.process(x, 0.0f);
        }
        EXPECT_GE(bank.sibilance(), c.low) << c.what;
        EXPECT_LE(bank.sibilance(), c.high) << c.what;
    }
}

// Twenty separate vocoder bands, run as the bank's lanes should run them.
struct SeparateBands {
    std::array<dsp::VocoderBand, kVocoderBands> bands;
    std::array<std::array<float, 3>, kVocoderBands> outputs{};
    std::array<std::array<float, 3>, kVocoderBands> levels{};

    explicit SeparateBands(float rate) {
        for (std::size_t k = 0; k < kVocoderBands; ++k) {
            bands[k] = make_vocoder_band(rate, kVocoderCentresHz[k]);
        }
    }

    void process(float voice, float carrier, float noise) {
        const float inputs[3] = {voice, carrier, noise};
        for (std::size_t k = 0; k < kVocoderBands; ++k) {
            for (std::size_t role = 0; role < 3; ++role) {
                outputs[k][role] = bands[k].filters[role].process(0, inputs[role]);
                dsp::EnvelopeFollower& follower = bands[k].followers[role];
                follower.process(outputs[k][role]);
                if (follower.env < 1e-15f) {
                    follower.env = 0.0f;
                }
                levels[k][role] = follower.level();
            }
        }
    }

    // The bands' sum, added in band order, and the sum of the magnitudes of its terms.
    std::pair<float, float> mix(float sibilance) const {
        float sum = 0.0f;
        float magnitudes = 0.0f;
        const auto add = [&](float term) {
            sum = sum + term;
            magnitudes += std::fabs(term);
        };
        for (std::size_t k = 0; k < kVocoderBands; ++k) {
            const auto [voice, carrier, noise] = levels[k];
            if (voice > 0.0f) {
                if (carrier > 0.0f) {
                    add(std::min(voice / carrier, 100.0f) * outputs[k][1] * (1.0f - sibilance));
                }
                if (noise > 0.0f) {
                    add(std::min(voice / noise, 100.0f) * outputs[k][2] * sibilance);
                }
            }
        }
        return {sum, magnitudes};
    }
};

// Equal to rounding: the lanes compute the band-pass sections in their short form and add the
// bands in another order. An envelope at the 1e-15 floor may land on either side of it.
bool close(float a, float b, float scale) {
    return std::fabs(a - b) <= 1e-6f * scale + 1e-7f;
}

TEST(VocoderBandLanes, GiveTheSeparateBandsResultsToRounding) {
    for (const float rate : {48000.0f, 44100.0f}) {
        SeparateBands separate(rate);
        VocoderBandLanes lanes(separate.bands);
        dsp::SawCarrier saw(rate);
        saw.set_frequency(110.0f);
        dsp::XorShift32 white(7);
        // A vowel, a loud noise burst, then silence long enough for the envelopes to reach 0.
        const auto n = static_cast<std::size_t>(rate);
        std::vector<float> voice = vowel(140.0, n, 0.1);
        const std::vector<float> burst = noise(n / 4, 0.9f, 11);
        std::copy(burst.begin(), burst.end(), voice.begin() + n / 2);
        voice.resize(2 * n, 0.0f);
        for (std::size_t i = 0; i < voice.size(); ++i) {
            const float carrier = saw.next_sample();
            const float hiss = white.next_sample();
            separate.process(voice[i], carrier, hiss);
            lanes.process(voice[i], carrier, hiss);
            for (std::size_t k = 0; k < kVocoderBands; ++k) {
                for (std::size_t role = 0; role < 3; ++role) {
                    const auto r = static_cast<BandRole>(role);
                    const float out = separate.outputs[k][role];
                    const float level = separate.levels[k][role];
                    ASSERT_TRUE(close(lanes.output(r, k), out, std::fabs(out)))
                        << rate << " Hz, sample " << i << ", band " << k << ", role " << role;
                    ASSERT_TRUE(close(lanes.level(r, k), level, level))
                        << rate << " Hz, sample " << i << ", band " << k << ", role " << role;
                }
            }
            const float sibilance = static_cast<float>(i % 11) / 10.0f;
            const auto [sum, magnitudes] = separate.mix(sibilance);
            ASSERT_TRUE(close(lanes.mix(sibilance), sum, 10.0f * magnitudes))
                << rate << " Hz, sample " << i;
        }
        EXPECT_EQ(lanes.level(BandRole::Voice, 10), 0.0f) << rate;
        lanes.reset();
        EXPECT_EQ(lanes.level(BandRole::Carrier, 10), 0.0f);
        EXPECT_EQ(lanes.output(BandRole::Noise, 10), 0.0f);
    }
}

}  // namespace
}  // namespace qm::effects::bench
