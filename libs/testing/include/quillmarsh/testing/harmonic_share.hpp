#pragma once

#include <optional>
#include <span>

namespace qm::testing {

// How much of a recording's sound lies on the harmonics of one note, for tests that must tell a
// steady synthetic carrier (a robot voice at its note) from a voice whose pitch wanders: Welch's
// averaged power spectrum (P. Welch, "The use of fast Fourier transform for the estimation of
// power spectra", IEEE Trans. Audio Electroacoust. 15(2), 1967) over Hann windows of 32768
// samples with half overlap, then the share of the power between 80 Hz and `max_hz` that lies
// within one bin (1.5 Hz at 48 kHz) of a multiple of the note. The same share a semitone above and
// below tells a carrier at the note from broadband sound that happens to fill those bins too. A
// steady tone at a multiple of the note lies on the note's harmonics as well.
struct HarmonicShare {
    double at_note = 0.0;
    // The larger of the shares at a semitone below and above the note.
    double beside_note = 0.0;
    double rms = 0.0;

    // A steady carrier at the note: most of the sound on its harmonics, far more than beside.
    bool carrier_present() const { return at_note > 0.2 && at_note > 3.0 * beside_note; }
};

// None when `samples` is shorter than one window or silent.
//
//     const auto share = harmonic_share(recording, 48000.0, 110.0);
//     EXPECT_TRUE(share && share->carrier_present());
std::optional<HarmonicShare> harmonic_share(std::span<const float> samples, double rate_hz,
                                            double note_hz, double max_hz = 2500.0);

}  // namespace qm::testing
