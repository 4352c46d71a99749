// Tests of the trace's text: its header and a step's line as the layers hold it, and the longest line.
#include "files/trace_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "network/avalanche.h"
#include "network/state.h"
#include "support.h"

namespace {

using TraceText = NetworkTest;

TEST_F(TraceText, TheTraceRowHoldsTheStepAsTheLayersHoldIt) {
  SetSizes(1, 2, 1, 3, 2, 1);
  const float in[] = {1.0f, 0.25f}, av[] = {0.0f, 1.0f, -0.0f}, out[] = {0.1f, 2.5e-40f}, ext[] = {1.0f, 0.0f};
  std::memcpy(activity1, in, sizeof in);
  std::memcpy(activity2, av, sizeof av);
  std::memcpy(activity3, out, sizeof out);
  std::memcpy(extPattern, ext, sizeof ext);
  clockTime = 41;
  winner = 1;
  EXPECT_EQ(TraceHeader(), "sequence,pattern,clock,winner,in1,in2,av1,av2,av3,out1,out2,ext1,ext2\n");
  TraceStep step;
  TakeTraceStep(3, 4, step);
  char row[kTraceRowCapacity];
  EXPECT_EQ(std::string(row, FormatTraceRow(step, row)), "3,5,41,1,1,0.25,0,1,-0,0.1,2.5e-40,1,0\n");
}

TEST_F(TraceText, TheLongestRowFits) {
  SetSizes(1, 10, 1, 10, 10, 10);
  for (int k = 0; k < kMaxOutCells; ++k) activity3[k] = extPattern[k] = -1.17549435e-38f;
  for (int i = 0; i < 10; ++i) activity1[i] = activity2[i] = -1.17549435e-38f;
  clockTime = std::numeric_limits<int32_t>::min();
  winner = -32768;
  TraceStep step;
  TakeTraceStep(std::numeric_limits<int32_t>::min(), 32766, step);
  std::unique_ptr<char[]> row(new char[kTraceRowCapacity]);
  EXPECT_LE(FormatTraceRow(step, row.get()), kTraceRowCapacity);
}

}  // namespace
