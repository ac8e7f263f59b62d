// WORLD synthesis, streaming: pulses with minimum-phase responses plus aperiodic noise.
// M. Morise, F. Yokomori and K. Ozawa, "WORLD: a vocoder-based high-quality speech synthesis
// system for real-time applications," IEICE Transactions on Information and Systems, vol. E99-D,
// no. 7, pp. 1877-1884, 2016; the excitation after M. Morise, "PLATINUM: A method to extract
// excitation signals for voice synthesis system," Acoustical Science and Technology, vol. 33,
// no. 2, pp. 123-125, 2012.
// Follows WORLD by Masanori Morise (modified BSD licence; see THIRD_PARTY_NOTICES.md).

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/lane_sums.hpp>
#include <quillmarsh/dsp/world/elementary.hpp>
#include <quillmarsh/dsp/world/matlab.hpp>
#include <quillmarsh/dsp/world/remainder.hpp>
#include <quillmarsh/dsp/world/synth.hpp>

namespace qm::dsp::world {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The power of an empty envelope bin in the unvoiced aperiodic response: its log-amplitude is
// half the natural logarithm of 1e-12, -13.815510557964274.
constexpr double kEmptyBinPower = 1e-12;

double clamp_aperiodicity(double a) {
    return std::max(0.001, std::min(0.999999999999, a));
}

// One bin of the envelope and aperiodicity interpolated between two frames.
struct BinValues {
    double envelope;
    double aperiodicity;
};

std::uint64_t even_fft_size(std::uint64_t requested) {
    const std::uint64_t size = std::max<std::uint64_t>(requested, 2);
    return size + size % 2;
}

}  // namespace

MinimumPhase::MinimumPhase(std::uint64_t fft_size)
    : size_(fft_size),
      power_(fft_size / 2 + 1, 1.0),
      log_power_(fft_size / 2 + 1, 0.0),
      cepstrum_(fft_size / 2 + 1, 0.0),
      phase_(fft_size / 2 + 1, 0.0),
      transform_(fft_size) {}

void MinimumPhase::compute(std::span<Complex> out) noexcept {
    compute(power_, {}, out);
}

void MinimumPhase::compute(std::span<const double> power, std::span<const Complex> factors,
                           std::span<Complex> out) noexcept {
    const std::uint64_t n = size_;
    natural_logs(power.first(log_power_.size()), log_power_);
    // The log power (twice the log-amplitude; halving is exact, so it is left to the end) is real
    // and even, so its transform C, 2n times the real cepstrum, is real and even too. Folding the
    // cepstrum onto positive quefrencies and transforming again gives the log-spectrum of the
    // minimum-phase response: its real part is the log-amplitude again, so the magnitude is the
    // square root of the power; its imaginary part, the phase, is
    // -(1/n) Σ_{0<j<n/2} C[j] sin(2πjk/n).
    transform_.even(log_power_, cepstrum_);
    transform_.odd(cepstrum_, phase_);
    const std::span<const double> bin_power = power.first(phase_.size());
    const double scale = -1.0 / static_cast<double>(n);
    if (factors.empty()) {
        polar_from_power(bin_power, phase_, scale, out);
    } else {
        polar_from_power(bin_power, phase_, scale, factors, out);
    }
}

WorldSynthesizer::WorldSynthesizer(std::uint32_t sample_rate, double frame_period_ms,
                                   std::uint64_t fft_size, std::uint64_t block,
                                   std::uint64_t queue_frames)
    : sample_rate_(sample_rate == 0 ? 1.0 : static_cast<double>(sample_rate)),
      frame_period_(std::fmax(frame_period_ms, 0.1) / 1000.0),
      block_(std::max<std::uint64_t>(block, 2)),
      queue_frames_(std::max<std::uint64_t>(queue_frames, 2)),
      fft_size_(even_fft_size(fft_size)),
      bins_(fft_size_ / 2 + 1),
      max_interval_(qm::saturating_add<std::uint64_t>(
          qm::saturating_cast<std::uint64_t>(std::ceil(frame_period_ * sample_rate_)), 2)),
      frame_number_(queue_frames_, 0),
      spectrum_(queue_frames_ * bins_, 0.0),
      aperiodicity_(queue_frames_ * bins_, 0.0),
      voicing_(queue_frames_ * (max_interval_ + 1), 0.0),
      pulse_index_(queue_frames_ * max_interval_, 0),
      pulse_count_(queue_frames_, 0),
      interval_f0_(max_interval_, 0.0),
      interval_time_(max_interval_, 0.0),
      interval_voicing_(max_interval_, 0.0),
      total_phase_(max_interval_ + 1, 0.0),
      wrapped_phase_(max_interval_ + 1, 0.0),
      periodic_power_(bins_, 0.0),
      aperiodic_power_(bins_, 0.0),
      window_(fft_size_ + 2 * block_),
      ring_mask_(std::bit_ceil(window_) - 1),
      accumulator_(ring_mask_ + 1, 0.0),
      dc_remover_(fft_size_ / 2, 0.0),
      minimum_phase_(fft_size_),
      periodic_inverse_(fft_size_),
      aperiodic_inverse_(fft_size_),
      noise_fft_(fft_size_) {
    // A raised-cosine of half the FFT length with unit sum, computed for its first half and
    // mirrored so it is exactly symmetric.
    const std::uint64_t half = fft_size_ / 2;
    double sum = 0.0;
    for (std::uint64_t i = 0; i < half; ++i) {
        dc_remover_[i] = i < (half + 1) / 2
                             ? 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i + 1) /
                                                    static_cast<double>(half + 1))
                             : dc_remover_[half - 1 - i];
        sum += dc_remover_[i];
    }
    for (double& r : dc_remover_) {
        r /= sum;
    }
    reset();
}

