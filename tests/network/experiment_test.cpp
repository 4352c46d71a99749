// Tests of what experiments record: the state taken out and put back, the trace's steps, the
// overflow and runaway checks and the recall error.
#include "network/experiment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "network/avalanche.h"
#include "network/capture.h"
#include "network/random.h"
#include "network/run.h"
#include "network/state.h"
#include "support.h"

namespace {

// A state taken out of the globals, compared as bytes: its padding is cleared first.
struct State : NetworkState {
  State() { std::memset(static_cast<NetworkState*>(this), 0, sizeof(NetworkState)); }
  void Take() { CaptureNetworkState(*this); }
  bool operator==(const State& other) const { return std::memcmp(this, &other, sizeof(NetworkState)) == 0; }
};

class Experiments : public NetworkTest {
 protected:
  // A small trained network with a sequence loaded, as after a batch run.
  static void SmallNetwork();
};

void Experiments::SmallNetwork() {
  SetSizes(1, 3, 1, 4, 2, 2);
  numPatterns = 3;
  inpats[0] = 1.0f, inpats[1] = 0.5f, inpats[2] = 0.0f;
  for (int k = 0; k < 12; ++k) outpats[k] = (k % 3) ? 0.0f : 1.0f;
  netDefined = inputDefined = 1;
  SeedRandom(5);
  InitializeNet();
  RunSequences(7, RunHooks{});
}

TEST_F(Experiments, AStateTakenOutAndPutBackIsTheSameToTheLastBit) {
  SmallNetwork();
  State before, after;
  before.Take();
  const uint32_t generator = RandomState();
  RunSequences(3, RunHooks{});  // changes weights, activities, counters, the generator
  std::snprintf(netFile, sizeof netFile, "other.net");
  RestoreNetworkState(before);
  EXPECT_EQ(RandomState(), generator);
  after.Take();
  EXPECT_TRUE(before == after);
}

TEST_F(Experiments, TwoNetworksTakingTurnsRunAsEachDoesAlone) {
  SmallNetwork();
  State a, b, alone;
  a.Take();
  alone.Take();
  SetSizes(1, 2, 1, 3, 1, 2);
  numPatterns = 2;
  SeedRandom(9);
  InitializeNet();
  b.Take();

  for (int turn = 0; turn < 4; ++turn) {
    RestoreNetworkState(a);
    RunSequences(2, RunHooks{});
    a.Take();
    RestoreNetworkState(b);
    RunSequences(3, RunHooks{});
    b.Take();
  }
  RestoreNetworkState(alone);
  RunSequences(8, RunHooks{});
  alone.Take();
  EXPECT_TRUE(a == alone);
}

TEST_F(Experiments, RecallScoresOnACopyAndLeavesTheNetworkAsItWas) {
  SmallNetwork();
  noiseOn = 1;
  noiseLevel = 0.2f;
  State before, after;
  before.Take();
  const double error = RecallError();
  after.Take();
  EXPECT_TRUE(before == after);
  EXPECT_EQ(RecallError(), error);  // the copy drew the same noise

  // The score by hand: one sequence with training off, step by step.
  trainOn = 0;
  StartSequence();
  double total = 0.0;
  for (int16_t p = 0; p < numPatterns; ++p) {
    RunHooks hooks;
    double cells = 0.0;
    hooks.context = &cells;
    hooks.step = [](int16_t step, void* context) {
      double& sum = *static_cast<double*>(context);
      // Against the stored pattern, not the one presented with its noise.
      for (int k = 0; k < outSize; ++k)
        sum += std::fabs(static_cast<double>(activity3[k]) - outpats[step * outSize + k]);
    };
    RunStep(p, hooks);
    total += cells / outSize;
  }
  EXPECT_EQ(error, total / numPatterns);
  EXPECT_GT(error, 0.0);
}

TEST_F(Experiments, APerfectRecallScoresZero) {
  // A grid at rest that should stay at rest.
  SetSizes(1, 1, 1, 1, 1, 1);
  numPatterns = 1;
  outpats[0] = 0.0f;
  Activity2 = 0.0f;
  activity3[0] = 0.0f;
  EXPECT_EQ(RecallError(), 0.0);
}

TEST_F(Experiments, AnInfiniteOrNaNWeightInAnyBlockIsFound) {
  SetSizes(1, 3, 1, 4, 2, 2);
  EXPECT_FALSE(AnyWeightNotFinite());
  float* const blocks[] = {weights1 + 11, avalWts + 15, weights2 + 15};  // the last of each in use
  for (float* w : blocks) {
    for (const float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()}) {
      *w = bad;
      EXPECT_TRUE(AnyWeightNotFinite());
      *w = std::numeric_limits<float>::max();
      EXPECT_FALSE(AnyWeightNotFinite());
    }
  }
  weights2[16] = std::numeric_limits<float>::infinity();  // beyond the grid weights in use
  EXPECT_FALSE(AnyWeightNotFinite());
}

TEST_F(Experiments, ARunawayIsAValueAboveAMillionOrNotFiniteAndItsMessageNamesTheLargest) {
  SetSizes(1, 3, 1, 4, 2, 2);
  const float above = std::nextafter(1e6f, 2e6f);
  EXPECT_FALSE(AnyWeightBeyond() || AnyActivityBeyond());
  // The last value in use of each array, each watched; one beyond the sizes is not.
  float* const weights[] = {weights1 + 11, avalWts + 15, weights2 + 15};
  float* const activities[] = {activity1 + 2, activity2 + 3, activity3 + 3};
  for (float* at : weights) {
    for (const float v : {-1e6f, 1e6f}) {
      *at = v;
      EXPECT_FALSE(AnyWeightBeyond());
    }
    for (const float v : {above, -above, std::numeric_limits<float>::infinity(), std::nanf("")}) {
      *at = v;
      EXPECT_TRUE(AnyWeightBeyond());
    }
    *at = 0.0f;
  }
  for (float* at : activities) {
    *at = -above;
    EXPECT_TRUE(AnyActivityBeyond());
    *at = 1e6f;
    EXPECT_FALSE(AnyActivityBeyond());
  }
  activity3[4] = 1e30f;
  EXPECT_FALSE(AnyActivityBeyond());

  // A NaN above infinity above every number; every NaN the same, whatever its pattern: the first wins.
  activity2[1] = -3e7f;
  float magnitude = 0.0f;
  EXPECT_STREQ(LargestMagnitude(magnitude), "avalanche activities");
  EXPECT_EQ(magnitude, 3e7f);
  weights2[2] = -std::numeric_limits<float>::infinity();
  EXPECT_STREQ(LargestMagnitude(magnitude), "grid weights");
  EXPECT_EQ(magnitude, std::numeric_limits<float>::infinity());
  activity1[0] = FromBits(0x7FC00001u);
  avalWts[0] = FromBits(0xFFC00000u);
  EXPECT_STREQ(LargestMagnitude(magnitude), "lateral weights");
  EXPECT_EQ(Bits(magnitude), 0x7FC00000u);

  // Watched after each sequence: each first time told once.
  RunWatch watch;
  EXPECT_EQ(WatchRun(watch, 3), kOverflowFound | kRunawayFound);
  EXPECT_EQ(WatchRun(watch, 4), 0);
  EXPECT_EQ(watch.overflow, 3);
  EXPECT_EQ(watch.runaway, 3);
}

}  // namespace
