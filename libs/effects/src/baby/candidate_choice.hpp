#pragma once

#include <cstdint>
#include <span>

#include "baby/world_analyzer_config.hpp"

namespace qm::effects::baby {

// The full band's correlation at the period of an f0 around the frame centre, taken only when a
// rule asks for it.
class CandidateMeasures {
  public:
    virtual ~CandidateMeasures() = default;
    virtual double periodicity_at(double f0_hz) = 0;
};

// The highest multiple of a candidate that the sub-harmonic tests look at: the median × 1.6
// once it is known, else 2.5 × the median (at least 150 Hz), never above the f0 ceiling.
double subharmonic_limit_hz(bool median_known, double median_hz,
                            const WorldAnalyzerConfig& config) noexcept;

// Whether a candidate with correlation `score` is probably a sub-harmonic: its double (within
// the limit) correlates almost as well, or its triple correlates very well.
bool is_subharmonic(double f0_hz, double score, double limit_hz, CandidateMeasures& measures,
                    const WorldAnalyzerConfig& config) noexcept;

// What a candidate's cost is measured against.
struct CandidateContext {
    double best_score = -1.0;     // the highest correlation among the candidates
    double previous_f0_hz = 0.0;  // the last voiced frame's f0 (0: none)
    std::int32_t previous_f0_life = 0;
    bool median_known = false;
    double median_hz = 0.0;
};

// Correlation shortfall in score_scale units, plus the octave distance to a fresh previous f0
// and the distance to a known median beyond its dead zone.
double candidate_cost(double f0_hz, double score, const CandidateContext& context,
                      const WorldAnalyzerConfig& config) noexcept;

// The index of the chosen candidate: the cheapest unmarked one within 0.25 of the best score,
// else the cheapest of any within it, else the first (the first of equal costs wins).
// Precondition: the three spans have the same, non-zero length.
std::uint32_t pick_candidate(std::span<const double> f0_hz, std::span<const double> scores,
                             std::span<const bool> marked, const CandidateContext& context,
                             const WorldAnalyzerConfig& config) noexcept;

}  // namespace qm::effects::baby
