// The stretch shifter on synthetic speech, judged by an independent pitch tracker, side by side
// with Rubber Band's R3 engine on the same input when the test program was linked with it.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include <quillmarsh/dsp/stretch/stretch_pitch_shifter.hpp>
#include <quillmarsh/testing/pitch_track.hpp>
#include <quillmarsh/testing/speech.hpp>

#ifdef QM_TEST_RUBBERBAND
#include <rubberband/RubberBandStretcher.h>
#endif

namespace {

using namespace qm::dsp;
using qm::testing::SpeechVoice;
using qm::testing::YinSettings;

constexpr double kSpeechRate = qm::testing::speech_sample_rate_hz;
constexpr std::size_t kCall = 128;

// The tracker's own settings, with its lag range moved along with the voice: the male voice an
// octave down (about 50 Hz) still has two periods in the 2,048-sample window.
YinSettings tracker_for(double ratio) {
    return {.min_hz = 45.0 * std::min(ratio, 1.0), .max_hz = 500.0 * std::max(ratio, 1.0)};
}

struct PitchScore {
    std::size_t compared = 0;  // frames voiced in both input and output
    std::size_t off = 0;       // … whose output pitch is more than a semitone from the target
    double median_error_cents = 0.0;  // over the frames compared

    double off_share() const {
        return compared == 0 ? 1.0 : static_cast<double>(off) / static_cast<double>(compared);
    }
};

// Compares each voiced input frame with the output frame `delay` samples later, which should
// sound at the input's pitch times `ratio`.
PitchScore score(const std::vector<float>& input, std::span<const float> output, std::size_t delay,
                 double ratio) {
    const auto in_frames = qm::testing::yin_pitch_track(input, kSpeechRate, tracker_for(1.0));
    const auto out_frames =
        qm::testing::yin_pitch_track(output.subspan(delay), kSpeechRate, tracker_for(ratio));
    PitchScore result;
    std::vector<double> errors;
    for (std::size_t i = 0; i < std::min(in_frames.size(), out_frames.size()); ++i) {
        if (in_frames[i].f0_hz && out_frames[i].f0_hz) {
            ++result.compared;
            const double error =
                qm::testing::cents(*out_frames[i].f0_hz, *in_frames[i].f0_hz * ratio);
            result.off += std::abs(error) > 100.0 ? 1 : 0;
            errors.push_back(error);
        }
    }
    if (!errors.empty()) {
        const auto middle = errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2);
        std::nth_element(errors.begin(), middle, errors.end());
        result.median_error_cents = *middle;
    }
    return result;
}

PitchScore stretch_score(const std::vector<float>& input, float semitones, bool keep_formants) {
    const std::uint32_t block = StretchPitchShifter::block_samples_for(kSpeechRate);
    StretchPitchShifter shifter(kSpeechRate,
                                {.block_samples = block, .interval_samples = block / 4});
    shifter.set_transpose_semitones(semitones);
    shifter.set_formant_semitones(0.0f, keep_formants);
    const std::size_t delay = shifter.input_latency() + shifter.output_latency();
    std::vector<float> source(input);
    source.resize(input.size() + delay, 0.0f);
    std::vector<float> output(source.size());
    for (std::size_t at = 0; at < source.size(); at += kCall) {
        const std::size_t n = std::min(kCall, source.size() - at);
        shifter.process(std::span(source).subspan(at, n), std::span(output).subspan(at, n));
    }
    return score(input, output, delay, std::exp2(semitones / 12.0));
}

