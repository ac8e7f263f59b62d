#include <algorithm>
#include <cmath>
#include <numbers>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/fdn_reverb.hpp>
#include <quillmarsh/dsp/numeric.hpp>

namespace qm::dsp {

namespace {

// Line lengths in milliseconds at size 1, chosen mutually incommensurate.
constexpr std::array<float, FdnReverb::kLines> kBaseDelayMs = {17.3f, 21.9f, 26.4f, 30.2f,
                                                               35.1f, 39.7f, 43.3f, 48.4f};
// 0.3 ms of modulation depth, the single-precision 0.3 widened.
constexpr double kModDepthMs = 0.30000001192092896;
constexpr std::array<double, 2> kLfoHz = {0.61, 0.83};
constexpr float kOutputScale = 0.3535534f;  // 1 / sqrt(8)

bool is_prime(std::uint64_t p) noexcept {
    if (p < 2) {
        return false;
    }
    for (std::uint64_t k = 2; k * k <= p; ++k) {
        if (p % k == 0) {
            return false;
        }
    }
    return true;
}

// Samples of line `i` at `size`, rounded in single precision as the rings were sized.
std::uint64_t scaled_length(std::size_t i, float size, float rate) noexcept {
    const float samples = kBaseDelayMs[i] * size * rate / 1000.0f;
    return saturating_cast<std::uint64_t>(std::round(std::fmax(samples, 0.0f)));
}

double decay_gain(float length, float decay_s, float rate) noexcept {
    return std::pow(10.0, -3.0 * static_cast<double>(length) /
                              (static_cast<double>(decay_s) * static_cast<double>(rate)));
}

}  // namespace

std::uint64_t next_prime(std::uint64_t n) noexcept {
    const std::uint64_t from = std::max<std::uint64_t>(n, 2);
    const std::uint64_t to = saturating_add<std::uint64_t>(from, 999);
    for (std::uint64_t p = from; p <= to && p >= from; ++p) {
        if (is_prime(p)) {
            return p;
        }
    }
    return from;
}

FdnReverb::FdnReverb(float sample_rate, float max_size)
    : mod_depth_(kModDepthMs * rate_or_default(sample_rate) / 1000.0),
      sample_rate_(rate_or_default(sample_rate)),
      max_size_((std::isfinite(max_size) && max_size > 0.0f) ? max_size : 1.0f) {
    const std::uint64_t headroom =
        saturating_add<std::uint64_t>(saturating_cast<std::uint64_t>(std::ceil(mod_depth_)), 20);
    for (std::size_t i = 0; i < kLines; ++i) {
        const std::uint64_t n =
            saturating_add<std::uint64_t>(scaled_length(i, max_size_, sample_rate_), 8);
        // The longest the line can get (a prime at most 999 above n, and the headroom), checked
        // before the prime search, which would take for ever on absurd lengths.
        checked_float_length(
            saturating_add<std::uint64_t>(saturating_add<std::uint64_t>(n, 999), headroom),
            "reverb line too long");
        lines_[i].assign(next_prime(std::max<std::uint64_t>(2, n)) + headroom, 0.0f);
    }
    for (std::size_t k = 0; k < 2; ++k) {
        lfo_[k].set_step(kLfoHz[k] / sample_rate_);
    }
    set_decay(max_size_, 1.0f, 1.0f);
}

void FdnReverb::reset() noexcept {
    for (std::vector<float>& line : lines_) {
        std::fill(line.begin(), line.end(), 0.0f);
    }
    write_pos_.fill(0);
    damp_state_.fill(0.0f);
    for (SineRotor& lfo : lfo_) {
        lfo.reset();
    }
}

void FdnReverb::set_decay(float size, float low_decay_s, float high_decay_s) noexcept {
    const float s = (std::isfinite(size) && size > 0.0f) ? std::min(size, max_size_) : max_size_;
    const auto usable = [](float decay) {
        return (std::isfinite(decay) && decay > 0.001f) ? decay : 0.001f;
    };
    const float low = usable(low_decay_s);
    const float high = usable(high_decay_s);
    const auto reserve = saturating_cast<std::uint64_t>(std::ceil(mod_depth_)) + 4;

    std::uint64_t prev = 0;
    for (std::size_t i = 0; i < kLines; ++i) {
        std::uint64_t p = next_prime(std::max<std::uint64_t>(2, scaled_length(i, s, sample_rate_)));
        if (p <= prev) {
            p = next_prime(std::max<std::uint64_t>(2, prev + 1));  // keep the delays increasing
        }
        delay_[i] = std::min<std::uint64_t>(p, lines_[i].size() - reserve);
        prev = delay_[i];

        // One-pole shelf whose loop gain is g_low at 0 Hz and g_high at Nyquist. Computed in
        // double precision: for very short decays both gains underflow a float, and 0 / 0 would
        // leave the line ringing with NaN.
        const float length = static_cast<float>(delay_[i]);
        const double g_low = decay_gain(length, low, sample_rate_);
        const double g_high = decay_gain(length, high, sample_rate_);
        const double sum = g_low + g_high;
        const double k = sum > 0.0 ? (g_low - g_high) / sum : 0.0;
        damp_[i] = static_cast<float>(k);
        gain_[i] = static_cast<float>((1.0 - k) * g_low);
    }
}

float FdnReverb::process(float x_in) noexcept {
    const float x = finite_or_zero(x_in);

    std::array<double, 2> mod{0.0, 0.0};
    if (modulate_) {
        for (std::size_t k = 0; k < 2; ++k) {
            mod[k] = lfo_[k].next();
        }
    }

    std::array<float, kLines> out;
    for (std::size_t i = 0; i < kLines; ++i) {
        const std::vector<float>& ring = lines_[i];
        const auto n = static_cast<std::int64_t>(ring.size());
        const auto w = static_cast<std::int64_t>(write_pos_[i]);
        float u = 0.0f;
        const bool modulated = modulate_ && (i == 2 || i == 5);
        if (!modulated) {
            const auto d = static_cast<std::int64_t>(delay_[i]);
            u = ring[static_cast<std::size_t>(w >= d ? w - d : w + n - d)];
        } else {
            const double e = static_cast<double>(delay_[i]) + mod[i == 2 ? 0 : 1] * mod_depth_;
            const double whole = std::floor(e);
            const auto f = static_cast<std::int64_t>(whole);
            // The read positions lie within a ring length or two of the ring, so wrapping by
            // steps is exact and spares two integer divisions per read.
            const auto index = [n](std::int64_t k) {
                while (k < 0) {
                    k += n;
                }
                while (k >= n) {
                    k -= n;
                }
                return static_cast<std::size_t>(k);
            };
            const float a = ring[index(n + w - f)];
            const float b = ring[index(w + 2 * n - f - 1)];  // one sample older
            u = static_cast<float>(a + (b - a) * (e - whole));
        }
        // Huge input can overflow a line to infinity, which would ring as NaN for ever: a line
        // that is no longer finite starts again from silence.
        const float y = flush_tiny_or_broken(gain_[i] * u + damp_[i] * damp_state_[i]);
        damp_state_[i] = y;
        out[i] = y;
    }

    float sum = 0.0f;
    for (float o : out) {
        sum += o;
    }
    const float mean4 = sum * 0.25f;
    for (std::size_t i = 0; i < kLines; ++i) {
        // Householder feedback; the input enters with alternating signs.
        const float fed = (i % 2 == 0) ? out[i] - mean4 + x : out[i] - mean4 - x;
        std::vector<float>& ring = lines_[i];
        ring[write_pos_[i]] = flush_tiny_or_broken(fed);
        write_pos_[i] = (write_pos_[i] + 1 == ring.size()) ? 0 : write_pos_[i] + 1;
    }

    return finite_or_zero((out[0] + out[1] - out[2] - out[3] + out[4] - out[5] - out[6] + out[7]) *
                          kOutputScale);
}

}  // namespace qm::dsp
