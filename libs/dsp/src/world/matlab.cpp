// The MATLAB functions the WORLD stages are defined with: rounding, interpolation, decimation.
// Follows WORLD by Masanori Morise (modified BSD licence; see THIRD_PARTY_NOTICES.md).

#include <algorithm>
#include <array>
#include <cmath>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/world/matlab.hpp>

namespace qm::dsp::world {

std::int32_t matlab_round(double x) noexcept {
    return qm::saturating_cast<std::int32_t>(x > 0.0 ? x + 0.5 : x - 0.5);
}

void interp1(std::span<const double> x, std::span<const double> y, std::span<const double> xi,
             std::span<double> yi) noexcept {
    const std::size_t n = std::min(x.size(), y.size());
    if (n < 2) {
        return;
    }
    const std::size_t count = std::min(xi.size(), yi.size());
    std::size_t k = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = xi[i];
        // The query points ascend, so the interval cursor only moves forward. Points before x[0]
        // keep the first interval; points at or past x[n-1] use the last.
        while (k < n && v >= x[k]) {
            ++k;
        }
        const std::size_t j = k == n ? n - 1 : k;
        yi[i] = y[j - 1] + (y[j] - y[j - 1]) * (v - x[j - 1]) / (x[j] - x[j - 1]);
    }
}

namespace {

// Third-order recursive low-pass of the decimation by each ratio 2 to 12.
struct DecimationFilter {
    double a1, a2, a3, b0, b1;
};

constexpr std::array<DecimationFilter, 11> kDecimationFilters{{
    {0.04115673456775719, -0.42599112459189636, 0.041037215479961225, 0.16797464681802227,
     0.5039239404540667},
    {0.9503937898323742, -0.6742914674152679, 0.15412211621346475, 0.07122194517117864,
     0.2136658355135359},
    {1.4499664446880227, -0.9894349708095058, 0.24578252340690215, 0.03671075033932261,
     0.11013225101796784},
    {1.7610939654280557, -1.2554914843859768, 0.3237186507788215, 0.021334858522387423,
     0.06400457556716227},
    {1.971535274951214, -1.4686795689225347, 0.3893908434965701, 0.013469181309343825,
     0.040407543928031475},
    {2.1225239019534703, -1.6395144861046302, 0.44469707800587366, 0.009036688268160842,
     0.027110064804482525},
    {2.2357462340187593, -1.7780899984041358, 0.4915255536596869, 0.006352276340711199,
     0.019056829022133598},
    {2.323600349175958, -1.8921545617463598, 0.5314892813372907, 0.004633116404138937,
     0.013899349212416812},
    {2.3936475118069387, -1.9873904075111861, 0.5658879979027055, 0.0034818622251927556,
     0.010445586675578267},
    {2.450743295230728, -2.06794904601978, 0.595747744383321, 0.0026822508007163792,
     0.008046752402149138},
    {2.4981398605924205, -2.1368928194784025, 0.6218751381622148, 0.0021097275904709,
     0.0063291827714127},
}};

// The filter's recursive part s[i] = in[i] + a1 s[i-1] + a2 s[i-2] + a3 s[i-3] (zero before the
// first sample) over `in`, forwards or backwards, into `s`. The recursion is what bounds the
// speed: each value waits for the previous one. So three values are made at a time, each straight
// from the three before the block, with the coefficients of the recursion unrolled: the chain
// from block to block is then one product and two sums for three samples. The first value of a
// block is computed as the one-step recursion does; the other two differ from it by rounding.
template <bool kBackwards>
void recursion(const DecimationFilter& f, const double* __restrict in, double* __restrict s,
               std::size_t n) {
    const auto at = [n](std::size_t k) { return kBackwards ? n - 1 - k : k; };
    // s[k+1] and s[k+2] as sums of the state (s[k-1], s[k-2], s[k-3]) and the inputs.
    const double c11 = f.a1 * f.a1 + f.a2;
    const double c12 = f.a1 * f.a2 + f.a3;
    const double c13 = f.a1 * f.a3;
    const double c21 = f.a1 * c11 + f.a2 * f.a1 + f.a3;
    const double c22 = f.a1 * c12 + f.a2 * f.a2;
    const double c23 = f.a1 * c13 + f.a2 * f.a3;
    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    std::size_t k = 0;
    for (; k + 3 <= n; k += 3) {
        const double x0 = in[at(k)];
        const double x1 = in[at(k + 1)];
        const double x2 = in[at(k + 2)];
        const double u1 = x1 + f.a1 * x0;
        const double u2 = (x2 + f.a1 * u1) + f.a2 * x0;
        const double t0 = (x0 + f.a2 * s2 + f.a3 * s3) + f.a1 * s1;
        const double t1 = (u1 + c12 * s2 + c13 * s3) + c11 * s1;
        const double t2 = (u2 + c22 * s2 + c23 * s3) + c21 * s1;
        s[at(k)] = t0;
        s[at(k + 1)] = t1;
        s[at(k + 2)] = t2;
        s3 = t0;
        s2 = t1;
        s1 = t2;
    }
    for (; k < n; ++k) {
        const double t = (in[at(k)] + f.a2 * s2 + f.a3 * s3) + f.a1 * s1;
        s[at(k)] = t;
        s3 = s2;
        s2 = s1;
        s1 = t;
    }
}

// The filter's output from its recursive part at sample i, the older samples on the side the
// pass came from (`step` -1 forwards, +1 backwards) and zero beyond the ends.
inline double filter_output(const DecimationFilter& f, const double* s, std::size_t n,
                            std::size_t i, std::ptrdiff_t step) noexcept {
    const auto older = [&](std::ptrdiff_t age) {
        const auto j = static_cast<std::ptrdiff_t>(i) + step * age;
        return j >= 0 && j < static_cast<std::ptrdiff_t>(n) ? s[j] : 0.0;
    };
    return ((f.b0 * s[i] + f.b1 * older(1)) + f.b1 * older(2)) + f.b0 * older(3);
}

}  // namespace

