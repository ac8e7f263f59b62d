#include "adaptive_resampler.hpp"

#include <cmath>
#include <complex>
#include <numbers>

#include <fftw3.h>
#include <gtest/gtest.h>

#include <quillmarsh/testing/allocation_counter.hpp>

namespace qm::audio {
namespace {

constexpr double kPi = std::numbers::pi;

// The designed kernel's frequency response at f cycles per input sample, by numerical
// integration of the continuous windowed sinc (no table, no interpolation).
double design_gain_db(double f, double ratio) {
    const double half = 32.0;
    const double cutoff = 0.95 * std::min(1.0, ratio);
    const int steps = 64 * 400;
    const double dx = 2.0 * half / steps;
    double re = 0.0;
    for (int i = 0; i <= steps; ++i) {
        const double x = -half + i * dx;
        const double n = (x + half) / (2.0 * half);
        const double w = 0.35875 - 0.48829 * std::cos(2 * kPi * n) +
                         0.14128 * std::cos(4 * kPi * n) - 0.01168 * std::cos(6 * kPi * n);
        const double u = kPi * cutoff * x;
        const double h = cutoff * (u == 0.0 ? 1.0 : std::sin(u) / u) * w * w;
        re += h * std::cos(2 * kPi * f * x) * dx;  // the kernel is even
    }
    return 20.0 * std::log10(std::abs(re) + 1e-300);
}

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

// The spectrum of `samples` under a Blackman-Harris window, normalised so that a sine of
// amplitude A shows a peak of A.
std::vector<double> windowed_magnitudes(const float* samples, std::size_t n) {
    std::vector<double> in(n);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(2 * kPi * t) +
                         0.14128 * std::cos(4 * kPi * t) - 0.01168 * std::cos(6 * kPi * t);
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

// Level in dB of a unit sine at `hz` after resampling from `in_rate` to `out_rate`, measured
// as the windowed spectrum's largest peak (the tone itself, or its alias).
double measured_gain_db(double hz, double in_rate, double out_rate) {
    const std::size_t n_out = 16384;
    // On a bin centre (and so is any alias), so that the window costs no scalloping loss.
    hz = std::round(hz * n_out / out_rate) * out_rate / n_out;
    const auto n_in = static_cast<std::size_t>((n_out + 4096) * in_rate / out_rate);
    std::vector<float> input(n_in);
    for (std::size_t i = 0; i < n_in; ++i) {
        input[i] = static_cast<float>(std::sin(2 * kPi * hz * static_cast<double>(i) / in_rate));
    }
    const auto out = resample(out_rate / in_rate, input, 441);
    EXPECT_GE(out.size(), n_out + 1024);
    const auto mags = windowed_magnitudes(out.data() + 1024, n_out);
    const double peak = *std::max_element(mags.begin(), mags.end());
    return 20.0 * std::log10(peak + 1e-300);
}

TEST(AdaptiveResampler, PassbandAndStopbandMatchTheDesign) {
    struct Case {
        double hz, in_rate, out_rate;
    };
    const Case cases[] = {
        {1000, 48000, 44100},  {5000, 48000, 44100},  {10000, 48000, 44100}, {15000, 48000, 44100},
        {18000, 48000, 44100}, {21000, 48000, 44100}, {23000, 48000, 44100}, {1000, 44100, 48000},
        {12000, 44100, 48000}, {18000, 44100, 48000}, {20000, 96000, 48000}, {26000, 96000, 48000},
        {30000, 96000, 48000}, {36000, 96000, 48000}, {44000, 96000, 48000},
    };
    for (const Case& c : cases) {
        const double ratio = c.out_rate / c.in_rate;
        const double hz = std::round(c.hz * 16384 / c.out_rate) * c.out_rate / 16384;
        const double design = design_gain_db(hz / c.in_rate, ratio);
        const double measured = measured_gain_db(c.hz, c.in_rate, c.out_rate);
        if (design > -40.0) {
            EXPECT_NEAR(measured, design, 0.05)
                << c.hz << " Hz, " << c.in_rate << " → " << c.out_rate;
        } else {
            // Deep in the stopband the float arithmetic sets the floor.
            EXPECT_LT(measured, std::max(design + 1.0, -120.0)) << c.hz << " Hz";
        }
    }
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
        EXPECT_EQ(r->delay_input_frames(), 32.0);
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
          AdaptiveResamplerSettings{.cutoff = 1.5f}}) {
        EXPECT_FALSE(AdaptiveResampler::create(bad).has_value());
    }
}

}  // namespace
}  // namespace qm::audio
