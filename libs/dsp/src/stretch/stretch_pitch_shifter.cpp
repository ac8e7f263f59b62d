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
// lifter is 1.5 ms (below the period of any speaking voice), lengthened to 0.3 of the period
// where the cepstrum shows one. Instead of iterating from the spectrum, it smooths the spectrum's
// upper hull once (a maximum over half a harmonic spacing, the band below the lowest partial held
// at its level), which the iteration would reach only slowly; further rounds of the iteration
// moved a lowered voice's envelope further from the input's. The envelope rests on the partials,
// but a band also has valleys between them, shallower the more noise it holds (high up, in
// speech): a voice moved down brings the shallow valleys of the band above into a band of deep
// ones and comes out too loud there on average. The correction therefore carries a share of the
// difference in valley depth (the spectrum's local mean below its envelope) too. Each output bin
// is rescaled from the level at its source to the level at the bin divided by the formant ratio;
// a frame of few partials (a whistle, a hummed note), whose envelope holds no formants, takes
// less of that rescaling, none with one.
//
// Several voices (e.g. a voice and its octave) can be made from one input: they share the
// analysis (transform, peaks and their frequencies, spectral envelope) and keep their own phases,
// formant rescaling, inverse transform and overlap-add.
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

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/stretch/stretch_pitch_shifter.hpp>
#include <quillmarsh/dsp/stretch/stretch_voices.hpp>

#include "fftw_planner_lock.hpp"

