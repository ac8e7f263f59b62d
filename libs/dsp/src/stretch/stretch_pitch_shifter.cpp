// Phase-vocoder pitch shifting with peak-region shifting and identity phase locking, after
// J. Laroche and M. Dolson, "New phase-vocoder techniques for real-time pitch shifting,
// chorusing, harmonizing, and other exotic audio modifications", J. Audio Eng. Soc. 47(11),
// 1999. Each analysis frame's magnitude peaks are found; the region of bins around a peak (up to
// the lowest bin between it and its neighbours) is moved as a whole to the transposed frequency,
// so the window's main lobe keeps its shape, and rotated by one phase so the whole region stays
// locked to its peak (coherence across frequency). A peak's phase is the phase of the previous
// frame's peak that owned its bin, advanced by one interval at the transposed instantaneous
// frequency (phase prediction from the previous hop: coherence across time). At a ratio of
// exactly 1 the analysis phases pass through, so the shifter is transparent there and a glide
// starts from the signal's own phases. A region moves by its peak's exact frequency change, the
// fraction of a bin included (the lobe is interpolated between bins, its phases taken at the
// frame's centre where a steady partial's lobe has one phase): moved by whole bins only, the
// partials of a frame would be up to half a bin off their harmonic places, which on a low voice
// shifted down is most of a semitone and leaves the output barely periodic.
//
// Formants: the spectral envelope is the "true envelope" of A. Röbel and X. Rodet, "Efficient
// spectral envelope estimation and its application to pitch shifting and envelope
// preservation", DAFx 2005: an iterated cepstral smoothing that rests on the harmonic peaks. Its
// lifter is 1.2 ms (below the period of any speaking voice), lengthened to 0.3 of the period
// where the cepstrum shows one. It starts from the spectrum's upper hull (a maximum over half a
// harmonic spacing, the band below the lowest partial held at its level), which the iteration
// would otherwise reach only slowly. Each output bin is rescaled from the envelope at its source
// to the envelope at the bin divided by the formant ratio.
//
// Re-synthesis: inverse transform, a dual window of the analysis Hann window for the interval as
// synthesis window (exact reconstruction for any interval dividing the block), overlap-add.
// With four or more intervals to a block the synthesis window is silent over its first interval
// and rises over the second; a frame is then first heard one interval after it was taken, so its
// work runs in steps spread over the calls of that interval (each step falling due at a fixed
// sample position) instead of inside the one call that crosses the boundary. The delay stays
// one block.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <numbers>
#include <span>
#include <vector>

#include <fftw3.h>

#include <quillmarsh/dsp/stretch/stretch_pitch_shifter.hpp>

#include "fftw_planner_lock.hpp"

namespace qm::dsp {
namespace {

constexpr float kDefaultRate = 48000.0f;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr std::uint32_t kMaxBlockSamples = 65536;
constexpr float kLifterS = 0.0012f;
constexpr float kEnvelopeToleranceLog = 0.23f;  // 2 dB
constexpr float kPartialRangeLog = 6.9077553f;  // 60 dB: bins further below the peak are empty
constexpr float kHighestVoiceHz = 400.0f;
constexpr float kLowestVoiceHz = 60.0f;
constexpr float kVoicedLifterPeriods = 0.3f;  // finer would carry the input's harmonics along
constexpr float kVoicedCepstrumPeak = 0.08f;  // natural-log units: a clearly harmonic spectrum
// At most +15 dB from the formant stage: larger boosts lift what lies between the partials
// (moved down from where the envelope is low) and rob low voices of their periodicity.
constexpr float kMaxEnvelopeGainLog = 1.7269388f;  // ln 5.62
constexpr float kMaxTransposeSemitones = 48.0f;
constexpr float kMaxFormantSemitones = 24.0f;

// A frame's work in steps of similar cost, spread over the interval before the frame is heard.
enum class FrameStep : std::uint8_t {
    analyse,
    shift,
    start_envelope,
    refine_envelope,
    synthesise,
    overlap_add
};
constexpr FrameStep kPlainSteps[] = {FrameStep::analyse, FrameStep::shift, FrameStep::synthesise,
                                     FrameStep::overlap_add};
// The envelope's first smoothing and up to two further rounds, one per step: started from the
// spectrum's upper hull the envelope is close after one; more rounds changed the measured pitch
// accuracy on speech by no more than a frame and cost a tenth more each.
constexpr FrameStep kEnvelopeSteps[] = {FrameStep::analyse,         FrameStep::shift,
                                        FrameStep::start_envelope,  FrameStep::refine_envelope,
                                        FrameStep::refine_envelope, FrameStep::synthesise,
                                        FrameStep::overlap_add};

// a × b without the library's recovery of infinite parts (the spectra here are finite).
std::complex<float> times(std::complex<float> a, std::complex<float> b) noexcept {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

float wrap_phase(float phase) noexcept {
    const float turns = phase * (1.0f / kTwoPi);
    return phase -
           kTwoPi * static_cast<float>(static_cast<long>(turns + (turns < 0.0f ? -0.5f : 0.5f)));
}

struct FftwFree {
    void operator()(void* p) const noexcept { fftwf_free(p); }
};

template <class T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;

template <class T>
FftwBuffer<T> fftw_buffer(std::size_t n) {
    auto* p = static_cast<T*>(fftwf_malloc(sizeof(T) * std::max<std::size_t>(n, 1)));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    std::memset(p, 0, sizeof(T) * n);
    return FftwBuffer<T>(p);
}

}  // namespace

struct StretchPitchShifter::State {
    std::uint32_t block = 0;
    std::uint32_t interval = 0;
    std::uint32_t bins = 0;
    std::uint32_t base_lifter = 0;  // the envelope's quefrency limit without a clear period
    std::uint32_t lifter = 0;       // … and for the current frame
    std::uint32_t shortest_period = 0;
    std::uint32_t longest_period = 0;
    float harmonic_spacing_bins = 0.0f;  // of the current frame; 0 when no period shows

