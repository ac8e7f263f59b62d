// The f0 candidates' sub-harmonic marks, costs and choice, from both sides of each threshold.

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "baby/candidate_choice.hpp"

namespace {

using namespace qm::effects::baby;

// Expected numbers below are written for the default settings, such as a score_scale of 0.1, so
// changing a default means working them out again.
const WorldAnalyzerConfig kConfig{};

// Correlations by f0; an f0 not listed correlates at 0. Remembers what was asked.
class ScriptedCandidates final : public CandidateMeasures {
  public:
    explicit ScriptedCandidates(std::map<double, double> values) : values_(std::move(values)) {}
    double periodicity_at(double f0_hz) override {
        asked.push_back(f0_hz);
        // Keys are matched as exact doubles. The scripted frequencies must therefore come out bit
        // for bit as the code under test computes them, or the lookup quietly gives 0.
        const auto found = values_.find(f0_hz);
        return found == values_.end() ? 0.0 : found->second;
    }
    std::vector<double> asked;

  private:
    std::map<double, double> values_;
};

TEST(BabyCandidateChoice, SubharmonicTestsReachUpToTheMedianLimitAndTheCeiling) {
    struct Case {
        bool median_known;
        double median_hz;
        double limit_hz;
    };
    // The second and last rows would reach 800 and 750 Hz and are cut to 700. In the third, 100 Hz
    // is raised to 150 before multiplying, which gives 375.
    const Case cases[] = {{true, 200.0, 320.0},    // 1.6 × the known median
                          {true, 500.0, 700.0},    // never above the ceiling
                          {false, 100.0, 375.0},   // unknown: 2.5 × at least 150 Hz
                          {false, 200.0, 500.0},   //
                          {false, 300.0, 700.0}};  //
    for (const Case& c : cases) {
        SCOPED_TRACE(c.median_hz);
        EXPECT_NEAR(subharmonic_limit_hz(c.median_known, c.median_hz, kConfig), c.limit_hz, 1e-9);
    }
}

TEST(BabyCandidateChoice, ACandidateIsMarkedWhenItsDoubleOrTripleCorrelatesAsWell) {
    const double below = -1e-9;  // just short of a threshold
    struct Case {
        const char* name;
        double f0_hz;
        double score;
        double limit_hz;
        double double_corr;  // at 2 f0
        double triple_corr;  // at 3 f0
        bool marked;
    };
    const double s = 0.75;
    // Thresholds are inclusive: a double exactly score_scale below the candidate's score still
    // marks it. Deriving the value from the configuration keeps the case on the edge if the
    // setting changes.
    const double at_double = s - kConfig.score_scale;
    const double at_triple = 0.94 - kConfig.triple_margin;
    // The triple has to pass two tests, and the scores choose which one binds. At 0.91 the margin
    // asks for only 0.89, so the minimum of 0.9 decides; at 0.94 the margin asks for 0.92 and
    // decides instead.
    const Case cases[] = {
        {"double within score_scale", 100.0, s, 400.0, at_double, 0.0, true},
        {"double just short", 100.0, s, 400.0, at_double + below, 0.0, false},
        {"double at the limit", 200.0, s, 400.0, 1.0, 0.0, true},
        {"double past the limit", 200.0, s, 399.9, 1.0, 0.0, false},
        {"triple at 0.9", 100.0, 0.91, 400.0, 0.0, kConfig.triple_min_corr, true},
        {"triple under 0.9", 100.0, 0.91, 400.0, 0.0, kConfig.triple_min_corr + below, false},
        {"triple within 0.02", 100.0, 0.94, 400.0, 0.0, at_triple, true},
        {"triple just short", 100.0, 0.94, 400.0, 0.0, 0.94 - kConfig.triple_margin + below, false},
        {"triple at the limit", 130.0, 0.9, 390.0, 0.0, 1.0, true},
        {"triple past the limit", 130.0, 0.9, 389.9, 0.0, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both multiples are scripted in each case, with a correlation of 0 for the one that
        // should play no part.
        ScriptedCandidates measures(
            {{2.0 * c.f0_hz, c.double_corr}, {3.0 * c.f0_hz, c.triple_corr}});
        EXPECT_EQ(is_subharmonic(c.f0_hz, c.score, c.limit_hz, measures, kConfig), c.marked);
    }

    // A triple margin of 0 turns the triple test off.
    WorldAnalyzerConfig no_triple;
    // Read as an ordinary margin, 0 would still mark this candidate, since its triple correlates
    // at 1.0 against a score of 0.9. The value has to be treated as a switch.
    no_triple.triple_margin = 0.0;
    ScriptedCandidates measures(std::map<double, double>{{300.0, 1.0}});
    EXPECT_FALSE(is_subharmonic(100.0, 0.9, 400.0, measures, no_triple));
    // A double that marks the candidate spares the triple's correlation.
    ScriptedCandidates marked_by_double({{200.0, 1.0}, {300.0, 1.0}});
    EXPECT_TRUE(is_subharmonic(100.0, 0.9, 400.0, marked_by_double, kConfig));
    // The record of calls proves the order: 200 Hz is asked first, and 300 Hz is not asked at all
    // although it would also mark the candidate.
    EXPECT_EQ(marked_by_double.asked, std::vector<double>{200.0});
}

TEST(BabyCandidateChoice, CostsWeighScoreContinuityAndTheMedianDeadZone) {
    struct Case {
        const char* name;
        double f0_hz;
        double score;
        CandidateContext context;
        double cost;
    };
    const CandidateContext plain{.best_score = 0.9};
    // The cost is a sum of three terms. Score costs 1 per score_scale below the best, distance
    // from the previous f0 costs 2 per octave while its life is above 0, and distance from a known
    // median costs 4 per octave beyond the first half octave. The last row is 0.05 / 0.1 = 0.5,
    // one octave = 2, and half an octave past the dead zone = 2.
    const Case cases[] = {
        {"best score", 150.0, 0.9, plain, 0.0},
        {"one score_scale short", 150.0, 0.8, plain, 1.0},
        {"an octave from a fresh previous f0",
         200.0,
         0.9,
         {.best_score = 0.9, .previous_f0_hz = 100.0, .previous_f0_life = 1},
         2.0},
        {"an octave from a stale previous f0",
         200.0,
         0.9,
         {.best_score = 0.9, .previous_f0_hz = 100.0, .previous_f0_life = 0},
         0.0},
        {"inside the median dead zone",
         100.0 * std::exp2(0.499),
         0.9,
         {.best_score = 0.9, .median_known = true, .median_hz = 100.0},
         0.0},
        {"0.1 octave past it",
         100.0 * std::exp2(0.6),
         0.9,
         {.best_score = 0.9, .median_known = true, .median_hz = 100.0},
         0.4},
        {"0.1 octave past it, below",
         100.0 * std::exp2(-0.6),
         0.9,
         {.best_score = 0.9, .median_known = true, .median_hz = 100.0},
         0.4},
        {"an unknown median costs nothing",
         400.0,
         0.9,
         {.best_score = 0.9, .median_known = false, .median_hz = 100.0},
         0.0},
        {"all three",
         200.0,
         0.85,
         {.best_score = 0.9,
          .previous_f0_hz = 100.0,
          .previous_f0_life = 20,
          .median_known = true,
          .median_hz = 100.0},
         0.5 + 2.0 + 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(candidate_cost(c.f0_hz, c.score, c.context, kConfig), c.cost, 1e-9);
    }
}

TEST(BabyCandidateChoice, TheCheapestUnmarkedCandidateNearTheBestScoreWins) {
    struct Case {
        const char* name;
        std::vector<double> f0_hz;
        std::vector<double> scores;
        // Held as char because std::vector<bool> packs its elements and cannot be viewed as a span
        // of bool.
        std::vector<char> marked;
        CandidateContext context;
        std::uint32_t winner;
    };
    const CandidateContext plain{.best_score = 0.9};
    const CandidateContext after_100{
        .best_score = 0.9, .previous_f0_hz = 100.0, .previous_f0_life = 20};
    // Marks count before costs: the unmarked 0.65 costs 2.5 and still beats a marked candidate
    // that costs nothing. At 0.6499 no unmarked candidate is close enough to the best score, so
    // marked ones compete again. With a previous f0 of 100 Hz, 200 Hz costs 2 for its octave; 100
    // Hz costs 0.5 at a score of 0.85 and wins, but 2.5 at 0.65 and loses.
    const Case cases[] = {
        {"equal costs: the first", {150.0, 160.0}, {0.9, 0.9}, {0, 0}, plain, 0},
        {"the best score", {150.0, 160.0}, {0.8, 0.9}, {0, 0}, plain, 1},
        {"a marked sub-harmonic gives way", {100.0, 200.0}, {0.9, 0.8}, {1, 0}, plain, 1},
        {"unmarked at exactly 0.25 below", {100.0, 200.0}, {0.9, 0.65}, {1, 0}, plain, 1},
        {"unmarked further below: any within 0.25",
         {100.0, 200.0},
         {0.9, 0.6499},
         {1, 0},
         plain,
         0},
        {"all marked: the cheapest", {100.0, 150.0}, {0.8, 0.9}, {1, 1}, plain, 1},
        {"continuity outweighs a small score gap",
         {200.0, 100.0},
         {0.9, 0.85},
         {0, 0},
         after_100,
         1},
        {"but not a large one", {200.0, 100.0}, {0.9, 0.65}, {0, 0}, after_100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for 32 marks, which bounds the number of candidates a case may list. The span
        // passed on covers only those in use.
        bool marked[32] = {};
        for (std::size_t i = 0; i < c.marked.size(); ++i) {
            marked[i] = c.marked[i] != 0;
        }
        EXPECT_EQ(pick_candidate(c.f0_hz, c.scores, std::span<const bool>(marked, c.f0_hz.size()),
                                 c.context, kConfig),
                  c.winner);
    }
}

// DIO says 100 Hz, but the signal correlates almost as well at 200 Hz: 100 Hz is marked as a
// sub-harmonic and 200 Hz is chosen.
TEST(BabyCandidateChoice, AnOctaveLowDioF0GivesWayToItsDouble) {
    // 50 Hz is marked through 100 Hz, and 100 Hz through 200 Hz, whose 0.9 is above 0.95 - 0.1.
    // The double of 200 Hz lies past the limit of 375 Hz, so 200 Hz stays unmarked.
    const std::vector<double> f0 = {100.0, 50.0, 200.0};
    ScriptedCandidates measures({{100.0, 0.95}, {50.0, 0.9}, {200.0, 0.9}, {400.0, 0.3}});
    std::vector<double> scores;
    CandidateContext context;
    for (const double f : f0) {
        scores.push_back(measures.periodicity_at(f));
        // The best score must be complete before picking, because both the costs and the 0.25
        // range are measured from it.
        context.best_score = std::max(context.best_score, scores.back());
    }
    const double limit = subharmonic_limit_hz(false, 150.0, kConfig);
    bool marked[3] = {};
    for (std::size_t i = 0; i < f0.size(); ++i) {
        marked[i] = is_subharmonic(f0[i], scores[i], limit, measures, kConfig);
    }
    EXPECT_TRUE(marked[0]);
    EXPECT_TRUE(marked[1]);
    EXPECT_FALSE(marked[2]);
    // 100 Hz would be cheaper, costing 0 against 0.5, so it is the mark that decides for 200 Hz.
    EXPECT_EQ(f0[pick_candidate(f0, scores, marked, context, kConfig)], 200.0);
}

}  // namespace