namespace qm::dsp {
namespace {

constexpr float kDefaultRate = 48000.0f;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr std::uint32_t kMaxBlockSamples = 65536;
// Shorter (once 1.2 ms) smoothed away formant detail that a voice moved down then lost.
constexpr float kLifterS = 0.0015f;
constexpr float kPartialRangeLog = 6.9077553f;  // 60 dB: bins further below the peak are empty
constexpr float kHighestVoiceHz = 400.0f;
constexpr float kLowestVoiceHz = 60.0f;
constexpr float kVoicedLifterPeriods = 0.3f;  // finer would carry the input's harmonics along
constexpr float kVoicedCepstrumPeak = 0.08f;  // natural-log units: a clearly harmonic spectrum
// At most +60 dB from the formant stage. A voice moved down takes its partials from higher up,
// where the envelope of speech lies 20 to 60 dB lower: a smaller bound (once +15 dB, then
// +40 dB) left the lowered voice's upper formants that much too weak.
constexpr float kMaxEnvelopeGainLog = 6.9077553f;  // ln 1000
// A frame with fewer than this many partials within 30 dB of its loudest is (close to) a pure
// tone: a whistle, a hummed note. Its envelope says nothing of formants (it falls away on both
// sides of the one partial, into the noise), and a partial moved along it would lose tens of
// decibels; the formant stage fades out towards a single partial.
constexpr float kTonalPartialRange = 0.031622777f;  // 30 dB below the loudest
constexpr float kFullFormantPartials = 4.0f;
// Valley depth: bins further below the envelope count as this far (the nulls between the lobes of
// a clean tone would otherwise make the depth noise); its mean is taken over 120 Hz either side of
// each bin, twice (a triangle reaching a harmonic spacing or more of a speaking voice either
// side); the correction carries this share of its difference. Of the shares tried on speech, 0.75
// came closest; the whole difference lets the fluctuations of a sparse spectrum's mean bend the
// level of a flat one.
constexpr float kValleyRangeLog = 4.6051702f;  // 40 dB
constexpr float kValleyMeanHz = 120.0f;
constexpr float kValleyShare = 0.75f;
constexpr float kMaxTransposeSemitones = 48.0f;
constexpr float kMaxFormantSemitones = 24.0f;

// A frame's work in steps of similar cost, spread over the interval before the frame is heard:
// the analysis, each voice's region shift, the envelope and its valley depth (when a voice keeps
// its formants), each voice's re-synthesis and overlap-add.
enum class FrameStep : std::uint8_t {
    analyse,
    shift,
    envelope,
    valley_depth,
    synthesise,
    overlap_add
};

// out[k] = the mean of in[k - half_width, k + half_width], the window cut at the ends.
void running_mean(std::span<const float> in, std::span<float> out,
                  std::uint32_t half_width) noexcept {
    const auto n = static_cast<std::uint32_t>(in.size());
    float sum = 0.0f;
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;  // the window is [lo, hi)
    for (std::uint32_t k = 0; k < n; ++k) {
        for (; hi < std::min(n, k + half_width + 1); ++hi) {
            sum += in[hi];
        }
        for (; lo + half_width < k; ++lo) {
            sum -= in[lo];
        }
        out[k] = sum / static_cast<float>(hi - lo);
    }
}

// a × b without the library's recovery of infinite parts (the spectra here are finite).
std::complex<float> times(std::complex<float> a, std::complex<float> b) noexcept {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// The phase brought into [-pi, pi]. A phase that is not finite wraps to 0 instead of reaching
// the conversion to an integer.
float wrap_phase(float phase) noexcept {
    if (!std::isfinite(phase)) {
        return 0.0f;
    }
    const float turns = phase * (1.0f / kTwoPi);
    return phase - kTwoPi * static_cast<float>(
                                saturating_cast<long>(turns + (turns < 0.0f ? -0.5f : 0.5f)));
}

struct FftwFree {
    void operator()(void* p) const noexcept { fftwf_free(p); }
};

template <class T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;

float valid_rate(float sample_rate_hz) noexcept {
    return std::isfinite(sample_rate_hz) && sample_rate_hz > 0.0f ? sample_rate_hz : kDefaultRate;
}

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

namespace detail {

// What one voice keeps of its own: its settings, its synthesis phases and output spectrum, and
// its overlap-add.
struct StretchVoice {
    float ratio = 1.0f;          // transposition
    float formant_ratio = 1.0f;  // envelope shift with pitch compensation
    bool compensate = false;
    // … as they were when the frame in progress was taken.
    float frame_ratio = 1.0f;
    float frame_formant_ratio = 1.0f;
    bool frame_compensate = false;
    bool frame_shifted = false;

    // Overlap-add accumulator aligned with the analysis frame; `ready` holds the finished
    // interval that is played out while the next one is gathered.
    std::vector<float> overlap;
    std::vector<float> ready;
    bool previous_passed_through = true;  // the previous frame kept the analysis phases
    std::vector<float> peak_phase;        // synthesis phase of each peak bin, this frame
    std::vector<float> previous_peak_phase;
    std::vector<float> out_power;
    std::vector<std::complex<float>> out_spectrum;
    std::vector<float> out_source;  // the analysis bin each output bin came from

    bool needs_envelope() const noexcept { return frame_shifted && frame_compensate; }
};

// The analysis shared by every voice (input, transform, peaks and their frequencies, spectral
// envelope) and the voices re-synthesised from it.
struct StretchEngine {
    struct Step {
        FrameStep kind;
        std::uint32_t voice;
    };
    // A peak of the frame with the region of bins it owns and its instantaneous frequency.
    struct Peak {
        std::uint32_t bin;
        std::uint32_t region_start;
        std::uint32_t region_end;
        float omega;  // radians per sample
    };

    std::uint32_t block = 0;
    std::uint32_t interval = 0;
    std::uint32_t bins = 0;
    std::uint32_t base_lifter = 0;  // the envelope's quefrency limit without a clear period
    std::uint32_t lifter = 0;       // … and for the current frame
    std::uint32_t shortest_period = 0;
    std::uint32_t longest_period = 0;
    std::uint32_t valley_mean_bins = 0;  // half width of the valley depth's running mean
    float harmonic_spacing_bins = 0.0f;  // of the current frame; 0 when no period shows
    float formant_weight = 1.0f;         // how much of the envelope correction the frame takes

    std::vector<StretchVoice> voices;

    // Analysis input: the last `block` samples, circular.
    std::vector<float> input_ring;
    std::uint32_t input_at = 0;
    std::uint32_t hop_position = 0;
    // With four or more intervals to a block the synthesis window is silent over the frame's
    // first interval (`lead`): a frame is then first heard one interval after it was taken, and
    // its work is spread over the calls of that interval instead of falling on one call.
    std::uint32_t lead = 0;
    std::vector<Step> steps;  // of the frame in progress; capacity for every voice
    std::size_t next_step = 0;
    bool envelope_silent = true;
    float frame_peak = 0.0f;  // the loudest bin of the frame's magnitude, found with the envelope
    bool peaks_found = false;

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
    std::vector<float> magnitude;
    std::vector<float> log_spectrum;
    std::vector<float> log_target;  // what the envelope is fitted to, then the valley depth
    // The envelope; after the valley step, the level the formant correction works to (the
    // envelope lowered by a share of the valley depth).
    std::vector<float> log_envelope;
    std::vector<float> half_smoothed;  // the valley depth after its first running mean
    std::vector<Peak> peaks;
    std::vector<std::uint32_t> owner;           // the peak owning each bin, this frame
    std::vector<std::uint32_t> previous_owner;  // … and the previous frame

    StretchEngine(float sample_rate_hz, StretchShape shape, std::size_t voice_count);
    ~StretchEngine();
    StretchEngine(const StretchEngine&) = delete;
    StretchEngine& operator=(const StretchEngine&) = delete;

    void process(std::span<const float> input, std::span<const std::span<float>> outputs) noexcept;
    void clear() noexcept;
    void set_transpose_semitones(std::size_t voice, float semitones) noexcept;
    void set_formant_semitones(std::size_t voice, float semitones, bool compensate) noexcept;

    void at_boundary() noexcept;
    void take_frame() noexcept;
    void run_steps_until(std::size_t end) noexcept;
    void run_step(Step step) noexcept;
    void analyse() noexcept;
    void find_peaks() noexcept;
    void shift_regions(StretchVoice& voice) noexcept;
    void find_envelope() noexcept;
    void find_valley_depth() noexcept;
    void cepstral_smooth() noexcept;
    void fill_valleys() noexcept;
    std::uint32_t voiced_lifter() noexcept;
    void apply_formants(StretchVoice& voice) noexcept;
    void synthesise(const StretchVoice& voice) noexcept;
    void overlap_add(StretchVoice& voice) noexcept;
    float log_envelope_at(float bin) const noexcept;
};

StretchEngine::StretchEngine(float sample_rate_hz, StretchShape shape, std::size_t voice_count) {
    const float rate = valid_rate(sample_rate_hz);
    std::uint32_t block_length =
        std::clamp<std::uint32_t>(shape.block_samples, 64, kMaxBlockSamples);
    const std::uint32_t hop =
        std::clamp<std::uint32_t>(shape.interval_samples, 1, block_length / 2);
    block_length = (block_length + hop - 1) / hop * hop;
    if (block_length % 2 != 0) {
        block_length += hop;  // an odd interval: two of them make the block even
    }
    block = block_length;
    interval = hop;
    bins = block / 2 + 1;
    base_lifter = std::clamp<std::uint32_t>(
        static_cast<std::uint32_t>(std::lround(rate * kLifterS)), 2, block / 4);
    lifter = base_lifter;
    shortest_period =
        std::max<std::uint32_t>(2, static_cast<std::uint32_t>(rate / kHighestVoiceHz));
    longest_period = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(rate / kLowestVoiceHz),
                                               shortest_period, block / 2);
    valley_mean_bins =
        static_cast<std::uint32_t>(std::lround(kValleyMeanHz * static_cast<float>(block) / rate));

    input_ring.assign(block, 0.0f);

    // Periodic Hann analysis window; its dual for the interval re-synthesises exactly. With a
    // lead the synthesis side is shaped first (silent for one interval, then a raised-cosine
    // rise over the next) and the dual is taken of that shape.
    lead = block >= 4 * interval ? interval : 0;
    analysis_window.resize(block);
    std::vector<double> rise(block, 1.0);
    for (std::uint32_t n = 0; n < block; ++n) {
        analysis_window[n] =
            0.5f - 0.5f * std::cos(kTwoPi * static_cast<float>(n) / static_cast<float>(block));
        if (n < lead) {
            rise[n] = 0.0;
        } else if (n < 2 * lead) {
            const double r = std::sin(0.5 * std::numbers::pi * (n - lead + 0.5) / interval);
            rise[n] = r * r;
        }
    }
    synthesis_window.resize(block);
    for (std::uint32_t n = 0; n < block; ++n) {
        double sum = 0.0;
        for (std::uint32_t m = n % interval; m < block; m += interval) {
            sum += static_cast<double>(analysis_window[m]) * analysis_window[m] * rise[m];
        }
        synthesis_window[n] = sum > 1e-12 ? static_cast<float>(analysis_window[n] * rise[n] /
                                                               (sum * static_cast<double>(block)))
                                          : 0.0f;
    }

    time = fftw_buffer<float>(block);
    spectrum = fftw_buffer<fftwf_complex>(bins);
    cepstrum = fftw_buffer<float>(block);
    cepstrum_spectrum = fftw_buffer<fftwf_complex>(bins);
    {
        std::lock_guard lock(detail::fftw_planner_lock());
        const int n = static_cast<int>(block);
        forward = fftwf_plan_dft_r2c_1d(n, time.get(), spectrum.get(), FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d(n, spectrum.get(), time.get(), FFTW_ESTIMATE);
    }

    for (auto* v : {&magnitude, &log_spectrum, &log_target, &log_envelope, &half_smoothed}) {
        v->assign(bins, 0.0f);
    }
    analysis.assign(bins, {});
    previous_analysis.assign(bins, {});
    peaks.reserve(bins);
    owner.assign(bins, 0);
    previous_owner.assign(bins, 0);

    voices.resize(std::max<std::size_t>(voice_count, 1));
    for (StretchVoice& voice : voices) {
        voice.overlap.assign(block, 0.0f);
        voice.ready.assign(interval, 0.0f);
        for (auto* v :
             {&voice.peak_phase, &voice.previous_peak_phase, &voice.out_power, &voice.out_source}) {
            v->assign(bins, 0.0f);
        }
        voice.out_spectrum.assign(bins, {});
    }
    // The analysis, each voice's shift, the envelope and its valley depth, each voice's synthesis
    // and overlap-add.
    steps.reserve(1 + voices.size() + 2 + 2 * voices.size());
    clear();
}

StretchEngine::~StretchEngine() {
    std::lock_guard lock(detail::fftw_planner_lock());
    if (forward != nullptr) {
        fftwf_destroy_plan(forward);
    }
    if (inverse != nullptr) {
        fftwf_destroy_plan(inverse);
    }
}

void StretchEngine::clear() noexcept {
    std::ranges::fill(input_ring, 0.0f);
    std::ranges::fill(previous_analysis, std::complex<float>{});
    for (StretchVoice& voice : voices) {
        std::ranges::fill(voice.overlap, 0.0f);
        std::ranges::fill(voice.ready, 0.0f);
        voice.previous_passed_through = true;
        std::ranges::fill(voice.previous_peak_phase, 0.0f);
    }
    for (std::uint32_t k = 0; k < bins; ++k) {
        previous_owner[k] = k;
    }
    input_at = 0;
    hop_position = 0;
    steps.clear();
    next_step = 0;
}

void StretchEngine::set_transpose_semitones(std::size_t voice, float semitones) noexcept {
    if (voice >= voices.size()) {
        return;
    }
    const float s = std::isfinite(semitones)
                        ? std::clamp(semitones, -kMaxTransposeSemitones, kMaxTransposeSemitones)
                        : 0.0f;
    voices[voice].ratio = std::exp2(s / 12.0f);
}

void StretchEngine::set_formant_semitones(std::size_t voice, float semitones,
                                          bool compensate) noexcept {
    if (voice >= voices.size()) {
        return;
    }
    const float s = std::isfinite(semitones)
                        ? std::clamp(semitones, -kMaxFormantSemitones, kMaxFormantSemitones)
                        : 0.0f;
    voices[voice].compensate = compensate;
    voices[voice].formant_ratio = compensate ? std::exp2(s / 12.0f) : 1.0f;
}

void StretchEngine::process(std::span<const float> input,
                            std::span<const std::span<float>> outputs) noexcept {
    std::size_t n = input.size();
    for (const std::span<float> output : outputs) {
        n = std::min(n, output.size());
    }
    const std::size_t heard = std::min(outputs.size(), voices.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The finished interval plays out while the next one is gathered: output sample i is the
        // frame position exactly one block before the input sample i.
        for (std::size_t v = 0; v < heard; ++v) {
            outputs[v][i] = voices[v].ready[hop_position];
        }
        input_ring[input_at] = std::isfinite(input[i]) ? input[i] : 0.0f;
        input_at = input_at + 1 == block ? 0 : input_at + 1;
        if (++hop_position == interval) {
            hop_position = 0;
            at_boundary();
        } else if (next_step < steps.size()) {
            // The frame's steps fall due evenly over the interval, by sample position, so the
            // output does not depend on how the calls cut the signal.
            run_steps_until(hop_position * steps.size() / (interval - 1));
        }
    }
    for (std::size_t v = 0; v < outputs.size(); ++v) {
        const std::size_t from = v < heard ? n : 0;
        std::fill(outputs[v].begin() + static_cast<std::ptrdiff_t>(from), outputs[v].end(), 0.0f);
    }
}

void StretchEngine::at_boundary() noexcept {
    run_steps_until(steps.size());
    if (lead == 0) {
        take_frame();
        run_steps_until(steps.size());
    }
    for (StretchVoice& voice : voices) {
        std::copy_n(voice.overlap.begin(), interval, voice.ready.begin());
        std::copy(voice.overlap.begin() + interval, voice.overlap.end(), voice.overlap.begin());
        std::fill(voice.overlap.end() - interval, voice.overlap.end(), 0.0f);
    }
    if (lead > 0) {
        take_frame();
    }
}

void StretchEngine::take_frame() noexcept {
    // The ring's oldest sample sits at the write position.
    for (std::uint32_t n = 0; n < block; ++n) {
        const std::uint32_t at = input_at + n < block ? input_at + n : input_at + n - block;
        time[n] = input_ring[at] * analysis_window[n];
    }
    bool any_envelope = false;
    for (StretchVoice& voice : voices) {
        voice.frame_ratio = voice.ratio;
        voice.frame_compensate = voice.compensate;
        voice.frame_formant_ratio = voice.formant_ratio;
        voice.frame_shifted =
            !(voice.ratio == 1.0f && (!voice.compensate || voice.formant_ratio == 1.0f));
        any_envelope = any_envelope || voice.needs_envelope();
    }
    const auto count = static_cast<std::uint32_t>(voices.size());
    steps.clear();
    steps.push_back({FrameStep::analyse, 0});
    for (std::uint32_t v = 0; v < count; ++v) {
        steps.push_back({FrameStep::shift, v});
    }
    if (any_envelope) {
        steps.push_back({FrameStep::envelope, 0});
        steps.push_back({FrameStep::valley_depth, 0});
    }
    for (std::uint32_t v = 0; v < count; ++v) {
        steps.push_back({FrameStep::synthesise, v});
        steps.push_back({FrameStep::overlap_add, v});
    }
    next_step = 0;
    peaks_found = false;
}

void StretchEngine::run_steps_until(std::size_t end) noexcept {
    for (; next_step < std::min(end, steps.size()); ++next_step) {
        run_step(steps[next_step]);
    }
}

void StretchEngine::run_step(Step step) noexcept {
    if (forward == nullptr || inverse == nullptr) {
        return;  // no transforms: the output stays silent
    }
    StretchVoice& voice = voices[step.voice];
    switch (step.kind) {
        case FrameStep::analyse:
            analyse();
            break;
        case FrameStep::shift:
            if (voice.frame_shifted) {
                shift_regions(voice);
            } else {
                // The spectrum is re-synthesised as analysed; the next shifted frame continues
                // from the analysis phases.
                voice.previous_passed_through = true;
            }
            break;
        case FrameStep::envelope:
            find_envelope();
            break;
        case FrameStep::valley_depth:
            find_valley_depth();
            break;
        case FrameStep::synthesise:
            if (voice.needs_envelope()) {
                apply_formants(voice);
            }
            synthesise(voice);
            break;
        case FrameStep::overlap_add:
            overlap_add(voice);
            if (step.voice + 1 == voices.size()) {
                std::swap(previous_owner, owner);
                std::swap(previous_analysis, analysis);
            }
            break;
    }
}

void StretchEngine::analyse() noexcept {
    fftwf_execute(forward);
    // Phases are taken at the frame's centre instead of its start (every odd bin negated): the
    // lobe of a steady partial then has one phase across its bins and can be interpolated.
    bool finite = true;
    for (std::uint32_t k = 0; k < bins; ++k) {
        const float sign = k % 2 == 0 ? 1.0f : -1.0f;
        const float re = sign * spectrum[k][0];
        const float im = sign * spectrum[k][1];
        analysis[k] = {re, im};
        magnitude[k] = std::sqrt(re * re + im * im);
        finite = finite && std::isfinite(magnitude[k]);
    }
    if (!finite) {
        // Huge but finite input overflowed the transform (or the magnitudes): the frame is taken
        // as silence, as a sample that is not finite is, so no phase becomes NaN and the voice
        // comes back with the next frame at a sane level.
        std::ranges::fill(analysis, std::complex<float>{});
        std::ranges::fill(magnitude, 0.0f);
    }
}

void StretchEngine::find_peaks() noexcept {
    // Once per frame, for every shifted voice: the peaks, the regions they own and their
    // instantaneous frequencies from the previous hop.
    const float bin_step = kTwoPi / static_cast<float>(block);
    const float hop = static_cast<float>(interval);

    peaks.clear();
    for (std::uint32_t k = 1; k + 1 < bins; ++k) {
        if (magnitude[k] > magnitude[k - 1] && magnitude[k] >= magnitude[k + 1]) {
            peaks.push_back({.bin = k, .region_start = 0, .region_end = 0, .omega = 0.0f});
        }
    }
    if (peaks.empty()) {
        const auto loudest =
            static_cast<std::uint32_t>(std::ranges::max_element(magnitude) - magnitude.begin());
        peaks.push_back({.bin = loudest, .region_start = 0, .region_end = 0, .omega = 0.0f});
    }

    std::uint32_t region_start = 0;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const std::uint32_t p = peaks[i].bin;
        // The region ends at the lowest bin before the next peak.
        std::uint32_t region_end = bins;
        if (i + 1 < peaks.size()) {
            region_end = p + 1;
            for (std::uint32_t k = p + 1; k < peaks[i + 1].bin; ++k) {
                if (magnitude[k] < magnitude[region_end - 1]) {
                    region_end = k + 1;
                }
            }
            region_end = std::max(region_end - 1, p + 1);
        }
        const float expected = bin_step * static_cast<float>(p) * hop;
        const float phase_step = std::arg(times(analysis[p], std::conj(previous_analysis[p])));
        const float deviation = wrap_phase(phase_step - expected);
        peaks[i].omega = bin_step * static_cast<float>(p) + deviation / hop;
        peaks[i].region_start = region_start;
        peaks[i].region_end = region_end;
        for (std::uint32_t k = region_start; k < region_end; ++k) {
            owner[k] = p;
        }
        region_start = region_end;
    }
    peaks_found = true;
}

void StretchEngine::shift_regions(StretchVoice& voice) noexcept {
    if (!peaks_found) {
        find_peaks();
    }
    const float bin_step = kTwoPi / static_cast<float>(block);
    const float hop = static_cast<float>(interval);

    std::ranges::fill(voice.out_power, 0.0f);
    std::ranges::fill(voice.out_spectrum, std::complex<float>{});
    std::ranges::fill(voice.out_source, 0.0f);

    for (const Peak& peak_info : peaks) {
        const std::uint32_t p = peak_info.bin;
        const std::uint32_t region_start = peak_info.region_start;
        const std::uint32_t region_end = peak_info.region_end;
        const float omega = peak_info.omega;
        const float shifted_omega = omega * voice.frame_ratio;

        const float previous = voice.previous_passed_through
                                   ? std::arg(previous_analysis[p])
                                   : voice.previous_peak_phase[previous_owner[p]];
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
            if (power > voice.out_power[out]) {
                voice.out_power[out] = power;
                voice.out_spectrum[out] = (t % 2 == 0) ? value : -value;
                voice.out_source[out] = x;
            }
        }
        voice.peak_phase[p] = synthesis_phase;
    }
    voice.previous_passed_through = false;
}

void StretchEngine::find_envelope() noexcept {
    // True envelope: the cepstrally smoothed log magnitude, raised to the spectrum where the
    // spectrum lies above it (here by starting from its upper hull), so it rests on the harmonic
    // peaks instead of averaging them with the valleys between them.
    frame_peak = *std::ranges::max_element(magnitude);
    const float peak = frame_peak;
    envelope_silent = peak == 0.0f;
    if (envelope_silent) {
        // A silent frame (the gaps between words): nothing to rescale.
        std::ranges::fill(log_envelope, 0.0f);
        formant_weight = 1.0f;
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

    // The peaks were found by the region shift, which every voice that keeps its formants ran.
    float partials = 0.0f;
    for (const Peak& p : peaks) {
        partials += magnitude[p.bin] >= kTonalPartialRange * peak ? 1.0f : 0.0f;
    }
    formant_weight = std::clamp((partials - 1.0f) / (kFullFormantPartials - 1.0f), 0.0f, 1.0f);
}

void StretchEngine::find_valley_depth() noexcept {
    // How far the spectrum's local mean lies below the envelope (at most the valley range per
    // bin), and the envelope lowered by a share of it. Below the lowest partial the spectrum is
    // taken as mirrored about that partial, so the empty band there does not count as a valley
    // (it would bend the level exactly where a shifted voice's lowest partials land).
    if (envelope_silent) {
        return;
    }
    for (std::uint32_t k = 0; k < bins; ++k) {
        log_target[k] = std::max(log_spectrum[k] - log_envelope[k], -kValleyRangeLog);
    }
    const float audible = frame_peak * std::exp(-kPartialRangeLog);
    const auto lowest =
        std::ranges::find_if(peaks, [&](const Peak& p) { return magnitude[p.bin] >= audible; });
    if (lowest != peaks.end()) {
        const std::uint32_t p = lowest->bin;
        for (std::uint32_t k = p > bins / 2 ? 2 * p - (bins - 1) : 0; k < p; ++k) {
            log_target[k] = log_target[2 * p - k];
        }
    }
    // Two running means: a triangular weighting, which unlike one mean does not let a partial
    // entering or leaving the window step the depth.
    running_mean(log_target, half_smoothed, valley_mean_bins);
    running_mean(half_smoothed, log_target, valley_mean_bins);
    for (std::uint32_t k = 0; k < bins; ++k) {
        log_envelope[k] += kValleyShare * log_target[k];
    }
}

std::uint32_t StretchEngine::voiced_lifter() noexcept {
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

void StretchEngine::fill_valleys() noexcept {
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

void StretchEngine::cepstral_smooth() noexcept {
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

float StretchEngine::log_envelope_at(float bin) const noexcept {
    const float last = static_cast<float>(bins - 1);
    const float x = std::clamp(bin, 0.0f, last);
    const auto i = static_cast<std::uint32_t>(x);
    if (i + 1 >= bins) {
        return log_envelope[bins - 1];
    }
    const float f = x - static_cast<float>(i);
    return log_envelope[i] + f * (log_envelope[i + 1] - log_envelope[i]);
}

void StretchEngine::apply_formants(StretchVoice& voice) noexcept {
    // Each output bin trades the level it brought from its source bin (the envelope there, less
    // a share of the valley depth) for the level wanted at its own frequency (the whole trade in
    // a voiced or noisy frame, less of it the closer the frame comes to a pure tone).
    for (std::uint32_t k = 0; k < bins; ++k) {
        if (voice.out_power[k] <= 0.0f) {
            continue;
        }
        const float wanted = log_envelope_at(static_cast<float>(k) / voice.frame_formant_ratio);
        const float brought = log_envelope_at(voice.out_source[k]);
        voice.out_spectrum[k] *=
            std::exp(formant_weight * std::min(wanted - brought, kMaxEnvelopeGainLog));
    }
}

void StretchEngine::synthesise(const StretchVoice& voice) noexcept {
    for (std::uint32_t k = 0; k < bins; ++k) {
        const std::complex<float> value =
            voice.frame_shifted ? voice.out_spectrum[k] : (k % 2 == 0 ? analysis[k] : -analysis[k]);
        spectrum[k][0] = value.real();
        spectrum[k][1] = value.imag();
    }
    spectrum[0][1] = 0.0f;
    spectrum[bins - 1][1] = 0.0f;
    fftwf_execute(inverse);
}

void StretchEngine::overlap_add(StretchVoice& voice) noexcept {
    for (std::uint32_t n = lead; n < block; ++n) {
        voice.overlap[n - lead] += time[n] * synthesis_window[n];
    }
    std::swap(voice.previous_peak_phase, voice.peak_phase);
}

}  // namespace detail

using detail::StretchEngine;

StretchPitchShifter::StretchPitchShifter(float sample_rate_hz, StretchShape shape)
    : StretchVoices(sample_rate_hz, shape, 1) {}

std::uint32_t StretchPitchShifter::block_samples_for(float sample_rate_hz) noexcept {
    const double length =
        std::max(64.0, static_cast<double>(valid_rate(sample_rate_hz)) * 2048.0 / 48000.0);
    return std::uint32_t{1} << static_cast<unsigned>(std::lround(std::log2(length)));
}

void StretchPitchShifter::process(std::span<const float> input, std::span<float> output) noexcept {
    const std::span<float> outputs[] = {output};
    StretchVoices::process(input, outputs);
}

void StretchPitchShifter::set_transpose_semitones(float semitones) noexcept {
    StretchVoices::set_transpose_semitones(0, semitones);
}

void StretchPitchShifter::set_formant_semitones(float semitones, bool compensate_pitch) noexcept {
    StretchVoices::set_formant_semitones(0, semitones, compensate_pitch);
}

StretchVoices::StretchVoices(float sample_rate_hz, StretchShape shape, std::size_t voice_count)
    : engine_(std::make_unique<StretchEngine>(sample_rate_hz, shape, voice_count)) {}

StretchVoices::~StretchVoices() = default;

std::size_t StretchVoices::voice_count() const noexcept {
    return engine_->voices.size();
}

void StretchVoices::process(std::span<const float> input,
                            std::span<const std::span<float>> outputs) noexcept {
    engine_->process(input, outputs);
}

void StretchVoices::reset() noexcept {
    engine_->clear();
}

void StretchVoices::set_transpose_semitones(std::size_t voice, float semitones) noexcept {
    engine_->set_transpose_semitones(voice, semitones);
}

void StretchVoices::set_formant_semitones(std::size_t voice, float semitones,
                                          bool compensate_pitch) noexcept {
    engine_->set_formant_semitones(voice, semitones, compensate_pitch);
}

std::uint32_t StretchVoices::input_latency() const noexcept {
    return engine_->block / 2;
}

std::uint32_t StretchVoices::output_latency() const noexcept {
    return engine_->block - engine_->block / 2;
}

std::uint32_t StretchVoices::block_samples() const noexcept {
    return engine_->block;
}

std::uint32_t StretchVoices::interval_samples() const noexcept {
    return engine_->interval;
}

std::uint32_t StretchVoices::samples_to_boundary() const noexcept {
    return engine_->interval - engine_->hop_position;
}

}  // namespace qm::dsp