void WorldSynthesizer::reset() noexcept {
    std::fill(pulse_count_.begin(), pulse_count_.end(), 0);
    phase_ = 0.0;
    previous_f0_ = 0.0;
    last_pulse_ = 0;
    last_frame_ = -1;
    cursor_frame_ = 0;
    cursor_pulse_ = 0;
    oldest_ = 0;
    pushed_ = 0;
    rendered_ = 0;
    has_previous_ = false;
    std::fill(accumulator_.begin(), accumulator_.end(), 0.0);
    noise_.reseed();
}

std::span<const std::int64_t> WorldSynthesizer::pulses_of(std::int64_t frame) const noexcept {
    if (frame < oldest_ || frame >= pushed_) {
        return {};
    }
    const std::uint64_t slot = slot_of(frame);
    return std::span(pulse_index_)
        .subspan(slot * max_interval_, static_cast<std::size_t>(pulse_count_[slot]));
}

std::int64_t WorldSynthesizer::interval_start(std::int64_t frame) const noexcept {
    const double first = std::ceil(static_cast<double>(frame - 1) * frame_period_ * sample_rate_);
    return std::max<std::int64_t>(0, qm::saturating_cast<std::int64_t>(first));
}

bool WorldSynthesizer::push_frame(double f0, std::span<const double> spectrum,
                                  std::span<const double> aperiodicity) noexcept {
    if (queue_full()) {
        return true;
    }
    f0 = std::isfinite(f0) && f0 > 0.0 ? f0 : 0.0;
    const std::uint64_t slot = slot_of(pushed_);
    const std::int64_t previous_frame = last_frame_;
    last_frame_ = previous_frame + 1;
    frame_number_[slot] = last_frame_;
    double* stored_spectrum = spectrum_.data() + slot * bins_;
    double* stored_aperiodicity = aperiodicity_.data() + slot * bins_;
    // Only the magnitude and the clamped aperiodicity are ever used, so they are made once per
    // frame rather than for every pulse that reads the frame.
    const std::uint64_t given_spectrum = std::min<std::uint64_t>(spectrum.size(), bins_);
    for (std::uint64_t b = 0; b < given_spectrum; ++b) {
        const double s = spectrum[b];
        stored_spectrum[b] = std::isfinite(s) ? std::abs(s) : 0.0;
    }
    std::fill(stored_spectrum + given_spectrum, stored_spectrum + bins_, 0.0);
    const std::uint64_t given_aperiodicity = std::min<std::uint64_t>(aperiodicity.size(), bins_);
    for (std::uint64_t b = 0; b < given_aperiodicity; ++b) {
        const double a = aperiodicity[b];
        stored_aperiodicity[b] = clamp_aperiodicity(std::isfinite(a) ? a : 1.0);
    }
    std::fill(stored_aperiodicity + given_aperiodicity, stored_aperiodicity + bins_,
              clamp_aperiodicity(1.0));

    std::int64_t count = 0;
    if (previous_frame >= 0) {
        // The interval between the previous frame's time and this one's.
        const double d = static_cast<double>(previous_frame);
        const std::int64_t first = std::max<std::int64_t>(
            0, qm::saturating_cast<std::int64_t>(std::ceil(d * frame_period_ * sample_rate_)));
        const std::int64_t length = std::clamp<std::int64_t>(
            qm::saturating_cast<std::int64_t>(std::ceil((d + 1.0) * frame_period_ * sample_rate_)) -
                first,
            0, static_cast<std::int64_t>(max_interval_));
        const auto samples = static_cast<std::size_t>(length);
        for (std::size_t k = 0; k < samples; ++k) {
            interval_time_[k] =
                static_cast<double>(first + static_cast<std::int64_t>(k)) / sample_rate_;
        }

        // Per-sample f0 and voicing between the two frames; unvoiced samples run at 500 Hz.
        const double coarse_time[2] = {d * frame_period_, (d + 1.0) * frame_period_};
        const double coarse_f0[2] = {previous_f0_, f0};
        const double coarse_voicing[2] = {previous_f0_ != 0.0 ? 1.0 : 0.0, f0 != 0.0 ? 1.0 : 0.0};
        const std::span<const double> times(interval_time_.data(), samples);
        interp1(coarse_time, coarse_f0, times, std::span(interval_f0_.data(), samples));
        interp1(coarse_time, coarse_voicing, times, std::span(interval_voicing_.data(), samples));
        double* voicing = voicing_.data() + slot * (max_interval_ + 1);
        for (std::size_t k = 0; k < samples; ++k) {
            voicing[k] = interval_voicing_[k] > 0.5 ? 1.0 : 0.0;
            if (voicing[k] == 0.0) {
                interval_f0_[k] = 500.0;
            }
        }

        // Running phase; a pulse sits on the sample before each wrap.
        total_phase_[0] = phase_;
        for (std::size_t k = 0; k < samples; ++k) {
            total_phase_[k + 1] = total_phase_[k] + kTwoPi * interval_f0_[k] / sample_rate_;
        }
        phase_ = total_phase_[samples];
        for (std::size_t k = 0; k <= samples; ++k) {
            wrapped_phase_[k] = fmod_positive(total_phase_[k], kTwoPi);
        }
        std::int64_t* pulses = pulse_index_.data() + slot * max_interval_;
        for (std::size_t k = 0; k < samples; ++k) {
            if (std::abs(wrapped_phase_[k + 1] - wrapped_phase_[k]) > std::numbers::pi &&
                count < static_cast<std::int64_t>(max_interval_)) {
                pulses[count++] = first + static_cast<std::int64_t>(k) - 1;
            }
        }
        if (count > 0) {
            last_pulse_ = pulses[count - 1];
        }
    }
    pulse_count_[slot] = count;
    previous_f0_ = f0;
    pushed_ += 1;
    has_previous_ = true;
    return false;
}

