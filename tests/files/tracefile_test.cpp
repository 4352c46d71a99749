// Tests of the trace file: every line kept however many blocks it fills, and the old file kept
// until the trace is whole.
#include "files/tracefile.h"

#include <gtest/gtest.h>

#include <string>

#include "files/trace_text.h"
#include "network/experiment.h"
#include "network/state.h"
#include "support.h"

namespace {

class TraceFile : public NetworkTest {
 protected:
  // The step with its fields made from i, wide enough that some hundreds of bytes make a line.
  static TraceStep Step(int i) {
    TraceStep step{};
    step.sequence = i / 10 + 1;
    step.pattern = static_cast<int16_t>(i % 10 + 1);
    step.clock = i;
    step.winner = static_cast<int16_t>(i % 10);
    step.inputs = 10, step.units = 10, step.cells = 100;
    for (int k = 0; k < 10; ++k) step.in[k] = 1.0f / static_cast<float>(i + k + 3);
    for (int k = 0; k < 10; ++k) step.av[k] = static_cast<float>(k) / 7.0f - static_cast<float>(i);
    for (int k = 0; k < 100; ++k) step.out[k] = static_cast<float>(i * 100 + k) / 3.0f;
    for (int k = 0; k < 100; ++k) step.ext[k] = static_cast<float>(k % 3) * 0.1f;
    return step;
  }
};

// A trace of several blocks holds exactly the header and every line, in order.
TEST_F(TraceFile, ATraceOfManyBlocksHoldsEveryLine) {
  SetSizes(1, 10, 1, 10, 10, 10);
  WriteText(Path("t.csv"), "old");
  ASSERT_EQ(OpenTrace(Path("t.csv").c_str()), 0);
  std::string expected = TraceHeader();
  char row[kTraceRowCapacity];
  // Some 1,500 bytes a line: 3,000 lines are more than four blocks of a megabyte.
  for (int i = 0; i < 3000; ++i) {
    const TraceStep step = Step(i);
    expected.append(row, FormatTraceRow(step, row));
    ASSERT_EQ(AddTraceLine(step), 0) << i;
  }
  EXPECT_GT(expected.size(), 4u << 20);
  EXPECT_EQ(ReadAll(Path("t.csv")), "old");
  ASSERT_EQ(CloseTrace(), 0);
  EXPECT_FALSE(TraceOpen());
  EXPECT_EQ(ReadAll(Path("t.csv")), expected);
  EXPECT_TRUE(shownMessages.empty());
}

// A trace abandoned, or one that cannot be opened, leaves the old file as it was.
TEST_F(TraceFile, AnAbandonedTraceLeavesTheOldFile) {
  SetSizes(1, 3, 1, 2, 2, 2);
  WriteText(Path("t.csv"), "old");
  ASSERT_EQ(OpenTrace(Path("t.csv").c_str()), 0);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(AddTraceLine(Step(i)), 0);
  AbandonTrace();
  EXPECT_FALSE(TraceOpen());
  EXPECT_EQ(AddTraceLine(Step(0)), -1);
  EXPECT_EQ(CloseTrace(), -1);
  EXPECT_EQ(ReadAll(Path("t.csv")), "old");

  EXPECT_EQ(OpenTrace(Path("none/t.csv").c_str()), -1);
  ASSERT_EQ(shownMessages.size(), 1u);
  EXPECT_EQ(shownMessages[0], "Cannot open trace file " + Path("none/t.csv") + ": No such file or directory");
}

}  // namespace
