// Tests of a run's outputs: the runaway's message, and the watch that ends a run on a runaway.
#include "run/outputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "network/avalanche.h"
#include "network/state.h"
#include "support.h"

namespace {

using Outputs = NetworkTest;

TEST_F(Outputs, TheRunawaysMessageNamesTheLargestMagnitudeInItsShortestText) {
  SetSizes(1, 3, 1, 4, 2, 2);
  activity2[1] = -3e7f;
  EXPECT_EQ(RunawayMessage(4),
            "the network ran away at sequence 4: the largest magnitude in its avalanche activities is 3e+07 "
            "(above 1e6, or not finite)");
  weights2[2] = -std::numeric_limits<float>::infinity();
  EXPECT_NE(RunawayMessage(4).find("its grid weights is inf "), std::string::npos);
  avalWts[0] = std::nanf("");
  EXPECT_NE(RunawayMessage(4).find("its lateral weights is nan "), std::string::npos);
}

TEST_F(Outputs, ARunawayEndsTheRunOnlyWhenAskedAndBeforeItsLastSequence) {
  SetSizes(1, 3, 1, 4, 2, 2);
  activity3[0] = 2e6f;
  const struct {
    bool ask;
    int32_t done, total;
    bool stops;
  } cases[] = {{true, 2, 5, true}, {false, 2, 5, false}, {true, 5, 5, false}};
  for (const auto& c : cases) {
    RunOutputs o;
    o.stopOnRunaway = c.ask;
    stopFlag = 0;
    EXPECT_EQ(WatchSequence(o, c.done, c.total) & kRunawayFound, kRunawayFound);
    EXPECT_EQ(o.stoppedOnRunaway, c.stops);
    EXPECT_EQ(stopFlag != 0, c.stops);
    EXPECT_EQ(o.sequence, c.done + 1);
  }
}

}  // namespace