void WorldSynthesizer::release_frames(double time_s) noexcept {
    const double frame = std::floor(time_s / frame_period_);
    if (!(frame >= static_cast<double>(oldest_) && frame < static_cast<double>(pushed_))) {
        return;
    }
    const auto n = static_cast<std::int64_t>(frame);
    if (frame_number_[slot_of(n)] != n) {
        return;
    }
    for (std::int64_t s = oldest_; s < n; ++s) {
        pulse_count_[slot_of(s)] = 0;
    }
    oldest_ = n;
}

std::int64_t WorldSynthesizer::next_pulse_frame(std::int64_t frame) const noexcept {
    const std::int64_t last =
        std::min(pushed_ - 1, frame + static_cast<std::int64_t>(queue_frames_) - 1);
    for (std::int64_t s = frame + 1; s <= last; ++s) {
        if (pulse_count_[slot_of(s)] > 0) {
            return s;
        }
    }
    return -1;
}

void WorldSynthesizer::interpolate_frames(double time_s, double voicing) noexcept {
    const double u = time_s / frame_period_;
    const double floor_u = std::floor(u);
    const double weight = u - floor_u;
    const std::uint64_t floor_slot = slot_of(oldest_);
    const std::uint64_t next_slot = floor_u == static_cast<double>(frame_number_[floor_slot])
                                        ? slot_of(oldest_ + 1)
                                        : floor_slot;
    const double* s0 = spectrum_.data() + floor_slot * bins_;
    const double* a0 = aperiodicity_.data() + floor_slot * bins_;
    const double* s1 = spectrum_.data() + next_slot * bins_;
    const double* a1 = aperiodicity_.data() + next_slot * bins_;
    // The envelope and aperiodicity of each bin go straight into the powers of the two responses.
    double* __restrict periodic = periodic_power_.data();
    double* __restrict aperiodic = aperiodic_power_.data();
    const auto powers = [&](auto interpolated, auto aperiodic_power) {
        for (std::uint64_t b = 0; b < bins_; ++b) {
            const BinValues bin = interpolated(b);
            const double a_squared = bin.aperiodicity * bin.aperiodicity;
            periodic[b] = bin.envelope * (1.0 - a_squared) + 1e-12;
            aperiodic[b] = aperiodic_power(bin.envelope, a_squared);
        }
        const double first = interpolated(std::uint64_t{0}).aperiodicity;
        first_aperiodicity_squared_ = first * first;
    };
    const auto with_voicing = [&](auto interpolated) {
        if (voicing != 0.0) {
            powers(interpolated,
                   [](double envelope, double a_squared) { return envelope * a_squared + 1e-12; });
        } else {
            powers(interpolated, [](double envelope, double) {
                return envelope > 0.0 ? envelope : kEmptyBinPower;
            });
        }
    };
    if (floor_u == std::ceil(u)) {
        with_voicing([&](std::uint64_t b) { return BinValues{s0[b], a0[b]}; });
        return;
    }
    const double complement = 1.0 - weight;
    with_voicing([&](std::uint64_t b) {
        return BinValues{complement * s0[b] + weight * s1[b], complement * a0[b] + weight * a1[b]};
    });
}

