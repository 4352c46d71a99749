// Tests of the sequence loop: counters, stops, refreshes by update mode, the report per step.
#include "network/run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/fileio.h"
#include "network/avalanche.h"
#include "network/capture.h"
#include "network/experiment.h"
#include "network/random.h"
#include "network/state.h"
#include "support.h"

namespace {

int refreshes = 0;
int events = 0;
int stopAtEvent = -1;
int updateAtEvent = -1;

void CountRefresh(void*) { ++refreshes; }
void Event(void*) {
  ++events;
  if (events == stopAtEvent) stopFlag = 1;
  if (events == updateAtEvent) doUpdateFlag = 1;
}

class RunLoop : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    refreshes = events = 0;
    stopAtEvent = updateAtEvent = -1;
    SetSizes(1, 3, 1, 4, 2, 2);
    numPatterns = 3;
    inpats[0] = 1.0f;
    for (int k = 0; k < 12; ++k) outpats[k] = (k % 3) ? 0.0f : 1.0f;
    SeedRandom(3);
    InitializeNet();
    hooks_.step = ReportStep;
    hooks_.refresh = CountRefresh;
    hooks_.checkEvent = Event;
  }
  RunHooks hooks_;
};

TEST_F(RunLoop, CountsStepsAndCyclesAndWritesOneReportBlockPerStep) {
  std::snprintf(reportFile, sizeof reportFile, "%s", Path("run.rpt").c_str());
  ASSERT_EQ(OpenFile(4), 0);
  RunSequences(4, hooks_);
  CloseReport();
  EXPECT_EQ(clockTime, 12);
  EXPECT_EQ(numCycles, 4);
  EXPECT_EQ(events, 12);
  EXPECT_EQ(refreshes, 12);  // update mode 1: every step
  const std::string report = ReadAll(Path("run.rpt"));
  size_t blocks = 0;
  for (size_t at = report.find("CURRENT TIME IS"); at != std::string::npos; at = report.find("CURRENT TIME IS", at + 1))
    ++blocks;
  EXPECT_EQ(blocks, 12u);
  EXPECT_NE(report.find("***** CURRENT TIME IS 11 *****"), std::string::npos);
}

TEST_F(RunLoop, StopInTheSecondStepOfTheThirdSequence) {
  stopAtEvent = 8;
  updateMode = 2;
  RunSequences(4, hooks_);
  EXPECT_EQ(clockTime, 8);
  EXPECT_EQ(numCycles, 2);
  EXPECT_EQ(refreshes, 3);  // after each sequence, the interrupted one included
  EXPECT_EQ(stopFlag, 1);
}

TEST_F(RunLoop, StopAtTheLastStepDoesNotCountTheCycle) {
  stopAtEvent = 3;
  RunSequences(2, hooks_);
  EXPECT_EQ(clockTime, 3);
  EXPECT_EQ(numCycles, 0);
}

TEST_F(RunLoop, KeypressModeRefreshesOnlyAfterAnEventAndAtTheEnd) {
  updateMode = 3;
  doUpdateFlag = 0;
  RunSequences(2, hooks_);
  EXPECT_EQ(refreshes, 1);

  refreshes = events = 0;
  updateAtEvent = 2;  // a key answered No at step 2: step 3 refreshes
  RunSequences(2, hooks_);
  EXPECT_EQ(refreshes, 2);
  EXPECT_EQ(doUpdateFlag, 0);
}

TEST_F(RunLoop, WithoutTrainingWeightsAndCyclesStayAndTheClockRuns) {
  trainOn = 0;
  float before[1000];
  std::memcpy(before, weights2, sizeof before);
  const float input = weights1[5];
  RunSequences(3, hooks_);
  EXPECT_EQ(std::memcmp(before, weights2, sizeof before), 0);
  EXPECT_EQ(weights1[5], input);
  EXPECT_EQ(numCycles, 0);
  EXPECT_EQ(clockTime, 9);
}

