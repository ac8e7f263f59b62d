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

// The share of the voiced fifths of a second of `samples` that are the streamer's voice as
// recorded: near 1 for the dry voice, 0 once an effect remade it.
inline double dry_share(const std::vector<float>& samples) {
    static const qm::testing::Likeness dry(qm::testing::speech(qm::testing::SpeechVoice::Female),
                                           stretch_samples);
    std::size_t voiced = 0;
    std::size_t alike = 0;
    for (std::size_t start = 0; start + stretch_samples <= samples.size();
         start += stretch_samples) {
        const std::span<const float> stretch(samples.data() + start, stretch_samples);
        if (rms_of({stretch.begin(), stretch.end()}) < voiced_rms) {
            continue;
        }
        ++voiced;
        // The dry voice scores near 1 (less where the clock bridge stretched it), a vocoder's
        // remake of it about 0.4 and hardly ever above 0.6.
        alike += dry.likeness(stretch) > 0.75 ? 1 : 0;
    }
    return voiced == 0 ? 0.0 : static_cast<double>(alike) / static_cast<double>(voiced);
}

// A readable account of a stretch, for failure messages.
inline std::string described(const std::vector<float>& samples) {
    const auto share =
        qm::testing::harmonic_share(samples, qm::testing::SourceRecorder::rate_hz, robot_note_hz);
    return "level " + std::to_string(rms_of(samples)) + ", " +
           (share ? std::to_string(share->at_note) + " on the robot's note, " +
                        std::to_string(share->beside_note) + " beside it"
                  : std::string("too short or silent for the note")) +
           ", " + std::to_string(dry_share(samples)) + " of it the dry voice";
}

// The robot: its carrier at the note, and nothing of the dry voice left.
inline bool robot_voice(const std::vector<float>& samples) {
    const auto share =
        qm::testing::harmonic_share(samples, qm::testing::SourceRecorder::rate_hz, robot_note_hz);
    return share && share->carrier_present() && dry_share(samples) == 0.0;
}

// The streamer's own voice, at a speaking level, without the robot's carrier: at least half its
// voiced fifths of a second as recorded (the rest were stretched by the clock bridge).
inline bool dry_voice(const std::vector<float>& samples) {
    const auto share =
        qm::testing::harmonic_share(samples, qm::testing::SourceRecorder::rate_hz, robot_note_hz);
    return share && !share->carrier_present() && share->rms > 0.01 && dry_share(samples) >= 0.5;
}

inline bool silent(const std::vector<float>& samples) {
    return rms_of(samples) < 1e-4;
}

}  // namespace qm::e2e