void WorldSynthesizer::periodic_response(double voicing) noexcept {
    periodic_voiced_ = voicing > 0.5 && first_aperiodicity_squared_ <= 0.999;
    if (!periodic_voiced_) {
        return;
    }
    minimum_phase_.compute(periodic_power_, {}, periodic_inverse_.spectrum());
    periodic_inverse_.process_consuming();

    // The response's DC, removed in the overlap-add with a raised cosine over its second half
    // (after the halves are swapped, the transform's first half).
    periodic_dc_ = sum_in_four_lanes(periodic_inverse_.output().first(fft_size_ / 2));
}

void WorldSynthesizer::noise_spectrum(std::uint64_t length) noexcept {
    const std::span<double> noise = noise_fft_.input().first(length);
    noise_.fill(noise);
    double sum = 0.0;
    for (const double v : noise) {
        sum += v;
    }
    if (length > 0) {
        const double mean = sum / static_cast<double>(length);
        for (double& v : noise) {
            v -= mean;
        }
    }
    // The transform leaves its input as it is, so only what the last pulse's longer noise left
    // needs clearing.
    if (noise_length_ > length) {
        std::fill(noise_fft_.input().begin() + static_cast<std::ptrdiff_t>(length),
                  noise_fft_.input().begin() + static_cast<std::ptrdiff_t>(noise_length_), 0.0);
    }
    noise_length_ = length;
    noise_fft_.process();
}

void WorldSynthesizer::aperiodic_response() noexcept {
    minimum_phase_.compute(aperiodic_power_, noise_fft_.spectrum(), aperiodic_inverse_.spectrum());
    aperiodic_inverse_.process_consuming();
}

