// The MATLAB functions the WORLD stages are defined with: rounding, interpolation, decimation.
// Follows WORLD by Masanori Morise (modified BSD licence; see THIRD_PARTY_NOTICES.md).

#include <algorithm>
#include <array>
#include <cmath>

#include <quillmarsh/base/numeric.hpp>
#include <quillmarsh/dsp/world/matlab.hpp>

namespace qm::dsp::world {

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
// speed: each value waits for the previous ones. So a block of values is made at a time, each
// straight from the three values before the block (the state) with the recursion's coefficients
// unrolled, as a sum of the inputs' part (which needs no state) and the state's part (summed as
// a balanced tree). The chain from block to block is then one product and two sums. The values
// differ from the one-step recursion's by rounding. With kFiltered the filter's output
// (b0 s[i] + b1 s[i-1] + b1 s[i-2] + b0 s[i-3]) is written instead of s.
template <bool kBackwards, bool kFiltered>
void recursion(const DecimationFilter& f, const double* __restrict in, double* __restrict s,
               std::size_t n) {
    constexpr std::size_t kBlock = 4;
    const auto at = [n](std::size_t k) { return kBackwards ? n - 1 - k : k; };
    const double a[3] = {f.a1, f.a2, f.a3};
    // w[j][m]: how s[k + j] depends on s[k - 1 - m] (the recursion run from each state alone);
    // h: its impulse response, how s[k + j] depends on in[k + j - i].
    double w[kBlock][3];
    for (std::size_t m = 0; m < 3; ++m) {
        double history[kBlock + 3] = {};
        history[2 - m] = 1.0;
        for (std::size_t j = 0; j < kBlock; ++j) {
            history[j + 3] = (a[1] * history[j + 1] + a[2] * history[j]) + a[0] * history[j + 2];
            w[j][m] = history[j + 3];
        }
    }
    const double h1 = w[0][0];
    const double h2 = w[1][0];
    const double h3 = w[2][0];

    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    std::size_t k = 0;
    for (; k + kBlock <= n; k += kBlock) {
        const double x0 = in[at(k)];
        const double x1 = in[at(k + 1)];
        const double x2 = in[at(k + 2)];
        const double x3 = in[at(k + 3)];
        const double u1 = x1 + h1 * x0;
        const double u2 = (x2 + h1 * x1) + h2 * x0;
        const double u3 = ((x3 + h1 * x2) + h2 * x1) + h3 * x0;
        const double t0 = (x0 + w[0][2] * s3) + (w[0][1] * s2 + w[0][0] * s1);
        const double t1 = (u1 + w[1][2] * s3) + (w[1][1] * s2 + w[1][0] * s1);
        const double t2 = (u2 + w[2][2] * s3) + (w[2][1] * s2 + w[2][0] * s1);
        const double t3 = (u3 + w[3][2] * s3) + (w[3][1] * s2 + w[3][0] * s1);
        if constexpr (kFiltered) {
            s[at(k)] = ((f.b0 * t0 + f.b1 * s1) + f.b1 * s2) + f.b0 * s3;
            s[at(k + 1)] = ((f.b0 * t1 + f.b1 * t0) + f.b1 * s1) + f.b0 * s2;
            s[at(k + 2)] = ((f.b0 * t2 + f.b1 * t1) + f.b1 * t0) + f.b0 * s1;
            s[at(k + 3)] = ((f.b0 * t3 + f.b1 * t2) + f.b1 * t1) + f.b0 * t0;
        } else {
            s[at(k)] = t0;
            s[at(k + 1)] = t1;
            s[at(k + 2)] = t2;
            s[at(k + 3)] = t3;
        }
        s3 = t1;
        s2 = t2;
        s1 = t3;
    }
    for (; k < n; ++k) {
        const double t = (in[at(k)] + f.a2 * s2 + f.a3 * s3) + f.a1 * s1;
        s[at(k)] = kFiltered ? ((f.b0 * t + f.b1 * s1) + f.b1 * s2) + f.b0 * s3 : t;
        s3 = s2;
        s2 = s1;
        s1 = t;
    }
}

// The backward pass's output from its recursive part s at sample i (zero beyond the end).
inline double filter_output(const DecimationFilter& f, const double* s, std::size_t n,
                            std::size_t i) noexcept {
    const auto later = [&](std::size_t age) { return i + age < n ? s[i + age] : 0.0; };
    return ((f.b0 * s[i] + f.b1 * later(1)) + f.b1 * later(2)) + f.b0 * later(3);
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
    recursion<false, true>(filter, p.data(), q.data(), total);
    recursion<true, false>(filter, q.data(), p.data(), total);

    const std::size_t nout = (len - 1) / ratio + 1;
    const std::size_t nbeg = ratio - ratio * nout + len;
    std::uint64_t written = 0;
    for (std::size_t i = nbeg; i < len + kPad && written < out.size(); i += ratio) {
        out[written++] = filter_output(filter, p.data(), total, i + kPad - 1);
    }
    return written;
}

}  // namespace qm::dsp::world