    float ratio = 1.0f;          // transposition
    float formant_ratio = 1.0f;  // envelope shift with pitch compensation
    bool compensate = false;
    // … as they were when the frame in progress was taken.
    float frame_ratio = 1.0f;
    float frame_formant_ratio = 1.0f;
    bool frame_compensate = false;
    bool frame_shifted = false;

    // Analysis input: the last `block` samples, circular.
    std::vector<float> input_ring;
    std::uint32_t input_at = 0;
    std::uint32_t hop_position = 0;
    // Overlap-add accumulator aligned with the analysis frame; `ready` holds the finished
    // interval that is played out while the next one is gathered.
    std::vector<float> overlap;
    std::vector<float> ready;
    // With four or more intervals to a block the synthesis window is silent over the frame's
    // first interval (`lead`): a frame is then first heard one interval after it was taken, and
    // its work is spread over the calls of that interval instead of falling on one call.
    std::uint32_t lead = 0;
    std::span<const FrameStep> steps = kPlainSteps;
    std::size_t next_step = std::size(kPlainSteps);  // steps.size(): no frame in progress
    bool envelope_settled = true;

    std::vector<float> analysis_window;
    std::vector<float> synthesis_window;  // includes the 1 / block of the inverse transform

    FftwBuffer<float> time;
    FftwBuffer<fftwf_complex> spectrum;
    FftwBuffer<float> cepstrum;
    FftwBuffer<fftwf_complex> cepstrum_spectrum;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    std::vector<std::complex<float>> analysis;  // this frame's spectrum
    std::vector<std::complex<float>> previous_analysis;
    bool previous_passed_through = true;  // the previous frame kept the analysis phases
    std::vector<float> magnitude;
    std::vector<float> log_spectrum;
    std::vector<float> log_target;  // what the envelope is fitted to
    std::vector<float> log_envelope;
    std::vector<std::uint32_t> peaks;
    std::vector<std::uint32_t> owner;           // the peak owning each bin, this frame
    std::vector<std::uint32_t> previous_owner;  // … and the previous frame
    std::vector<float> peak_phase;              // synthesis phase of each peak bin, this frame
    std::vector<float> previous_peak_phase;
    std::vector<float> out_power;
    std::vector<std::complex<float>> out_spectrum;
    std::vector<float> out_source;  // the analysis bin each output bin came from