bool WorldSynthesizer::render(std::span<double> out) noexcept {
    const auto block = static_cast<std::int64_t>(block_);
    if (rendered_ + block >= last_pulse_) {
        return false;
    }
    while (pulse_count_[slot_of(cursor_frame_)] == 0 && cursor_frame_ != pushed_) {
        cursor_frame_ += 1;
    }

    const std::int64_t end = rendered_ + block;
    const auto pulse_at = [&](std::int64_t frame, std::int64_t index) {
        return pulse_index_[slot_of(frame) * max_interval_ + static_cast<std::uint64_t>(index)];
    };
    std::int64_t f = cursor_pulse_ >= 0 && cursor_pulse_ < static_cast<std::int64_t>(max_interval_)
                         ? pulse_at(cursor_frame_, cursor_pulse_)
                         : 0;
    const std::uint64_t max_pulses = block_ + 2 * fft_size_;
    const double n = static_cast<double>(fft_size_);
    const auto window = static_cast<std::int64_t>(window_);
    for (std::uint64_t handled = 1; f < end; ++handled) {
        // The following pulse, in this frame or the next one that has pulses.
        const std::int64_t count = pulse_count_[slot_of(cursor_frame_)];
        std::int64_t next_frame = -1;
        std::int64_t next = 0;
        bool has_next = false;
        if (cursor_pulse_ < count - 1) {
            next = pulse_at(cursor_frame_, cursor_pulse_ + 1);
            has_next = true;
        } else if (cursor_frame_ != pushed_ - 1) {
            next_frame = next_pulse_frame(cursor_frame_);
            if (next_frame >= 0) {
                next = pulse_at(next_frame, 0);
                has_next = true;
            }
        }

        const double time = static_cast<double>(f) / sample_rate_;
        release_frames(time);
        const std::int64_t frame_number = frame_number_[slot_of(cursor_frame_)];
        const std::int64_t j = f - interval_start(frame_number) + 1;
        const double voicing = j >= 0 && j <= static_cast<std::int64_t>(max_interval_)
                                   ? voicing_[slot_of(cursor_frame_) * (max_interval_ + 1) +
                                              static_cast<std::uint64_t>(j)]
                                   : 0.0;
        interpolate_frames(time, voicing);

        periodic_response(voicing);
        const std::int64_t spacing = std::max<std::int64_t>(0, next - f);
        noise_spectrum(std::min(static_cast<std::uint64_t>(spacing), fft_size_));
        aperiodic_response();

        // Overlap-add; the response's centre lands on the sample after the pulse, and whatever
        // would land before this block was already delivered. Response entry m is entry
        // m ± n/2 of the transforms (their halves swapped); before the centre the periodic
        // response is zero.
        const double periodic_gain = std::sqrt(static_cast<double>(spacing));
        const auto half = static_cast<std::int64_t>(fft_size_ / 2);
        const std::int64_t offset = f - rendered_ - half + 1;
        const std::int64_t m_begin = std::max<std::int64_t>(0, -offset);
        const std::int64_t m_end = std::min(static_cast<std::int64_t>(fft_size_), window - offset);
        const std::span<const double> periodic = periodic_inverse_.output();
        const std::span<const double> aperiodic = aperiodic_inverse_.output();
        const auto at = [](std::int64_t index) { return static_cast<std::size_t>(index); };
        const std::int64_t centre = std::clamp(half, m_begin, std::max(m_begin, m_end));
        // Entries m_begin … m_end - 1 land on consecutive ring entries, wrapping at most once:
        // `sum` adds entries lo … hi - 1 to the run of ring entries at `dest`.
        const auto add = [&](auto scaled) {
            const auto sum = [&](std::int64_t lo, std::int64_t hi, double* __restrict dest) {
                const std::int64_t mid = std::clamp(centre, lo, std::max(lo, hi));
                for (std::int64_t m = lo; m < mid; ++m) {
                    dest[at(m - lo)] += scaled(aperiodic[at(m + half)]);
                }
                if (periodic_voiced_) {
                    for (std::int64_t m = mid; m < hi; ++m) {
                        const double periodic_m =
                            periodic[at(m - half)] - periodic_dc_ * dc_remover_[at(m - half)];
                        dest[at(m - lo)] +=
                            scaled(periodic_m * periodic_gain + aperiodic[at(m - half)]);
                    }
                } else {
                    for (std::int64_t m = mid; m < hi; ++m) {
                        dest[at(m - lo)] += scaled(aperiodic[at(m - half)]);
                    }
                }
            };
            const std::uint64_t first = ring_entry(rendered_ + offset + m_begin);
            const std::int64_t wrap =
                std::min(m_end, m_begin + static_cast<std::int64_t>(accumulator_.size() - first));
            sum(m_begin, wrap, accumulator_.data() + first);
            sum(wrap, m_end, accumulator_.data());
        };
        // Dividing by a power of two is multiplying by its exact reciprocal (the same values),
        // which saves a division per sample.
        if (std::has_single_bit(fft_size_)) {
            const double reciprocal = 1.0 / n;
            add([reciprocal](double v) { return v * reciprocal; });
        } else {
            add([n](double v) { return v / n; });
        }

        if (cursor_pulse_ < count - 1) {
            cursor_pulse_ += 1;
        } else if (next_frame >= 0) {
            cursor_frame_ = next_frame;
            cursor_pulse_ = 0;
        }
        // Without a following pulse (never the case while the last known pulse lies past the
        // block) the block ends here rather than repeating this pulse.
        if (!has_next || next >= end || handled >= max_pulses) {
            break;
        }
        f = next;
    }

    // Deliver the block and clear its entries: samples entering the window later reuse them.
    const std::uint64_t first = ring_entry(rendered_);
    const std::uint64_t head = std::min(block_, accumulator_.size() - first);
    const std::uint64_t written = std::min<std::uint64_t>(out.size(), block_);
    std::copy_n(accumulator_.begin() + static_cast<std::ptrdiff_t>(first), std::min(written, head),
                out.begin());
    if (written > head) {
        std::copy_n(accumulator_.begin(), written - head,
                    out.begin() + static_cast<std::ptrdiff_t>(head));
    }
    std::fill_n(accumulator_.begin() + static_cast<std::ptrdiff_t>(first), head, 0.0);
    std::fill_n(accumulator_.begin(), block_ - head, 0.0);

    rendered_ = end;
    release_frames(static_cast<double>(rendered_) / sample_rate_);
    return true;
}

}  // namespace qm::dsp::world