Decimator::Decimator(std::uint64_t max_len)
    : padded_(max_len + 18, 0.0), filtered_(max_len + 18, 0.0) {}

std::uint64_t Decimator::decimate(std::span<const double> x, std::uint64_t ratio,
                                  std::span<double> out) noexcept {
    constexpr std::size_t kPad = 9;
    const std::size_t len = x.size();
    if (len < 10 || ratio == 0 || padded_.size() < len + 2 * kPad) {
        return 0;
    }
    const std::size_t total = len + 2 * kPad;
    std::span<double> p(padded_.data(), total);
    std::span<double> q(filtered_.data(), total);
    for (std::size_t i = 0; i < kPad; ++i) {
        p[i] = 2.0 * x[0] - x[kPad - i];
        p[len + kPad + i] = 2.0 * x[len - 1] - x[len - 2 - i];
    }
    std::copy(x.begin(), x.end(), p.begin() + kPad);

    // Forward and backward passes cancel the filter's phase. The forward pass's output is needed
    // everywhere, the backward pass's only at the samples kept.
    const DecimationFilter filter =
        ratio >= 2 && ratio <= 12 ? kDecimationFilters[ratio - 2] : DecimationFilter{0, 0, 0, 0, 0};
    recursion<false>(filter, p.data(), q.data(), total);
    for (std::size_t i = 0; i < 3; ++i) {
        p[i] = filter_output(filter, q.data(), total, i, -1);
    }
    {
        const double* __restrict s = q.data();
        double* __restrict y = p.data();
        for (std::size_t i = 3; i < total; ++i) {
            y[i] = ((filter.b0 * s[i] + filter.b1 * s[i - 1]) + filter.b1 * s[i - 2]) +
                   filter.b0 * s[i - 3];
        }
    }
    recursion<true>(filter, p.data(), q.data(), total);

    const std::size_t nout = (len - 1) / ratio + 1;
    const std::size_t nbeg = ratio - ratio * nout + len;
    std::uint64_t written = 0;
    for (std::size_t i = nbeg; i < len + kPad && written < out.size(); i += ratio) {
        out[written++] = filter_output(filter, q.data(), total, i + kPad - 1, 1);
    }
    return written;
}

}  // namespace qm::dsp::world