#ifdef QM_TEST_RUBBERBAND
PitchScore rubber_band_score(const std::vector<float>& input, float semitones, bool keep_formants) {
    using RubberBand::RubberBandStretcher;
    RubberBandStretcher::Options options =
        RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner;
    if (keep_formants) {
        options |= RubberBandStretcher::OptionFormantPreserved;
    }
    RubberBandStretcher stretcher(static_cast<std::size_t>(kSpeechRate), 1, options, 1.0,
                                  std::exp2(semitones / 12.0));
    stretcher.setMaxProcessSize(kCall);
    // Fed the silence it asks for first, its output lines up with the input once its start
    // delay is dropped.
    const std::size_t delay = stretcher.getStartDelay();
    std::vector<float> source(stretcher.getPreferredStartPad(), 0.0f);
    source.insert(source.end(), input.begin(), input.end());
    source.resize(source.size() + delay + 8192, 0.0f);
    std::vector<float> output;
    std::vector<float> chunk(kCall);
    for (std::size_t at = 0; at + kCall <= source.size(); at += kCall) {
        const float* in = source.data() + at;
        stretcher.process(&in, kCall, false);
        while (stretcher.available() > 0) {
            float* out = chunk.data();
            const std::size_t got = stretcher.retrieve(
                &out, std::min(kCall, static_cast<std::size_t>(stretcher.available())));
            output.insert(output.end(), chunk.begin(),
                          chunk.begin() + static_cast<std::ptrdiff_t>(got));
        }
    }
    output.resize(std::max(output.size(), delay + input.size()), 0.0f);
    return score(input, output, delay, std::exp2(semitones / 12.0));
}
#endif

// 1 % in cents.
const double kOnePercentCents = 1200.0 * std::log2(1.01);

TEST(StretchPitchShifter, KeepsSpeechOnPitchAtLeastAsWellAsRubberBand) {
    // Rubber Band 3.1.2's R3 engine on the same input, as measured by this test: frames more
    // than a semitone off, of the frames compared. Used where the test program was built
    // without it.
    struct Case {
        SpeechVoice voice;
        bool keep_formants;
        float semitones;
        PitchScore recorded_rubber_band;
    };
    const Case cases[] = {
        {SpeechVoice::Male, false, -12.0f, {47, 0}},
        {SpeechVoice::Male, false, -5.0f, {71, 0}},
        {SpeechVoice::Male, false, 7.0f, {101, 0}},
        {SpeechVoice::Male, false, 12.0f, {93, 0}},
        {SpeechVoice::Male, true, -12.0f, {15, 0}},
        {SpeechVoice::Male, true, -5.0f, {45, 0}},
        {SpeechVoice::Male, true, 7.0f, {111, 0}},
        {SpeechVoice::Male, true, 12.0f, {106, 0}},
        {SpeechVoice::Female, false, -12.0f, {257, 1}},
        {SpeechVoice::Female, false, -5.0f, {278, 1}},
        {SpeechVoice::Female, false, 7.0f, {281, 1}},
        {SpeechVoice::Female, false, 12.0f, {264, 1}},
        {SpeechVoice::Female, true, -12.0f, {86, 1}},
        {SpeechVoice::Female, true, -5.0f, {219, 0}},
        {SpeechVoice::Female, true, 7.0f, {275, 5}},
        {SpeechVoice::Female, true, 12.0f, {188, 66}},
    };
    const auto male = qm::testing::speech(SpeechVoice::Male);
    const auto female = qm::testing::speech(SpeechVoice::Female);
    ASSERT_FALSE(male.empty());
    ASSERT_FALSE(female.empty());
    for (const Case& c : cases) {
        const auto& input = c.voice == SpeechVoice::Male ? male : female;
        const PitchScore ours = stretch_score(input, c.semitones, c.keep_formants);
#ifdef QM_TEST_RUBBERBAND
        const PitchScore theirs = rubber_band_score(input, c.semitones, c.keep_formants);
#else
        const PitchScore theirs = c.recorded_rubber_band;
#endif
        SCOPED_TRACE(::testing::Message()
                     << (c.voice == SpeechVoice::Male ? "male " : "female ") << c.semitones
                     << " st " << (c.keep_formants ? "formants kept" : "plain") << ": " << ours.off
                     << " of " << ours.compared << " frames off, Rubber Band " << theirs.off
                     << " of " << theirs.compared << "; median error " << ours.median_error_cents
                     << " cents");
        // The voice as a whole moves by the interval asked for ...
        EXPECT_LT(std::abs(ours.median_error_cents), kOnePercentCents);
        // ... and no larger share of frames strays more than a semitone than with Rubber Band
        // (counted in whole frames of our own).
        EXPECT_LE(static_cast<double>(ours.off),
                  std::ceil(theirs.off_share() * static_cast<double>(ours.compared)));
    }
}

}  // namespace