TEST_F(RunLoop, GridCarriesOverWhileTheAvalancheLayerStartsEachSequenceAtZero) {
  trainOn = 0;
  activity3[0] = 0.5f;
  prevActivity2[2] = 0.9f;
  activity2[3] = 0.7f;
  hooks_.checkEvent = nullptr;
  numPatterns = 1;
  RunSequences(1, hooks_);
  // The first step sees a cleared avalanche layer: unit 0 wins and the grid only decays.
  EXPECT_EQ(winner, 0);
  EXPECT_FLOAT_EQ(activity3[0], 0.5f - 0.5f * 0.95f);
}

TEST_F(RunLoop, TrainingThenRecallReproducesTheSequence) {
  // Train long enough that the outstars hold the patterns, then recall with training off:
  // pattern p comes back from the winner of step p - 1.
  hooks_ = RunHooks{};
  RunSequences(60, hooks_);
  trainOn = 0;
  numPatterns = 3;
  RunSequences(1, hooks_);
  // After the last recall step the grid shows the shape of the last pattern.
  const float* target = outpats + 2 * 4;
  int agree = 0;
  for (int k = 0; k < 4; ++k) agree += (activity3[k] > 0.05f) == (target[k] > 0.5f);
  EXPECT_EQ(agree, 4);
}

// The grid's own answer while it learns (what the page plots as a run's error).
std::vector<double> shadowErrors;
GridShadow shadow;
void ShadowStep(int16_t, void*) { shadowErrors.push_back(StepGridShadow(shadow)); }

TEST_F(RunLoop, TheGridShadowRecallsAsTheGridDoesWithTrainingOff) {
  // With every learning rate and forgetting 0 the weights stay, so a training run's shadow must
  // recall exactly what the grid itself recalls in the same run with training off.
  Gain = Forgetting = Gain2 = Forgetting2 = 0.0f;
  for (int k = 0; k < 4; ++k) activity3[k] = 0.25f * static_cast<float>(k);
  NetworkState start;
  CaptureNetworkState(start);
  hooks_.step = ShadowStep;
  shadowErrors.clear();
  StartGridShadow(shadow);
  RunSequences(3, hooks_);
  const std::vector<double> training = shadowErrors;

  RestoreNetworkState(start);
  trainOn = 0;
  shadowErrors.clear();
  StartGridShadow(shadow);
  RunSequences(3, hooks_);
  ASSERT_EQ(shadowErrors.size(), 9u);
  EXPECT_EQ(training, shadowErrors);
  for (size_t i = 1; i < training.size(); ++i) EXPECT_NE(training[i], 0.0) << "the drive is not in the shadow";
}

std::vector<double> gridErrors;
void BothSteps(int16_t, void*) {
  shadowErrors.push_back(StepGridShadow(shadow));
  gridErrors.push_back(GridError());
}

TEST_F(RunLoop, WhileTrainingTheGridIsThePatternAndOnlyTheShadowHasAnError) {
  hooks_.step = BothSteps;
  shadowErrors.clear();
  gridErrors.clear();
  StartGridShadow(shadow);
  RunSequences(5, hooks_);
  ASSERT_EQ(shadowErrors.size(), 15u);
  for (size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(gridErrors[i], 0.0);
    EXPECT_GT(shadowErrors[i], 0.0);
  }
}

// Exact repeats skipped: the letters' network (examples/letters.dat, a new network of 10 avalanche
// units, output learning 0.1), whose state falls into a cycle of one sequence or two, or none.
int told = 0;
int32_t lastTold = 0;
void Told(int32_t done, int32_t, void*) {
  ++told;
  lastTold = done;
}
void NoStep(int16_t, void*) {}

