// Tests of the step explained: every cell's explanation ends at the value the step stored, on every
// kernel path and in every mode, and a kept step explains the network only while it is as the step
// left it.
#include "network/explain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "network/avalanche.h"
#include "network/experiment.h"
#include "network/kernels.h"
#include "network/random.h"
#include "network/run.h"
#include "network/state.h"
#include "support.h"

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The value the network holds for the cell after its step (an input unit: its value during the
// step, which is now the previous activity).
float Held(ExplainedLayer layer, int index) {
  switch (layer) {
    case ExplainedLayer::kInput: return prevActivity1[index];
    case ExplainedLayer::kAvalanche: return activity2[index];
    case ExplainedLayer::kGrid: return activity3[index];
    case ExplainedLayer::kExternal: return extPattern[index];
    case ExplainedLayer::kInputWeights: return weights1[index];
    case ExplainedLayer::kLateralWeights: return avalWts[index];
    case ExplainedLayer::kGridWeights: return weights2[index];
  }
  return 0.0f;
}

struct Mode {
  const char* name;
  bool training, noise;
  int16_t runMode;
  int16_t units;  // avalanche units (fewer than the patterns: every unit wins before the end)
  bool awkward;   // weights of every awkward kind: subnormal, huge, infinite, NaN
};
const Mode kModes[] = {
    {"training", true, false, 1, 4, false},          {"training with noise", true, true, 1, 4, false},
    {"recall", false, false, 1, 4, false},           {"recall with noise", false, true, 3, 4, false},
    {"decay all activity", true, true, 2, 4, false}, {"more patterns than units", true, false, 1, 2, false},
    {"awkward weights", true, true, 1, 4, true},     {"awkward weights in recall", false, false, 1, 4, true},
};

// Every step checked where the run's event check comes: after the step's end.
int mismatches = 0, checkedSteps = 0;
std::string firstMismatch;

void CheckEveryCell(void*) {
  ++checkedSteps;
  ExplainedStep step;
  if (!StepThatMadeTheGlobals(step)) {
    if (!mismatches++) firstMismatch = "no kept step made the network at clock " + std::to_string(clockTime);
    return;
  }
  for (int l = 0; l < kExplainedLayers; ++l) {
    const auto layer = static_cast<ExplainedLayer>(l);
    for (int i = 0; i < ExplainedCells(*step.inputs, layer); ++i) {
      Explanation e;
      if (!ExplainCell(step, layer, i, e) || !SameBits(e.value, Held(layer, i))) {
        if (!mismatches++)
          firstMismatch = std::string(ExplainedLayerName(layer)) + " " + std::to_string(i) + " at clock " +
                          std::to_string(step.inputs->clock);
      }
    }
  }
}

class Explain : public NetworkTest, public ::testing::WithParamInterface<KernelPath> {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    saved_ = ActiveKernelPath();
    if (!UseKernelPath(GetParam())) GTEST_SKIP() << "path not available here";
    keepingSteps = 1;
    ForgetKeptSteps();
    mismatches = checkedSteps = 0;
    firstMismatch.clear();
  }
  void TearDown() override {
    keepingSteps = 0;
    UseKernelPath(saved_);
    NetworkTest::TearDown();
  }
  KernelPath saved_ = KernelPath::kPortable;

  static void Make(const Mode& m) {
    SetSizes(1, 3, 1, m.units, 3, 2);
    numPatterns = 4;
    inpats[0] = 1.0f, inpats[1] = 0.5f, inpats[2] = 0.75f;
    for (int k = 0; k < 4 * 6; ++k) outpats[k] = (k * 7 % 5) / 4.0f;
    SeedRandom(11);
    InitializeNet();
    inputDefined = netDefined = 1;
    trainOn = m.training;
    noiseOn = m.noise;
    noiseLevel = 0.3f;
    runMode = m.runMode;
    // Parameters that make the layers send to each other from the second step on.
    Threshold = 0.05f, Threshold2 = 0.05f, Gain = 0.6f, Gain2 = 0.4f;
    if (m.awkward) {
      weights1[0] = 1e-40f;  // subnormal
      weights1[4] = 3e38f;
      weights2[1] = std::numeric_limits<float>::infinity();
      weights2[5] = std::numeric_limits<float>::quiet_NaN();
      weights2[7] = -1e-39f;
      avalWts[1] = 2e38f;
      WeightsWritten();
    }
  }
};

TEST_P(Explain, EveryCellOfEveryStepEndsAtTheValueTheStepStored) {
  for (const Mode& m : kModes) {
    SCOPED_TRACE(m.name);
    Make(m);
    RunHooks hooks;
    hooks.checkEvent = CheckEveryCell;
    RunSequences(3, hooks);
    EXPECT_EQ(checkedSteps, 12);
    EXPECT_EQ(mismatches, 0) << firstMismatch;
    mismatches = checkedSteps = 0;
  }
}

