// Tests of what a run tells the page's panel: the steps and weights for its plots, and the
// session's trace, which for one run is the batch runner's byte for byte, and for any session the
// steps' values as they were.
#include "platform/panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/copied_trace.h"
#include "app/sessiontrace.h"
#include "network/state.h"
#include "platform/backend.h"
#include "platform/headless.h"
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
  std::vector<std::string> states;  // the program's state, as JSON text
  CopiedTrace copied;
  // The trace asked for during a run, at the step of this clock time, and what the steps copied
  // then were.
  int32_t askAt = -1;
  std::string asked, copiedThen;
};
Told told;

std::string Trace() {
  std::string out;
  WriteTrace(out);
  return out;
}

const PanelOps kFakePanel = {
    [] { return told.listening; },
    [](int units, int columns, int rows) {
      told.runs.push_back({units, columns, rows});
      told.copied.RunStarted();
    },
    [](int32_t sequence, int32_t clock, int16_t winner, double error) {
      told.steps.push_back({sequence, clock, winner, error});
      told.copied.Step(sequence);
      if (clock == told.askAt) {
        told.asked = Trace();
        told.copiedThen = told.copied.text;
      }
    },
    nullptr,
    [](const float* w, int cells, int units) { told.weights.emplace_back(w, w + cells * units); },
    [] { ++told.ended; },
    [](int64_t steps) { told.full = steps; },
    nullptr,
    [](const char* json, size_t length) { told.states.emplace_back(json, length); },
};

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
  // The session's trace as it stands at this point of the session, which then quits and is played
  // to its end.
  std::string TraceThenQuit() {
    std::string trace;
    Check([&trace] { trace = Trace(); });
    QuitProgram();
    EXPECT_EQ(Play(), 0);
    EXPECT_FALSE(ranOut_);
    return trace;
  }
};

TEST_F(Panel, ARunsTraceIsTheBatchRunnersAndItsStepsAndWeightsReachThePanel) {
  Letters();
  Check([] { told.askAt = 100; });  // the page asks for the trace in the middle of the run
  Menu('r', 's');
  Keys("30\n");
  std::string first;
  Check([&] { first = Trace(); });
  Menu('r', 't');  // training off: the grid recalls
  Menu('r', 's');
  Keys("2\n");  // a second run of the same network: its lines follow, under the same header
  const std::string both = TraceThenQuit();

  ASSERT_EQ(Batch("--data letters.dat --new --mid 10 --seed 0 --sequences 30 --trace batch.csv --quiet"), "");
  const std::string batch = Text("batch.csv");
  EXPECT_EQ(first, batch);
  size_t finished = 0;
  for (int i = 0; i < 101; ++i) finished = batch.find('\n', finished) + 1;
  EXPECT_EQ(told.asked, batch.substr(0, finished)) << "the steps finished, and the run went on as it would have";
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

// The trace is made by running each run again from where it started: a session of runs with
// every kind of change between them gives the values its steps had, byte for byte.
TEST_F(Panel, ATraceRunAgainGivesTheValuesEveryStepHad) {
  Letters();
  Menu('r', 's');
  Keys("2\n");
  Menu('r', 's');  // stopped in the middle of its first sequence: the stop box at the sixth step
  Keys("9");
  Then([] {
    TypeChar('\n');
    HeadlessKey(kScanSpace, 0, ' ', static_cast<int64_t>(HeadlessNow()) + 90);
    HeadlessText(" ", static_cast<int64_t>(HeadlessNow()) + 90);
  });
  Keys("yy\n");
  Check([] {
    EXPECT_EQ(stopFlag, 1);
    EXPECT_NE(clockTime % 9, 0) << clockTime;
  });
  Menu('r', 's');  // from where the stopped run ended
  Keys("1\n");
  Menu('s', 'p');  // Threshold avalanche changed
  Keys("t\n0.2\n");
  Menu('r', 's');
  Keys("2\n");
  Check([] {  // noise, on the random generator
    noiseOn = 1;
    noiseLevel = 0.25f;
  });
  Menu('r', 's');
  Keys("2\n");
  Menu('r', 't');  // training off
  Menu('r', 's');
  Keys("1\n");
  Check([] { runMode = 2; });  // decay all activity
  Menu('r', 's');
  Keys("1\n");
  Check([] { runMode = 3; });  // one pass, not asked
  Menu('r', 's');
  Menu('f', 'i');  // the data read again
  Keys("\n\n");
  Menu('r', 'i');  // initialised: the clock from 0 again
  Check([] { runMode = 1; });
  Menu('r', 's');
  Keys("1\n");
  const std::string trace = TraceThenQuit();
  ASSERT_EQ(told.runs.size(), 9u);
  EXPECT_EQ(SessionTraceSteps(), told.steps.size());
  EXPECT_EQ(trace, told.copied.text);
  EXPECT_EQ(std::count(told.copied.text.begin(), told.copied.text.end(), '\n'), 1 + told.steps.size());
}

// A full trace keeps the steps that fit, cut in the middle of the run that filled it, and no
// later run; the panel is told how many it keeps.
TEST_F(Panel, AFullTraceKeepsTheFirstStepsAndNoLaterRun) {
  Letters();
  Check([] { updateMode = 3, doUpdateFlag = 0; });  // full speed
  const size_t fit = kSessionTraceValues / (4 + 5 + 10 + 2 * 64);
  const int runs = static_cast<int>(fit / (99 * 9)) + 1;
  for (int i = 0; i < runs + 1; ++i) {
    Menu('r', 's');
    Keys("99\n");
  }
  const std::string trace = TraceThenQuit();
  EXPECT_EQ(SessionTraceSteps(), fit);
  EXPECT_EQ(told.full, static_cast<int64_t>(fit));
  ASSERT_EQ(std::count(trace.begin(), trace.end(), '\n'), static_cast<std::ptrdiff_t>(1 + fit));
  EXPECT_EQ(trace, told.copied.text.substr(0, trace.size())) << "the first steps, as they were";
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
  const std::string trace = TraceThenQuit();
  EXPECT_EQ(Trace(), "") << "nothing to run the network in once the program has ended";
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
