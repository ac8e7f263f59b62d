#pragma once

#include <chrono>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <quillmarsh/testing/harmonic_share.hpp>
#include <quillmarsh/testing/likeness.hpp>
#include <quillmarsh/testing/source_recorder.hpp>
#include <quillmarsh/testing/speech.hpp>

#include "streamer_rig.hpp"

// What an output carried, judged as a listener would: the robot's carrier at its note (by FFT,
// over a stretch long enough for a steady carrier to stand out from a voice whose pitch wanders),
// the streamer's own voice as the microphone picked it up (each fifth of a second against the
// recording the microphone plays), or silence.
namespace qm::e2e {

using Moment = qm::testing::SourceRecorder::Clock::time_point;

inline double rms_of(const std::vector<float>& samples) {
    double energy = 0.0;
    for (const float s : samples) {
        energy += double{s} * s;
    }
    return samples.empty() ? 0.0 : std::sqrt(energy / static_cast<double>(samples.size()));
}

// `seconds` of what `output` carried from `from` on, once recorded (none when it never came).
inline std::optional<std::vector<float>> heard(const qm::testing::SourceRecorder& output,
                                               Moment from, double seconds) {
    const auto count = static_cast<std::size_t>(seconds * qm::testing::SourceRecorder::rate_hz);
    if (!output.wait_for_frames_since(from, count, std::chrono::seconds(30))) {
        return std::nullopt;
    }
    return output.since(from, count);
}

constexpr std::size_t stretch_samples = 9600;  // 200 ms
constexpr double voiced_rms = 0.005;

// Where in `samples` the streamer's voice is heard as recorded: the start of each voiced fifth of
// a second that is (near 1 for the dry voice), and how many were voiced.
struct DryStretches {
    std::vector<double> at_s;
    std::size_t voiced = 0;

    // The share of the voiced fifths that are the dry voice: near 1 for the dry voice, 0 once an
    // effect remade it.
    double share() const {
        return voiced == 0 ? 0.0 : static_cast<double>(at_s.size()) / static_cast<double>(voiced);
    }
};

inline DryStretches dry_stretches(const std::vector<float>& samples) {
    static const qm::testing::Likeness dry(qm::testing::speech(qm::testing::SpeechVoice::Female),
                                           stretch_samples);
    DryStretches found;
    for (std::size_t start = 0; start + stretch_samples <= samples.size();
         start += stretch_samples) {
        const std::span<const float> stretch(samples.data() + start, stretch_samples);
        if (rms_of({stretch.begin(), stretch.end()}) < voiced_rms) {
            continue;
        }
        ++found.voiced;
        // Over the fifths of the sentence, 10 ms apart: the dry voice scores 0.95 at the median
        // and 0.77 at the lowest percentile when stretched by 0.1 % (0.89 and 0.46 at the
        // clock bridge's limit of 0.3 %); the robot's remake of it scores 0.33 at the median,
        // 0.72 at the highest percentile and 0.77 at the most.
        if (dry.likeness(stretch) > 0.8) {
            found.at_s.push_back(static_cast<double>(start) / qm::testing::SourceRecorder::rate_hz);
        }
    }
    return found;
}

inline double dry_share(const std::vector<float>& samples) {
    return dry_stretches(samples).share();
}

inline std::string dry_account(const std::vector<float>& samples) {
    const DryStretches dry = dry_stretches(samples);
    std::string text = std::to_string(dry.at_s.size()) + " of " + std::to_string(dry.voiced) +
                       " voiced fifths of a second the dry voice";
    if (!dry.at_s.empty() && dry.at_s.size() < dry.voiced) {
        text += " (from";
        for (const double at : dry.at_s) {
            text += " " + std::to_string(at).substr(0, 4) + " s";
        }
        text += ")";
    }
    return text;
}

// A readable account of a stretch, for failure messages.
inline std::string described(const std::vector<float>& samples) {
    const auto share =
        qm::testing::harmonic_share(samples, qm::testing::SourceRecorder::rate_hz, robot_note_hz);
    return "level " + std::to_string(rms_of(samples)) + ", " +
           (share ? std::to_string(share->at_note) + " on the robot's note, " +
                        std::to_string(share->beside_note) + " beside it"
                  : std::string("too short or silent for the note")) +
           ", " + dry_account(samples);
}

// The robot: its carrier at the note, and nothing of the dry voice left.
inline bool robot_voice(const std::vector<float>& samples) {
    const auto share =
        qm::testing::harmonic_share(samples, qm::testing::SourceRecorder::rate_hz, robot_note_hz);
    return share && share->carrier_present() && dry_share(samples) == 0.0;
}

// The streamer's own voice, at a speaking level: at least half its voiced fifths of a second as
// recorded (the rest were stretched by the clock bridge). No carrier test: where the speaker's
// pitch holds near twice the robot's note, her own voice lies on the note's harmonics, and the
// robot leaves no fifth of a second the recording (robot_voice).
inline bool dry_voice(const std::vector<float>& samples) {
    return rms_of(samples) > 0.01 && dry_share(samples) >= 0.5;
}

inline bool silent(const std::vector<float>& samples) {
    return rms_of(samples) < 1e-4;
}

}  // namespace qm::e2e