    void clear() noexcept;
    void at_boundary() noexcept;
    void take_frame() noexcept;
    void run_steps_until(std::size_t end) noexcept;
    void run_step(FrameStep step) noexcept;
    void analyse() noexcept;
    void pass_through() noexcept;
    void shift_regions() noexcept;
    void start_envelope() noexcept;
    void refine_envelope() noexcept;
    void cepstral_smooth() noexcept;
    void fill_valleys() noexcept;
    std::uint32_t voiced_lifter() noexcept;
    void apply_formants() noexcept;
    void synthesise() noexcept;
    float log_envelope_at(float bin) const noexcept;
};

StretchPitchShifter::StretchPitchShifter(float sample_rate_hz, StretchShape shape)
    : state_(std::make_unique<State>()) {
    const float rate =
        std::isfinite(sample_rate_hz) && sample_rate_hz > 0.0f ? sample_rate_hz : kDefaultRate;
    State& s = *state_;
    std::uint32_t block = std::clamp<std::uint32_t>(shape.block_samples, 64, kMaxBlockSamples);
    const std::uint32_t interval = std::clamp<std::uint32_t>(shape.interval_samples, 1, block / 2);
    block = (block + interval - 1) / interval * interval;
    if (block % 2 != 0) {
        block += interval;  // an odd interval: two of them make the block even
    }
    s.block = block;
    s.interval = interval;
    s.bins = block / 2 + 1;
    s.base_lifter = std::clamp<std::uint32_t>(
        static_cast<std::uint32_t>(std::lround(rate * kLifterS)), 2, block / 4);
    s.lifter = s.base_lifter;
    s.shortest_period =
        std::max<std::uint32_t>(2, static_cast<std::uint32_t>(rate / kHighestVoiceHz));
    s.longest_period = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(rate / kLowestVoiceHz),
                                                 s.shortest_period, block / 2);

    s.input_ring.assign(block, 0.0f);
    s.overlap.assign(block, 0.0f);
    s.ready.assign(interval, 0.0f);

    // Periodic Hann analysis window; its dual for the interval re-synthesises exactly. With a
    // lead the synthesis side is shaped first (silent for one interval, then a raised-cosine
    // rise over the next) and the dual is taken of that shape.
    s.lead = block >= 4 * interval ? interval : 0;
    s.analysis_window.resize(block);
    std::vector<double> rise(block, 1.0);
    for (std::uint32_t n = 0; n < block; ++n) {
        s.analysis_window[n] =
            0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(n) / static_cast<float>(block));
        if (n < s.lead) {
            rise[n] = 0.0;
        } else if (n < 2 * s.lead) {
            const double r = std::sin(0.5 * std::numbers::pi * (n - s.lead + 0.5) / interval);
            rise[n] = r * r;
        }
    }
    s.synthesis_window.resize(block);
    for (std::uint32_t n = 0; n < block; ++n) {
        double sum = 0.0;
        for (std::uint32_t m = n % interval; m < block; m += interval) {
            sum += static_cast<double>(s.analysis_window[m]) * s.analysis_window[m] * rise[m];
        }
        s.synthesis_window[n] = sum > 1e-12 ? static_cast<float>(s.analysis_window[n] * rise[n] /
                                                                 (sum * static_cast<double>(block)))
                                            : 0.0f;
    }

    s.time = fftw_buffer<float>(block);
    s.spectrum = fftw_buffer<fftwf_complex>(s.bins);
    s.cepstrum = fftw_buffer<float>(block);
    s.cepstrum_spectrum = fftw_buffer<fftwf_complex>(s.bins);
    {
        std::lock_guard lock(detail::fftw_planner_lock());
        const int n = static_cast<int>(block);
        s.forward = fftwf_plan_dft_r2c_1d(n, s.time.get(), s.spectrum.get(), FFTW_ESTIMATE);
        s.inverse = fftwf_plan_dft_c2r_1d(n, s.spectrum.get(), s.time.get(), FFTW_ESTIMATE);
    }

    for (auto* v : {&s.magnitude, &s.log_spectrum, &s.log_target, &s.log_envelope, &s.peak_phase,
                    &s.previous_peak_phase, &s.out_power, &s.out_source}) {
        v->assign(s.bins, 0.0f);
    }
    s.analysis.assign(s.bins, {});
    s.previous_analysis.assign(s.bins, {});
    s.out_spectrum.assign(s.bins, {});
    s.peaks.reserve(s.bins);
    s.owner.assign(s.bins, 0);
    s.previous_owner.assign(s.bins, 0);
    s.clear();
}