class RepeatSkipping : public NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    std::snprintf(dataFile, sizeof dataFile, "%s", AVALANCHE_EXAMPLES_DIR "/letters.dat");
    ASSERT_EQ(OpenFile(2), 0);
    ASSERT_EQ(ReadDataFile(), 1);
    x_mid = 1, y_mid = 10;
    midSize = 10;
    Gain2 = 0.1f;
    told = 0, lastTold = 0;
    hooks_.sequenceDone = Told;
  }
  // A new network of the seed, its counters about to wrap around.
  void NewNetwork(uint16_t seed, float outForgetting) {
    SeedRandom(seed);
    InitializeNet();
    Forgetting2 = outForgetting;
    clockTime = INT32_MAX - 100;
    numCycles = INT32_MAX - 500;
  }
  RunHooks hooks_;
};

TEST_F(RepeatSkipping, TheRunEndsInTheStateOfTheWholeRunInEveryPhaseOfTheCycle) {
  struct Case {
    uint16_t seed;
    float outForgetting;
    int32_t sequences;
    int32_t period;  // of the repeat found; 0: none
  };
  const Case cases[] = {
      {1, 0.1f, 1000, 1},
      {5, 0.1f, 1000, 2},
      {5, 0.1f, 1001, 2},  // both phases of the cycle of two
      {1, 0.0f, 1000, 0},  // the weights go on growing
  };
  // Value-initialised, so that their padding compares equal too.
  auto start = std::make_unique<NetworkState>(), whole = std::make_unique<NetworkState>(),
       skipped = std::make_unique<NetworkState>();
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + ", " + std::to_string(c.sequences) + " sequences");
    NewNetwork(c.seed, c.outForgetting);
    CaptureNetworkState(*start);
    RunSequences(c.sequences, hooks_);
    CaptureNetworkState(*whole);
    EXPECT_EQ(told, c.sequences);

    RestoreNetworkState(*start);
    told = 0;
    RepeatSkip skip;
    skip.allowed = true;
    RunSequences(c.sequences, hooks_, &skip);
    CaptureNetworkState(*skipped);
    EXPECT_EQ(skip.period, c.period);
    EXPECT_EQ(std::memcmp(whole.get(), skipped.get(), sizeof(NetworkState)), 0);
    EXPECT_EQ(clockTime, whole->clockTime);
    EXPECT_EQ(numCycles, whole->numCycles);
    EXPECT_LT(whole->clockTime, 0) << "the clock wrapped around";
    EXPECT_EQ(lastTold, c.sequences) << "the last sequence is told";
    if (c.period) {
      EXPECT_GT(skip.sequence, 0);
      EXPECT_LT(skip.sequence, 300);
      EXPECT_LT(told, skip.sequence + 2 * kRepeatPeriods);
    } else {
      EXPECT_EQ(skip.sequence, 0);
      EXPECT_EQ(told, c.sequences);
    }
    told = 0;
  }
}

TEST_F(RepeatSkipping, RefusedWithNoiseAStepHookOrARefreshAndWhenNotAllowed) {
  struct Case {
    const char* what;
    void (*change)(RunHooks&, RepeatSkip&);
  };
  const Case cases[] = {
      {"allowed", [](RunHooks&, RepeatSkip&) {}},
      {"noise", [](RunHooks&, RepeatSkip&) { noiseOn = 1; }},
      {"a step hook", [](RunHooks& h, RepeatSkip&) { h.step = NoStep; }},
      {"a refresh", [](RunHooks& h, RepeatSkip&) { h.refresh = CountRefresh; }},
      {"not allowed", [](RunHooks&, RepeatSkip& s) { s.allowed = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewNetwork(1, 0.1f);
    RunHooks hooks = hooks_;
    RepeatSkip skip;
    skip.allowed = true;
    c.change(hooks, skip);
    told = 0;
    RunSequences(400, hooks, &skip);
    const bool skipped = c.change == cases[0].change;
    EXPECT_EQ(skip.sequence != 0, skipped);
    EXPECT_EQ(told < 400, skipped);
    EXPECT_EQ(clockTime, static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX - 100) + 400u * 9u));
    noiseOn = 0;
  }
}

}  // namespace
