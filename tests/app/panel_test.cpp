// Tests of what a run tells the page's panel: the steps and weights for its plots, and the
// session's trace, which for one run is the batch runner's byte for byte.
#include "platform/panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/sessiontrace.h"
#include "network/state.h"
#include "platform/backend.h"
#include "session.h"

namespace {

using namespace sessions;

// What a page would have been told.
struct Told {
  struct Step {
    int32_t sequence, clock;
    int16_t winner;
    double error;
  };
  bool listening = true;
  std::vector<std::vector<int>> runs;  // units, columns, rows
  std::vector<Step> steps;
  std::vector<std::vector<float>> weights;
  int ended = 0;
  int64_t full = -1;
};
Told told;

const PanelOps kFakePanel = {
    [] { return told.listening; },
    [](int units, int columns, int rows) {
      told.runs.push_back({units, columns, rows});
    },
    [](int32_t sequence, int32_t clock, int16_t winner, double error) {
      told.steps.push_back({sequence, clock, winner, error});
    },
    [](const float* w, int cells, int units) { told.weights.emplace_back(w, w + cells * units); },
    [] { ++told.ended; },
    [](int64_t steps) { told.full = steps; },
};

std::string Trace() {
  std::string out;
  WriteTrace(out);
  return out;
}

class Panel : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    told = Told{};
    ClearSessionTrace();
    InstallPanel(&kFakePanel);
  }
  void TearDown() override {
    InstallPanel(nullptr);
    SetTraceWriter(nullptr);
    ClearSessionTrace();
    Session::TearDown();
  }
  // New network 5, 10, 8 by 8 and letters.dat: the batch runner's --new --mid 10 for it.
  void Letters() {
    CopyExample("letters.dat");
    Keys(" ");
    Menu('f', 'n');
    Sizes(5, 10, 8, 8);
    Menu('f', 'i');
    Keys("\n\n");
  }
};

TEST_F(Panel, ARunsTraceIsTheBatchRunnersAndItsStepsAndWeightsReachThePanel) {
  Letters();
  Menu('r', 's');
  Keys("30\n");
  std::string first;
  Check([&] { first = Trace(); });
  Menu('r', 't');  // training off: the grid recalls
  Menu('r', 's');
  Keys("2\n");  // a second run of the same network: its lines follow, under the same header
  QuitProgram();
  EXPECT_EQ(Play(), 0);
  EXPECT_FALSE(ranOut_);

  ASSERT_EQ(Batch("--data letters.dat --new --mid 10 --seed 0 --sequences 30 --trace batch.csv --quiet"), "");
  const std::string batch = Text("batch.csv");
  EXPECT_EQ(first, batch);
  const std::string both = Trace();
  ASSERT_EQ(both.substr(0, batch.size()), batch);
  // The second run's lines follow: its sequences from 1 again, the clock going on.
  const std::string second = both.substr(batch.size());
  EXPECT_EQ(second.substr(0, 9), "1,1,270,0");
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 18);

  ASSERT_EQ(told.runs.size(), 2u);
  EXPECT_EQ(told.runs[0], (std::vector<int>{10, 8, 8}));
  EXPECT_EQ(told.ended, 2);
  ASSERT_EQ(told.steps.size(), 32u * 9);
  EXPECT_EQ(told.weights.size(), 1u + 30 + 1 + 2) << "at each run's start and after every sequence";
  EXPECT_EQ(told.weights.back().size(), 640u);
  EXPECT_EQ(told.full, -1);
  // Each step as its line of the trace says: sequence, clock, winner; with training off the error
  // from its values, while training (the grid is the pattern) the error of what the grid recalls.
  std::vector<std::string> lines;
  for (size_t at = 0; at < both.size();) {
    const size_t end = both.find('\n', at);
    lines.push_back(both.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 1 + told.steps.size());
  for (size_t i = 0; i < told.steps.size(); ++i) {
    std::vector<double> v;
    for (size_t at = 0; at != std::string::npos;) {
      const size_t comma = lines[i + 1].find(',', at);
      v.push_back(std::strtof(lines[i + 1].substr(at, comma - at).c_str(), nullptr));
      at = comma == std::string::npos ? comma : comma + 1;
    }
    ASSERT_EQ(v.size(), 4u + 5 + 10 + 128);
    const Told::Step& s = told.steps[i];
    EXPECT_EQ(s.sequence, v[0]);
    EXPECT_EQ(s.clock, v[2]);
    EXPECT_EQ(s.winner, v[3]);
    double error = 0;
    for (int k = 0; k < 64; ++k) error += std::fabs(v[19 + k] - v[83 + k]);
    if (i < 270) {
      EXPECT_EQ(error, 0.0);
      EXPECT_GT(s.error, 0.1) << "step " << i;
    } else {
      EXPECT_EQ(s.error, error / 64) << "step " << i;
    }
  }
}

TEST_F(Panel, OtherSizesStartANewHeaderAndNothingIsKeptWithoutAPanel) {
  Letters();
  Menu('r', 's');
  Keys("1\n");
  Then([] { std::ofstream("three.dat") << "1 3 2 2 3\n1 0.5 0\n1 0 0 1\n0 1 1 0\n1 1 0 0\n"; });
  Menu('f', 'n');
  Sizes(3, 3, 2, 2);
  Menu('f', 'i');
  Then([] { Extended(kScanDown); });  // letters.dat, then three.dat
  Keys("\n\n");
  Check([] { told.listening = false; });
  Menu('r', 's');
  Keys("1\n");  // not told, not kept
  Check([] { told.listening = true; });
  Menu('r', 's');
  Keys("1\n");
  QuitProgram();
  EXPECT_EQ(Play(), 0);
  EXPECT_FALSE(ranOut_);
  const std::string trace = Trace();
  const std::string header3 =
      "sequence,pattern,clock,winner,in1,in2,in3,av1,av2,av3,out1,out2,out3,out4,ext1,ext2,ext3,ext4\n";
  const size_t second = trace.find(header3);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(trace.substr(0, 9), "sequence,");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1 + 9 + 1 + 3);
  EXPECT_EQ(trace.substr(second + header3.size(), 6), "1,1,3,") << "the run after the one not kept: clock 3";
  EXPECT_EQ(SessionTraceSteps(), 12u);
  EXPECT_EQ(told.runs.size(), 2u);
}

}  // namespace