StretchPitchShifter::~StretchPitchShifter() {
    std::lock_guard lock(detail::fftw_planner_lock());
    if (state_->forward != nullptr) {
        fftwf_destroy_plan(state_->forward);
    }
    if (state_->inverse != nullptr) {
        fftwf_destroy_plan(state_->inverse);
    }
}

std::uint32_t StretchPitchShifter::block_samples_for(float sample_rate_hz) noexcept {
    const float rate =
        std::isfinite(sample_rate_hz) && sample_rate_hz > 0.0f ? sample_rate_hz : kDefaultRate;
    const double length = std::max(64.0, static_cast<double>(rate) * 2048.0 / 48000.0);
    return std::uint32_t{1} << static_cast<unsigned>(std::lround(std::log2(length)));
}

void StretchPitchShifter::State::clear() noexcept {
    std::ranges::fill(input_ring, 0.0f);
    std::ranges::fill(overlap, 0.0f);
    std::ranges::fill(ready, 0.0f);
    std::ranges::fill(previous_analysis, std::complex<float>{});
    previous_passed_through = true;
    std::ranges::fill(previous_peak_phase, 0.0f);
    for (std::uint32_t k = 0; k < bins; ++k) {
        previous_owner[k] = k;
    }
    input_at = 0;
    hop_position = 0;
    next_step = steps.size();
}

void StretchPitchShifter::reset() noexcept {
    state_->clear();
}

void StretchPitchShifter::set_transpose_semitones(float semitones) noexcept {
    const float s = std::isfinite(semitones)
                        ? std::clamp(semitones, -kMaxTransposeSemitones, kMaxTransposeSemitones)
                        : 0.0f;
    state_->ratio = std::exp2(s / 12.0f);
}

void StretchPitchShifter::set_formant_semitones(float semitones, bool compensate_pitch) noexcept {
    const float s = std::isfinite(semitones)
                        ? std::clamp(semitones, -kMaxFormantSemitones, kMaxFormantSemitones)
                        : 0.0f;
    state_->compensate = compensate_pitch;
    state_->formant_ratio = compensate_pitch ? std::exp2(s / 12.0f) : 1.0f;
}

std::uint32_t StretchPitchShifter::input_latency() const noexcept {
    return state_->block / 2;
}

std::uint32_t StretchPitchShifter::output_latency() const noexcept {
    return state_->block - state_->block / 2;
}

std::uint32_t StretchPitchShifter::block_samples() const noexcept {
    return state_->block;
}

std::uint32_t StretchPitchShifter::interval_samples() const noexcept {
    return state_->interval;
}

std::uint32_t StretchPitchShifter::samples_to_boundary() const noexcept {
    return state_->interval - state_->hop_position;
}

void StretchPitchShifter::process(std::span<const float> input, std::span<float> output) noexcept {
    State& s = *state_;
    const std::size_t n = std::min(input.size(), output.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The finished interval plays out while the next one is gathered: output sample i is the
        // frame position exactly one block before the input sample i.
        output[i] = s.ready[s.hop_position];
        s.input_ring[s.input_at] = std::isfinite(input[i]) ? input[i] : 0.0f;
        s.input_at = s.input_at + 1 == s.block ? 0 : s.input_at + 1;
        if (++s.hop_position == s.interval) {
            s.hop_position = 0;
            s.at_boundary();
        } else if (s.next_step < s.steps.size()) {
            // The frame's steps fall due evenly over the interval, by sample position, so the
            // output does not depend on how the calls cut the signal.
            s.run_steps_until(s.hop_position * s.steps.size() / (s.interval - 1));
        }
    }
    std::fill(output.begin() + static_cast<std::ptrdiff_t>(n), output.end(), 0.0f);
}

void StretchPitchShifter::State::at_boundary() noexcept {
    run_steps_until(steps.size());
    if (lead == 0) {
        take_frame();
        run_steps_until(steps.size());
    }
    std::copy_n(overlap.begin(), interval, ready.begin());
    std::copy(overlap.begin() + interval, overlap.end(), overlap.begin());
    std::fill(overlap.end() - interval, overlap.end(), 0.0f);
    if (lead > 0) {
        take_frame();
    }
}

