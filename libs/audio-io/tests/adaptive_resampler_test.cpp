#include "adaptive_resampler.hpp"

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>

#include <fftw3.h>
#include <gtest/gtest.h>

#include <quillmarsh/testing/allocation_counter.hpp>

namespace qm::audio {
namespace {

constexpr double kPi = std::numbers::pi;

// Runs `input` through a resampler in blocks of `block` outputs.
std::vector<float> resample(double ratio, const std::vector<float>& input, std::size_t block) {
    auto r = AdaptiveResampler::create({.nominal_ratio = ratio, .max_output_frames = block});
    EXPECT_TRUE(r.has_value());
    std::vector<float> out;
    std::vector<float> chunk(block);
    std::size_t used = 0;
    while (true) {
        const std::size_t need = r->input_frames_needed();
        if (used + need > input.size()) {
            break;
        }
        EXPECT_TRUE(r->process({input.data() + used, need}, chunk).has_value());
        used += need;
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// The spectrum of `samples` under a squared Blackman-Harris window (side lobes far below the
// −90 dB that is looked for), normalised so that a sine of amplitude A shows a peak of A.
std::vector<double> windowed_magnitudes(const float* samples, std::size_t n) {
    std::vector<double> in(n);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        double w = 0.35875 - 0.48829 * std::cos(2 * kPi * t) + 0.14128 * std::cos(4 * kPi * t) -
                   0.01168 * std::cos(6 * kPi * t);
        w *= w;
        in[i] = samples[i] * w;
        sum += w;
    }
    std::vector<std::complex<double>> out(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(
        static_cast<int>(n), in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> mags(out.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
        mags[k] = 2.0 * std::abs(out[k]) / sum;
    }
    return mags;
}

double db(double amplitude) {
    return 20.0 * std::log10(amplitude + 1e-300);
}

// A unit sine at `hz` resampled from `in_rate` to `out_rate`: the level of the tone where it
// should be (none when it lies above the output's Nyquist frequency), and the strongest
// component anywhere else (aliases, images, interpolation error).
struct ToneThrough {
    std::optional<double> tone_db;
    double other_db;
};

ToneThrough tone_through(double hz, double in_rate, double out_rate) {
    const std::size_t n_out = 16384, skip = 2048;
    // On a bin centre, so that the window costs no scalloping loss.
    hz = std::round(hz * n_out / out_rate) * out_rate / n_out;
    const auto n_in = static_cast<std::size_t>((n_out + skip + 512) * in_rate / out_rate);
    std::vector<float> input(n_in);
    for (std::size_t i = 0; i < n_in; ++i) {
        input[i] = static_cast<float>(std::sin(2 * kPi * hz * static_cast<double>(i) / in_rate));
    }
    const auto out = resample(out_rate / in_rate, input, 441);
    EXPECT_GE(out.size(), n_out + skip);
    const auto mags = windowed_magnitudes(out.data() + skip, n_out);
    ToneThrough result{std::nullopt, -400.0};
    const auto bin = static_cast<std::ptrdiff_t>(std::lround(hz * n_out / out_rate));
    const bool audible = hz < out_rate / 2.0;
    for (std::ptrdiff_t k = 4; k < static_cast<std::ptrdiff_t>(mags.size()); ++k) {
        if (audible && std::abs(k - bin) <= 12) {
            result.tone_db = std::max(result.tone_db.value_or(-400.0), db(mags[k]));
        } else {
            result.other_db = std::max(result.other_db, db(mags[k]));
        }
    }
    return result;
}

// Flat within 0.1 dB to 0.9 of the lower Nyquist frequency; everything that is not the tone
// (aliases of tones above the output's Nyquist frequency, images, the table's interpolation
// error) below −90 dB.
TEST(AdaptiveResampler, FlatPassbandAndNeitherAliasesNorImages) {
    struct Case {
        double in_rate, out_rate;
    };
    for (const Case c : {Case{48000, 44100}, Case{44100, 48000}, Case{48000, 48000 * 1.0002},
                         Case{48000, 96000}, Case{96000, 48000}}) {
        SCOPED_TRACE(::testing::Message() << c.in_rate << " → " << c.out_rate);
        const double lower_nyquist = std::min(c.in_rate, c.out_rate) / 2.0;
        for (double hz = 20.0; hz <= 0.9 * lower_nyquist; hz += 0.9 * lower_nyquist / 9.0) {
            const ToneThrough t = tone_through(std::max(hz, 100.0), c.in_rate, c.out_rate);
            ASSERT_TRUE(t.tone_db.has_value()) << hz << " Hz";
            EXPECT_NEAR(*t.tone_db, 0.0, 0.1) << hz << " Hz";
            EXPECT_LT(t.other_db, -90.0) << hz << " Hz";
        }
        // Tones the output cannot carry: only their aliases show, far down.
        for (double hz = lower_nyquist * 1.01; hz < c.in_rate / 2.0; hz += 700.0) {
            EXPECT_LT(tone_through(hz, c.in_rate, c.out_rate).other_db, -90.0) << hz << " Hz";
        }
    }
    // The one the old 64-tap kernel let through at −21 dB.
    EXPECT_LT(tone_through(22500.0, 48000, 44100).other_db, -90.0);
}

// The delay, in input frames, of a low tone through the resampler: the phase of the output's
// FFT bin against the phase the input had at the same instants.
double measured_delay_input_frames(double in_rate, double out_rate) {
    const std::size_t n = 16384, skip = 1024;
    const double hz = std::round(480.0 * n / out_rate) * out_rate / n;  // period above 64 frames
    const auto n_in = static_cast<std::size_t>((n + skip + 512) * in_rate / out_rate);
    std::vector<float> input(n_in);
    for (std::size_t i = 0; i < n_in; ++i) {
        input[i] = static_cast<float>(std::sin(2 * kPi * hz * static_cast<double>(i) / in_rate));
    }
    const auto out = resample(out_rate / in_rate, input, 480);
    std::vector<double> in(out.begin() + skip, out.begin() + skip + n);
    std::vector<std::complex<double>> spectrum(n / 2 + 1);
    fftw_plan plan =
        fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(),
                             reinterpret_cast<fftw_complex*>(spectrum.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    const auto bin = static_cast<std::size_t>(std::lround(hz * n / out_rate));
    // y[m] = sin(ω m − θ) gives Y = n / (2i) · e^(−iθ).
    const double theta = -kPi / 2 - std::arg(spectrum[bin]);
    const double step = in_rate / out_rate;  // input frames per output frame
    const double period = in_rate / hz;
    double delay = theta / (2 * kPi) * period + static_cast<double>(skip) * step;
    delay = std::fmod(std::fmod(delay, period) + period, period);
    return delay;
}

TEST(AdaptiveResampler, DelayIsHalfTheSincLength) {
    for (auto [in_rate, out_rate] :
         {std::pair{48000.0, 48000.0}, std::pair{48000.0, 44100.0}, std::pair{44100.0, 48000.0}}) {
        auto r = AdaptiveResampler::create({.nominal_ratio = out_rate / in_rate});
        EXPECT_NEAR(measured_delay_input_frames(in_rate, out_rate), r->delay_input_frames(), 0.01)
            << in_rate << " → " << out_rate;
        EXPECT_EQ(r->delay_input_frames(), static_cast<double>(r->taps() / 2));
    }
}

TEST(AdaptiveResampler, RatioChangesAreRampedBoundedAndFollowed) {
    auto r = AdaptiveResampler::create({.nominal_ratio = 1.0, .max_output_frames = 256});
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->set_ratio(1.0121));
    EXPECT_FALSE(r->set_ratio(1.0 / 1.0121));
    EXPECT_FALSE(r->set_ratio(std::nan("")));
    EXPECT_TRUE(r->set_ratio(1.012));
    EXPECT_TRUE(r->set_ratio(1.0 / 1.012));

    // A 200 Hz tone while the ratio jumps between its bounds every block: the ramps keep every
    // step between neighbouring outputs within what the tone itself allows.
    std::vector<float> in(8192), out(256);
    std::size_t used = 0;
    std::uint64_t in_total = 0, out_total = 0;
    float previous = 0.0f, largest_step = 0.0f;
    for (int block = 0; block < 400; ++block) {
        r->set_ratio(block % 2 == 0 ? 1.012 : 1.0 / 1.012);
        const std::size_t need = r->input_frames_needed();
        ASSERT_LE(need, r->max_input_frames());
        for (std::size_t i = 0; i < need; ++i, ++used) {
            in[i] =
                static_cast<float>(std::sin(2 * kPi * 200.0 * static_cast<double>(used) / 48000));
        }
        ASSERT_TRUE(r->process({in.data(), need}, out).has_value());
        in_total += need;
        out_total += out.size();
        for (float y : out) {
            if (block > 0) {
                largest_step = std::max(largest_step, std::abs(y - previous));
            }
            previous = y;
        }
    }
    EXPECT_LT(largest_step, 2 * kPi * 200.0 / 48000 * 1.013 + 1e-4);
    EXPECT_NEAR(static_cast<double>(out_total) / static_cast<double>(in_total), 1.0, 1e-3);

    // Held at the upper bound, the outputs outnumber the inputs by that ratio.
    r->reset();
    r->set_ratio(1.012);
    in_total = out_total = 0;
    for (int block = 0; block < 2000; ++block) {
        const std::size_t need = r->input_frames_needed();
        ASSERT_TRUE(r->process({in.data(), need}, out).has_value());
        in_total += need;
        out_total += out.size();
    }
    EXPECT_NEAR(static_cast<double>(out_total) / static_cast<double>(in_total), 1.012, 1e-4);
}

TEST(AdaptiveResampler, BlocksFollowTheSetSizeAndRefuseMismatches) {
    auto r =
        AdaptiveResampler::create({.nominal_ratio = 44100.0 / 48000, .max_output_frames = 480});
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->set_output_frames(0));
    EXPECT_FALSE(r->set_output_frames(481));
    ASSERT_TRUE(r->set_output_frames(100));
    std::vector<float> in(r->max_input_frames()), out(100);
    const std::size_t need = r->input_frames_needed();
    EXPECT_FALSE(r->process({in.data(), need + 1}, out).has_value());
    EXPECT_FALSE(r->process({in.data(), need}, {out.data(), 99}).has_value());
    {
        testing::AllocationScope allocations;
        EXPECT_TRUE(r->process({in.data(), need}, out).has_value());
        EXPECT_EQ(allocations.counts().allocations, 0u);
    }
    r->reset();
    EXPECT_EQ(r->output_frames(), 480u);
    EXPECT_EQ(r->ratio(), 44100.0 / 48000);

    for (const AdaptiveResamplerSettings bad :
         {AdaptiveResamplerSettings{.nominal_ratio = 0.0},
          AdaptiveResamplerSettings{.nominal_ratio = INFINITY},
          AdaptiveResamplerSettings{.max_output_frames = 0},
          AdaptiveResamplerSettings{.passband = 1.5},
          AdaptiveResamplerSettings{.steering = 0.2, .passband = 0.85}}) {
        EXPECT_FALSE(AdaptiveResampler::create(bad).has_value());
    }
}

// After a reset nothing of the earlier input comes out again: a restart after an underrun must
// not replay a stale tail.
TEST(AdaptiveResampler, ResetForgetsTheInput) {
    auto r =
        AdaptiveResampler::create({.nominal_ratio = 48000.0 / 44100, .max_output_frames = 480});
    ASSERT_TRUE(r.has_value());
    std::vector<float> loud(r->max_input_frames(), 0.9f), quiet(r->max_input_frames(), 0.0f);
    std::vector<float> out(480);
    for (int block = 0; block < 4; ++block) {
        ASSERT_TRUE(r->process({loud.data(), r->input_frames_needed()}, out).has_value());
    }
    ASSERT_GT(out.back(), 0.8f);
    r->reset();
    ASSERT_TRUE(r->process({quiet.data(), r->input_frames_needed()}, out).has_value());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; }));
}

}  // namespace
}  // namespace qm::audio
