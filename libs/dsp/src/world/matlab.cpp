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

// One pass of the filter over p, forwards (q[i] from p[0 … i]) or backwards (q[i] from
// p[i … M-1]), so that the zero-phase pair needs no reversed copies. In place is fine.
// The term of the newest state is added last: it alone is on the recursion's critical path.
template <bool kBackwards>
void filter_pass(const DecimationFilter& f, std::span<const double> in, std::span<double> out) {
    double w0 = 0.0;
    double w1 = 0.0;
    double w2 = 0.0;
    const std::size_t n = in.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = kBackwards ? n - 1 - k : k;
        const double s = (in[i] + f.a2 * w1 + f.a3 * w2) + f.a1 * w0;
        out[i] = f.b0 * s + f.b1 * w0 + f.b1 * w1 + f.b0 * w2;
        w2 = w1;
        w1 = w0;
        w0 = s;
    }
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

    // Forward and backward passes cancel the filter's phase.
    const DecimationFilter filter =
        ratio >= 2 && ratio <= 12 ? kDecimationFilters[ratio - 2] : DecimationFilter{0, 0, 0, 0, 0};
    filter_pass<false>(filter, p, q);
    filter_pass<true>(filter, q, p);

    const std::size_t nout = (len - 1) / ratio + 1;
    const std::size_t nbeg = ratio - ratio * nout + len;
    std::uint64_t written = 0;
    for (std::size_t i = nbeg; i < len + kPad && written < out.size(); i += ratio) {
        out[written++] = p[i + kPad - 1];
    }
    return written;
}

}  // namespace qm::dsp::world