void StretchPitchShifter::State::take_frame() noexcept {
    // The ring's oldest sample sits at the write position.
    for (std::uint32_t n = 0; n < block; ++n) {
        const std::uint32_t at = input_at + n < block ? input_at + n : input_at + n - block;
        time[n] = input_ring[at] * analysis_window[n];
    }
    frame_ratio = ratio;
    frame_compensate = compensate;
    frame_formant_ratio = formant_ratio;
    frame_shifted = !(ratio == 1.0f && (!compensate || formant_ratio == 1.0f));
    if (frame_shifted && frame_compensate) {
        steps = kEnvelopeSteps;
    } else {
        steps = kPlainSteps;
    }
    next_step = 0;
}

void StretchPitchShifter::State::run_steps_until(std::size_t end) noexcept {
    for (; next_step < std::min(end, steps.size()); ++next_step) {
        run_step(steps[next_step]);
    }
}

void StretchPitchShifter::State::run_step(FrameStep step) noexcept {
    if (forward == nullptr || inverse == nullptr) {
        return;  // no transforms: the output stays silent
    }
    switch (step) {
        case FrameStep::analyse:
            analyse();
            break;
        case FrameStep::shift:
            if (frame_shifted) {
                shift_regions();
            } else {
                pass_through();
            }
            break;
        case FrameStep::start_envelope:
            start_envelope();
            break;
        case FrameStep::refine_envelope:
            refine_envelope();
            break;
        case FrameStep::synthesise:
            if (frame_shifted && frame_compensate) {
                apply_formants();
            }
            synthesise();
            break;
        case FrameStep::overlap_add:
            for (std::uint32_t n = lead; n < block; ++n) {
                overlap[n - lead] += time[n] * synthesis_window[n];
            }
            std::swap(previous_owner, owner);
            std::swap(previous_peak_phase, peak_phase);
            std::swap(previous_analysis, analysis);
            break;
    }
}

void StretchPitchShifter::State::analyse() noexcept {
    fftwf_execute(forward);
    // Phases are taken at the frame's centre instead of its start (every odd bin negated): the
    // lobe of a steady partial then has one phase across its bins and can be interpolated.
    for (std::uint32_t k = 0; k < bins; ++k) {
        const float sign = k % 2 == 0 ? 1.0f : -1.0f;
        const float re = sign * spectrum[k][0];
        const float im = sign * spectrum[k][1];
        analysis[k] = {re, im};
        magnitude[k] = std::sqrt(re * re + im * im);
    }
}

void StretchPitchShifter::State::pass_through() noexcept {
    // The spectrum is re-synthesised as analysed; the next shifted frame continues from the
    // analysis phases.
    previous_passed_through = true;
}

void StretchPitchShifter::State::shift_regions() noexcept {
    const float bin_step = kTwoPi / static_cast<float>(block);
    const float hop = static_cast<float>(interval);

    peaks.clear();
    for (std::uint32_t k = 1; k + 1 < bins; ++k) {
        if (magnitude[k] > magnitude[k - 1] && magnitude[k] >= magnitude[k + 1]) {
            peaks.push_back(k);
        }
    }
    if (peaks.empty()) {
        peaks.push_back(
            static_cast<std::uint32_t>(std::ranges::max_element(magnitude) - magnitude.begin()));
    }

    std::ranges::fill(out_power, 0.0f);
    std::ranges::fill(out_spectrum, std::complex<float>{});
    std::ranges::fill(out_source, 0.0f);

    std::uint32_t region_start = 0;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const std::uint32_t p = peaks[i];
        // The region ends at the lowest bin before the next peak.
        std::uint32_t region_end = bins;
        if (i + 1 < peaks.size()) {
            region_end = p + 1;
            for (std::uint32_t k = p + 1; k < peaks[i + 1]; ++k) {
                if (magnitude[k] < magnitude[region_end - 1]) {
                    region_end = k + 1;
                }
            }
            region_end = std::max(region_end - 1, p + 1);
        }

        // Instantaneous frequency of the peak (radians per sample) from the previous hop.
        const float expected = bin_step * static_cast<float>(p) * hop;
        const float phase_step = std::arg(times(analysis[p], std::conj(previous_analysis[p])));
        const float deviation = wrap_phase(phase_step - expected);
        const float omega = bin_step * static_cast<float>(p) + deviation / hop;
        const float shifted_omega = omega * frame_ratio;

        const float previous = previous_passed_through ? std::arg(previous_analysis[p])
                                                       : previous_peak_phase[previous_owner[p]];
        const float synthesis_phase = wrap_phase(previous + hop * shifted_omega);
        // One rotation for the whole region keeps its bins locked to the peak: from the peak's
        // analysis phase to its synthesis phase (without a second arctangent).
        const std::complex<float> peak = analysis[p];
        const float peak_size = std::sqrt(std::norm(peak));
        const std::complex<float> rotation =
            peak_size > 0.0f ? std::polar(1.0f, synthesis_phase) * std::conj(peak) / peak_size
                             : std::polar(1.0f, synthesis_phase);
        // The region moves by the peak's frequency change, a fraction of a bin included, so the
        // partials of a frame stay harmonic: the lobe is resampled between bins.
        const float shift = (shifted_omega - omega) / bin_step;
        const float first = static_cast<float>(region_start) - 0.5f + shift;
        const float last = static_cast<float>(region_end) - 0.5f + shift;
        const long from = std::max(0L, static_cast<long>(std::ceil(first)));
        const long to = std::min(static_cast<long>(bins), static_cast<long>(std::ceil(last)));
        const float lowest_source = static_cast<float>(region_start);
        const float highest_source = static_cast<float>(region_end - 1);
        for (long t = from; t < to; ++t) {
            const float x =
                std::clamp(static_cast<float>(t) - shift, lowest_source, highest_source);
            const auto k = static_cast<std::uint32_t>(x);
            const float fraction = x - static_cast<float>(k);
            std::complex<float> value = analysis[k];
            if (fraction > 0.0f && k + 1 < region_end) {
                value += fraction * (analysis[k + 1] - value);
            }
            value = times(value, rotation);
            const float power = std::norm(value);
            const auto out = static_cast<std::size_t>(t);
            if (power > out_power[out]) {
                out_power[out] = power;
                out_spectrum[out] = (t % 2 == 0) ? value : -value;
                out_source[out] = x;
            }
        }
        for (std::uint32_t k = region_start; k < region_end; ++k) {
            owner[k] = p;
        }
        peak_phase[p] = synthesis_phase;
        region_start = region_end;
    }
    previous_passed_through = false;
}

