/*
 * Chooses one f0 from a frame's candidates by correlation, closeness to the previous f0 and
 * closeness to the speaker's median. The sub-harmonic test looks at two and three times a
 * candidate up to a limit. The final pick prefers unmarked candidates and takes the lowest cost.
 */
#include "baby/candidate_choice.hpp"

#include <algorithm>
#include <cmath>

namespace qm::effects::baby {

double subharmonic_limit_hz(bool median_known, double median_hz,
                            const WorldAnalyzerConfig& config) noexcept {
    // With no known median and median_hz at 0, the limit is 150 × 2.5 = 375 Hz, unless the ceiling
    // is lower.
    const double limit = median_known ? median_hz * config.subharmonic_ceiling_ratio
                                      : std::max(median_hz, 150.0) * 2.5;
    return std::min(config.f0_ceiling_hz, limit);
}

bool is_subharmonic(double f0_hz, double score, double limit_hz, CandidateMeasures& measures,
                    const WorldAnalyzerConfig& config) noexcept {
    // The limit is tested first, so a multiple beyond it is not measured.
    if (2.0 * f0_hz <= limit_hz &&
        measures.periodicity_at(2.0 * f0_hz) >= score - config.score_scale) {
        return true;
    }
    if (config.triple_margin > 0.0 && 3.0 * f0_hz <= limit_hz) {
        const double triple = measures.periodicity_at(3.0 * f0_hz);
        return triple >= config.triple_min_corr && triple >= score - config.triple_margin;
    }
    return false;
}

double candidate_cost(double f0_hz, double score, const CandidateContext& context,
                      const WorldAnalyzerConfig& config) noexcept {
    double cost = (context.best_score - score) / config.score_scale;
    if (context.previous_f0_hz > 0.0 && context.previous_f0_life >= 1) {
        cost +=
            std::abs(std::log2(f0_hz / context.previous_f0_hz)) * config.continuity_weight * 2.0;
    }
    if (context.median_known) {
        // Distance inside the dead zone costs nothing; beyond it each octave adds four times
        // median_weight, up or down alike.
        cost +=
            config.median_weight * 4.0 *
            std::max(std::abs(std::log2(f0_hz / context.median_hz)) - config.median_dead_zone_oct,
                     0.0);
    }
    return cost;
}

std::uint32_t pick_candidate(std::span<const double> f0_hz, std::span<const double> scores,
                             std::span<const bool> marked, const CandidateContext& context,
                             const WorldAnalyzerConfig& config) noexcept {
    for (const bool unmarked_only : {true, false}) {
        bool found = false;
        double lowest = 0.0;
        std::uint32_t winner = 0;
        for (std::uint32_t i = 0; i < f0_hz.size(); ++i) {
            if ((unmarked_only && marked[i]) || scores[i] < context.best_score - 0.25) {
                continue;
            }
            const double cost = candidate_cost(f0_hz[i], scores[i], context, config);
            if (!found || cost < lowest) {
                found = true;
                lowest = cost;
                winner = i;
            }
        }
        if (found) {
            return winner;
        }
    }
    // Reached only when every score lies more than 0.25 below best_score, so that both passes
    // skipped all candidates.
    return 0;
}

}  // namespace qm::effects::baby
