// One sequence of recall on a copy of the network, scored step by step against the stored patterns.
#include "network/recall.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "network/capture.h"
#include "network/experiment.h"
#include "network/run.h"
#include "network/state.h"

namespace {

// The mean over the grid's cells of |grid - pattern|, summed in double precision in cell order.
double MeanDistance(const float* grid, const float* pattern) {
  double cells = 0.0;
  for (int k = 0; k < outSize; ++k) cells += std::fabs(static_cast<double>(grid[k]) - static_cast<double>(pattern[k]));
  return cells / outSize;
}

// Whether mean a is nearer than mean b: a NaN is farther than any number.
bool Nearer(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

struct Scoring {
  RecallScore* score;
  float* grids;
  bool nearest;
};

// At step p's report block.
void ScoreStep(int16_t p, void* context) {
  const Scoring& s = *static_cast<Scoring*>(context);
  RecallScore& r = *s.score;
  r.winners[p] = winner;
  r.errors[p] = MeanDistance(activity3, outpats + p * outSize);
  if (s.grids) std::memcpy(s.grids + p * outSize, activity3, sizeof(float) * static_cast<size_t>(outSize));
  if (!s.nearest) return;
  int16_t best = 0;
  double bestMean = p == 0 ? r.errors[0] : MeanDistance(activity3, outpats);
  for (int16_t q = 1; q < numPatterns; ++q) {
    const double mean = q == p ? r.errors[p] : MeanDistance(activity3, outpats + q * outSize);
    if (Nearer(mean, bestMean)) best = q, bestMean = mean;
  }
  r.nearest[p] = best;
  r.stepIdentified[p] = !std::isnan(r.errors[p]) && !Nearer(bestMean, r.errors[p]);
}

}  // namespace

void ScoreRecall(RecallScore& r, RecallDetail detail, float* grids) {
  static NetworkState kept;  // large: kept out of the stack
  r = RecallScore{};
  r.steps = numPatterns;
  for (int p = 0; p < numPatterns; ++p) r.runWinners[p] = winList[p];
  CaptureNetworkState(kept);
  trainOn = 0;
  // The recall is no step of the network's own: what is kept for explaining stays the run's.
  keepingSteps = 0;
  Scoring scoring{&r, grids, detail == RecallDetail::kWhole};
  RunHooks hooks;
  hooks.context = &scoring;
  hooks.step = ScoreStep;
  RunSequences(1, hooks);
  RestoreNetworkState(kept);

  const int steps = r.steps;
  double total = 0.0, cued = 0.0;
  for (int p = 0; p < steps; ++p) total += r.errors[p];
  for (int p = 1; p < steps; ++p) cued += r.errors[p];
  r.error = total / steps;
  r.errorCued = steps > 1 ? cued / (steps - 1) : std::numeric_limits<double>::quiet_NaN();
  for (int p = 0; p < steps && r.chainBrokenAt < 0; ++p) {
    if (r.winners[p] != r.runWinners[p]) r.chainBrokenAt = static_cast<int16_t>(p);
  }
  for (int p = 1; p < steps; ++p) r.identified = static_cast<int16_t>(r.identified + r.stepIdentified[p]);
}

double RecallError() {
  RecallScore score;
  ScoreRecall(score, RecallDetail::kErrorsAndChain);
  return score.error;
}