void StretchPitchShifter::State::start_envelope() noexcept {
    // True envelope: the cepstrally smoothed log magnitude, raised again and again to the
    // spectrum where the spectrum lies above it, so it rests on the harmonic peaks instead of
    // averaging them with the valleys between them.
    const float peak = *std::ranges::max_element(magnitude);
    if (peak == 0.0f) {
        // A silent frame (the gaps between words): nothing to rescale.
        std::ranges::fill(log_envelope, 0.0f);
        envelope_settled = true;
        return;
    }
    const float floor = std::max(1e-9f, peak * 1e-5f);
    for (std::uint32_t k = 0; k < bins; ++k) {
        log_spectrum[k] = std::log(std::max(magnitude[k], floor));
        log_target[k] = log_spectrum[k];
    }
    lifter = voiced_lifter();
    fill_valleys();
    cepstral_smooth();
    envelope_settled = false;
}

void StretchPitchShifter::State::refine_envelope() noexcept {
    if (envelope_settled) {
        return;
    }
    // Done once no bin of the spectrum stands out above the envelope by more than the tolerance.
    float excess = 0.0f;
    for (std::uint32_t k = 0; k < bins; ++k) {
        excess = std::max(excess, log_spectrum[k] - log_envelope[k]);
        log_target[k] = std::max(log_target[k], log_envelope[k]);
    }
    envelope_settled = excess < kEnvelopeToleranceLog;
    if (!envelope_settled) {
        cepstral_smooth();
    }
}

std::uint32_t StretchPitchShifter::State::voiced_lifter() noexcept {
    // A voiced frame shows its period as a cepstral peak; the envelope may then be as detailed
    // as half that period (finer formants; the order Röbel and Rodet give) without picking up the
    // harmonics themselves.
    for (std::uint32_t k = 0; k < bins; ++k) {
        cepstrum_spectrum[k][0] = log_target[k];
        cepstrum_spectrum[k][1] = 0.0f;
    }
    fftwf_execute_dft_c2r(inverse, cepstrum_spectrum.get(), cepstrum.get());
    const float scale = 1.0f / static_cast<float>(block);
    std::uint32_t period = 0;
    float strongest = kVoicedCepstrumPeak;
    for (std::uint32_t n = shortest_period; n <= longest_period; ++n) {
        if (cepstrum[n] * scale > strongest) {
            strongest = cepstrum[n] * scale;
            period = n;
        }
    }
    harmonic_spacing_bins =
        period > 0 ? static_cast<float>(block) / static_cast<float>(period) : 0.0f;
    const auto detailed =
        static_cast<std::uint32_t>(kVoicedLifterPeriods * static_cast<float>(period));
    return std::max(base_lifter, std::min(detailed, block / 4));
}