TEST_P(Explain, AStepExplainsTheNetworkOnlyAsItLeftIt) {
  Make(kModes[0]);
  RunSequences(2, RunHooks{});
  ExplainedStep step, again;
  ASSERT_TRUE(StepThatMadeTheGlobals(step));
  // A sequence of recall on a copy, forgotten: the network's own last step is still kept.
  RecallError();
  ASSERT_TRUE(StepThatMadeTheGlobals(step));
  EXPECT_EQ(step.inputs->clock, clockTime - 1);
  static NetworkState state;
  CaptureNetworkState(state);
  ASSERT_TRUE(StepThatMade(state, again));
  EXPECT_EQ(again.inputs, step.inputs);
  // Anything the step wrote, or a setting it read, changed since: no kept step made this network.
  const float kept = weights2[3];
  weights2[3] = 0.125f;
  EXPECT_FALSE(StepThatMadeTheGlobals(step));
  weights2[3] = kept;
  Gain = 0.5f;
  EXPECT_FALSE(StepThatMadeTheGlobals(step));
  Gain = 0.6f;
  const int read = 3 * outSize + 1;  // a cell of the last step's pattern, read again
  outpats[read] = 0.5f;
  EXPECT_FALSE(StepThatMadeTheGlobals(step));
  outpats[read] = state.outpats[read];
  ASSERT_TRUE(StepThatMadeTheGlobals(step));
  ++clockTime;
  EXPECT_FALSE(StepThatMadeTheGlobals(step));
  --clockTime;
  // Another run's steps (a network of its own, brought in and out): each run's last one is kept.
  RunSequences(1, RunHooks{});
  RestoreNetworkState(state);
  EXPECT_TRUE(StepThatMadeTheGlobals(step));
  // Nothing is kept while keeping is off.
  keepingSteps = 0;
  ForgetKeptSteps();
  RunSequences(1, RunHooks{});
  EXPECT_FALSE(StepThatMadeTheGlobals(step));
}

TEST_P(Explain, TheRulesTermsInTheirOrder) {
  Make(kModes[0]);
  RunSequences(1, RunHooks{});
  StartSequence();
  RunStep(0, RunHooks{});
  RunStep(1, RunHooks{});
  ExplainedStep step;
  ASSERT_TRUE(StepThatMadeTheGlobals(step));
  Explanation e;
  // The winner of the second step, and a unit that lost it.
  const int16_t won = winList[1];
  ASSERT_TRUE(ExplainCell(step, ExplainedLayer::kAvalanche, won, e));
  const AvalancheExplained& a = e.avalanche;
  EXPECT_TRUE(a.won);
  EXPECT_EQ(a.end, AvalancheExplained::kSetToOne);
  EXPECT_EQ(a.inputs, 3);
  ASSERT_GT(a.laterals, 0);  // the first winner sends to the others
  EXPECT_EQ(a.lateral[0].unit, winList[0]);
  EXPECT_TRUE(SameBits(a.lateral[0].sum, a.lateral[0].term + a.input[2].sum));
  EXPECT_TRUE(SameBits(a.activity, a.decayed + a.sum));
  EXPECT_EQ(a.candidates, 3);  // the first step's winner is on the list
  for (int c = 0; c < a.candidates; ++c) EXPECT_NE(a.candidate[c], winList[0]);
  int16_t lost = 0;
  while (lost == won || lost == winList[0]) ++lost;
  ASSERT_TRUE(ExplainCell(step, ExplainedLayer::kAvalanche, lost, e));
  EXPECT_FALSE(e.avalanche.won);
  EXPECT_EQ(e.avalanche.end, AvalancheExplained::kDecayedAgain);
  EXPECT_TRUE(SameBits(e.avalanche.lowered, e.avalanche.activity - e.avalanche.secondDecay));
  // A grid cell in training ends at the external pattern; a grid weight's terms add up.
  ASSERT_TRUE(ExplainCell(step, ExplainedLayer::kGrid, 4, e));
  EXPECT_EQ(e.grid.how, GridExplained::kDriven);
  EXPECT_EQ(e.row, 0);
  EXPECT_EQ(e.column, 2);
  ASSERT_TRUE(ExplainCell(step, ExplainedLayer::kGridWeights, 4 * midSize + winList[0], e));
  EXPECT_TRUE(e.weight.above);  // the first winner sent at the second step
  EXPECT_TRUE(SameBits(e.weight.value, e.weight.before + (e.weight.learning + e.weight.forgetting)));
  // The input at the second step is the stimulus decayed once.
  ASSERT_TRUE(ExplainCell(step, ExplainedLayer::kInput, 1, e));
  EXPECT_FALSE(e.input.stimulus);
  EXPECT_EQ(e.input.previous, 0.5f);
  EXPECT_EQ(e.input.value, 0.25f);
  EXPECT_FALSE(ExplainCell(step, ExplainedLayer::kGrid, 6, e));
  EXPECT_FALSE(ExplainCell(step, ExplainedLayer::kInput, -1, e));
}

INSTANTIATE_TEST_SUITE_P(EveryPath, Explain, ::testing::ValuesIn(kKernelPaths),
                         [](const ::testing::TestParamInfo<KernelPath>& info) {
                           std::string name = KernelPathName(info.param);
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

}  // namespace
