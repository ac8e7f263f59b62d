#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace qm::testing {

// Whether a stretch of a recording is a known sound played back: the largest normalized
// cross-correlation of the stretch with the sound at any delay, computed by FFT (the sound taken
// as looping, as a test plays it again and again). A stretch that is the sound, delayed and
// scaled, scores near 1; a processed voice whose waveform was made anew (a vocoder's) scores far
// lower. Builds the sound's spectrum once; `likeness` is then cheap enough for many stretches.
//
//     const Likeness dry(speech(SpeechVoice::Female), 4800);
//     const double score = dry.likeness(std::span(recording).subspan(start, 4800));
class Likeness {
  public:
    // `stretch_samples`: the length of the stretches compared afterwards.
    Likeness(std::span<const float> reference, std::size_t stretch_samples);

    // 0 for a silent stretch; `stretch` must hold `stretch_samples` samples.
    double likeness(std::span<const float> stretch) const;
    std::size_t stretch_samples() const { return stretch_; }

  private:
    std::size_t stretch_;
    std::size_t reference_length_;
    std::size_t size_;  // the FFT's
    std::vector<std::complex<double>> reference_spectrum_;
    // Energy of the looping reference from each delay over one stretch.
    std::vector<double> window_energy_;
};

}  // namespace qm::testing