void StretchPitchShifter::State::fill_valleys() noexcept {
    // The envelope is fitted to the spectrum's upper hull: each bin takes the largest value
    // within half a harmonic spacing, and the bins below the lowest partial take its level, so
    // neither the gaps between harmonics nor the empty band below the fundamental pull the
    // envelope down (they would bend it exactly where transposed partials land).
    const auto reach = static_cast<std::uint32_t>(0.5f * harmonic_spacing_bins);
    if (reach > 0) {
        for (std::uint32_t k = 0; k < bins; ++k) {
            const std::uint32_t from = k > reach ? k - reach : 0;
            const std::uint32_t to = std::min(bins - 1, k + reach);
            float highest = log_spectrum[from];
            for (std::uint32_t j = from + 1; j <= to; ++j) {
                highest = std::max(highest, log_spectrum[j]);
            }
            log_target[k] = highest;
        }
    }
    const float top = *std::ranges::max_element(log_target);
    std::uint32_t lowest = 0;
    while (lowest + 1 < bins && log_target[lowest] < top - kPartialRangeLog) {
        ++lowest;
    }
    while (lowest + 1 < bins && log_target[lowest + 1] > log_target[lowest]) {
        ++lowest;  // up the lowest partial's skirt to its top
    }
    std::fill_n(log_target.begin(), lowest, log_target[lowest]);
}

void StretchPitchShifter::State::cepstral_smooth() noexcept {
    // log_target → cepstrum → lifter → log_envelope.
    for (std::uint32_t k = 0; k < bins; ++k) {
        cepstrum_spectrum[k][0] = log_target[k];
        cepstrum_spectrum[k][1] = 0.0f;
    }
    fftwf_execute_dft_c2r(inverse, cepstrum_spectrum.get(), cepstrum.get());
    const float scale = 1.0f / static_cast<float>(block);
    for (std::uint32_t n = 0; n < block; ++n) {
        const std::uint32_t quefrency = std::min(n, block - n);
        float weight = 0.0f;
        if (quefrency < lifter) {
            weight = 1.0f;
        } else if (quefrency == lifter) {
            weight = 0.5f;
        }
        cepstrum[n] *= weight * scale;
    }
    fftwf_execute_dft_r2c(forward, cepstrum.get(), cepstrum_spectrum.get());
    for (std::uint32_t k = 0; k < bins; ++k) {
        log_envelope[k] = cepstrum_spectrum[k][0];
    }
}

float StretchPitchShifter::State::log_envelope_at(float bin) const noexcept {
    const float last = static_cast<float>(bins - 1);
    const float x = std::clamp(bin, 0.0f, last);
    const auto i = static_cast<std::uint32_t>(x);
    if (i + 1 >= bins) {
        return log_envelope[bins - 1];
    }
    const float f = x - static_cast<float>(i);
    return log_envelope[i] + f * (log_envelope[i + 1] - log_envelope[i]);
}

void StretchPitchShifter::State::apply_formants() noexcept {
    // Each output bin trades the envelope it brought from its source bin for the envelope
    // wanted at its own frequency.
    for (std::uint32_t k = 0; k < bins; ++k) {
        if (out_power[k] <= 0.0f) {
            continue;
        }
        const float wanted = log_envelope_at(static_cast<float>(k) / frame_formant_ratio);
        const float brought = log_envelope_at(out_source[k]);
        out_spectrum[k] *= std::exp(std::min(wanted - brought, kMaxEnvelopeGainLog));
    }
}

void StretchPitchShifter::State::synthesise() noexcept {
    for (std::uint32_t k = 0; k < bins; ++k) {
        const std::complex<float> value =
            frame_shifted ? out_spectrum[k] : (k % 2 == 0 ? analysis[k] : -analysis[k]);
        spectrum[k][0] = value.real();
        spectrum[k][1] = value.imag();
    }
    spectrum[0][1] = 0.0f;
    spectrum[bins - 1][1] = 0.0f;
    fftwf_execute(inverse);
}

}  // namespace qm::dsp
