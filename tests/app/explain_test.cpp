// Tests of what the page's panel asks beyond its runs: one step at the menu bar (and only there),
// continuing the sequence, told and traced as a run's; the explanation of the cell under a point of
// the screen or of a layer's index; and the network's state, told when it changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/sessiontrace.h"
#include "network/state.h"
#include "platform/headless.h"
#include "platform/panel.h"
#include "session.h"

namespace {

using namespace sessions;

struct Told {
  int runs = 0, steps = 0, ended = 0;
  std::vector<std::string> states;
};
Told told;

const PanelOps kFakePanel = {
    [] { return true; },
    [](int, int, int) { ++told.runs; },
    [](int32_t, int32_t, int16_t, double) { ++told.steps; },
    nullptr,
    [](const float*, int, int) {},
    [] { ++told.ended; },
    [](int64_t) {},
    nullptr,
    [](const char* json, size_t length) { told.states.emplace_back(json, length); },
};

std::string Explain(int16_t x, int16_t y, int layer = -1, int index = -1) {
  std::string out;
  PanelExplain(x, y, layer, index, out);
  return out;
}

class PageStep : public Session {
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
    SetPanelExplainer(nullptr);
    ClearSessionTrace();
    Session::TearDown();
  }
  // The page's one-step control used where the program is; asked: whether it took the request. A
  // move of the pointer follows, so that the program goes on and takes it.
  void Step(bool taken = true) {
    Check([taken] { EXPECT_EQ(PanelAskStep(), taken); });
    Then([] { HeadlessMouseMove(600, 300); });
  }
  void Letters() {
    CopyExample("letters.dat");
    Keys(" ");
    Menu('f', 'n');
    Sizes(5, 10, 8, 8);
    Menu('f', 'i');
    Keys("\n\n");
  }
};

TEST_F(PageStep, OneStepAtTheBarContinuesTheSequenceAndIsTracedAsTheBatchRunnersRun) {
  Letters();
  for (int32_t n = 1; n <= 9; ++n) {
    Step();
    Check([n] {
      EXPECT_EQ(clockTime, n);
      EXPECT_EQ(winList[n - 1], winner);
      EXPECT_EQ(winList[n], -1) << "the sequence goes on";
      EXPECT_EQ(numCycles, n == 9 ? 1 : 0) << "a training cycle where the walk ends the sequence";
    });
  }
  std::string walked;
  Check([&walked] { WriteTrace(walked); });
  Step();  // a new sequence
  Check([] {
    EXPECT_EQ(clockTime, 10);
    EXPECT_NE(winList[0], -1);
    EXPECT_EQ(winList[1], -1);
  });
  // A run after the walk: its sequence starts anew, and the next step goes on from where it ended.
  Menu('r', 's');
  Keys("1\n");
  Step();
  Check([] {
    EXPECT_EQ(clockTime, 20);
    EXPECT_EQ(winList[1], -1);
  });
  QuitProgram();
  EXPECT_EQ(Play(), 0);
  EXPECT_FALSE(ranOut_);
  // The nine steps of the walk are the batch runner's sequence, line for line.
  ASSERT_EQ(Batch("--data letters.dat --new --mid 10 --seed 0 --sequences 1 --trace batch.csv --quiet"), "");
  EXPECT_EQ(walked, Text("batch.csv"));
  // The plots told of each step as of a run's; a walk through a sequence is one run of them.
  EXPECT_EQ(told.steps, 9 + 1 + 9 + 1);
  EXPECT_EQ(told.runs, 1 + 1 + 1 + 1);
  EXPECT_EQ(told.ended, 12);
}

TEST_F(PageStep, ElsewhereThanAtTheBarTheStepIsRefused) {
  Letters();
  Keys("r");  // the Run pull-down open
  Step(false);
  Keys("\x1b");
  Menu('r', 's');  // the sequence prompt
  Step(false);
  Keys("\x1b");  // (Esc: one sequence)
  Check([] { EXPECT_EQ(clockTime, 9) << "the run alone, no step of the page's"; });
  QuitProgram();
  EXPECT_EQ(Play(), 0);
}

TEST_F(PageStep, AStepWithoutDataIsRefusedWithItsReasonAndWritesItsReportBlock) {
  WriteText("three.dat", kThree);
  Keys(" ");
  Menu('f', 'n');
  Sizes(3, 3, 2, 2);
  Step();
  Check([] {
    EXPECT_EQ(clockTime, 0);
    ASSERT_FALSE(told.states.empty());
    EXPECT_NE(told.states.back().find("\"step_refused\":\"read a data file first (File, set Input)\""),
              std::string::npos);
  });
  Menu('f', 'i');
  Keys("\n\n");
  Menu('f', 'r');
  Keys("walk\n\n\n");
  Step();
  Step();
  Menu('f', 'l');
  Keys("\n");
  QuitProgram();
  EXPECT_EQ(Play(), 0);
  EXPECT_EQ(Blocks("walk.rpt"), 2);
  EXPECT_NE(Text("walk.rpt").find("***** CURRENT TIME IS 1 *****"), std::string::npos);
}

TEST_F(PageStep, TheCellUnderAPointOrOfAnIndexIsExplainedWhileTheNetworkIsAsItsLastStepLeftIt) {
  DefineAndRead(*this);
  Check([] {
    EXPECT_EQ(Explain(225, 90), R"({"layer":"avalanche","cell":0,"none":"no step yet"})");
    EXPECT_EQ(Explain(10, 400), R"({"none":"no cell there"})");
  });
  Step();
  Step();
  Check([] {
    // Unit 1 of the avalanche layer (column 0, row 1): its ellipse at (225, 108), 6 by 9.
    const std::string unit = Explain(227, 115);
    EXPECT_EQ(unit.find(R"({"layer":"avalanche","cell":1,"column":0,"row":1,"clock":1,"pattern":2,)"), 0u) << unit;
    const std::string value = winner == 1 ? R"("value":"1")" : R"("value":")";
    EXPECT_NE(unit.find(value), std::string::npos) << unit;
    EXPECT_EQ(Explain(227, 115), Explain(0, 0, 1, 1)) << "by its index";
    // The grid's cell in column 1, row 0 (index 2): at (365 + 12, 90 - 4). Its step's pattern and
    // the pattern's cell it is driven to, each under its own key.
    const std::string grid = Explain(377, 86), external = Explain(505, 90);
    EXPECT_EQ(grid.find(R"({"layer":"grid","cell":2,"column":1,"row":0,"clock":1,"pattern":2,)"), 0u);
    EXPECT_EQ(external.find(R"({"layer":"external","cell":0,"column":0,"row":0,"clock":1,"pattern":2,)"), 0u);
    for (const std::string* e : {&grid, &external}) {
      EXPECT_EQ(e->find(R"("pattern":)", e->find(R"("pattern":)") + 1), std::string::npos) << *e;
      EXPECT_NE(e->find(R"("pattern_value":")"), std::string::npos) << *e;
    }
    EXPECT_EQ(Explain(85, 90 + 36).find(R"({"layer":"input","cell":2,)"), 0u);
    EXPECT_NE(Explain(0, 0, 6, 5).find(R"("layer":"grid_weights","cell":5,)"), std::string::npos);
    EXPECT_EQ(Explain(0, 0, 6, 12), R"({"layer":"grid_weights","cell":12,"none":"no such cell"})");
  });
  Menu('s', 'p');  // Threshold avalanche changed: the step no longer made this network
  Keys("t\n0.2\n");
  Check([] { EXPECT_EQ(Explain(225, 90), R"({"layer":"avalanche","cell":0,"none":"changed since its last step"})"); });
  QuitProgram();
  EXPECT_EQ(Play(), 0);
}

TEST_F(PageStep, TheStateIsToldWhenItChanged) {
  DefineAndRead(*this);
  size_t before = 0;
  Check([&before] {
    ASSERT_FALSE(told.states.empty());
    const std::string& s = told.states.back();
    for (const char* part : {R"("network":true,"data":true,"data_file":"three.dat","patterns":3,)",
                             R"("inputs":[1,3],"avalanche":[1,3],"grid":[2,2],)", R"("clock":0,"cycles":0,)",
                             R"("out_learning":"0.05"})", R"("grid_weights":[")"})
      EXPECT_NE(s.find(part), std::string::npos) << part << " in " << s;
    before = told.states.size();
  });
  Keys("r\x1b");  // a pull-down opened and closed: nothing changed
  Check([&before] { EXPECT_EQ(told.states.size(), before); });
  Step();
  Check([&before] {
    EXPECT_EQ(told.states.size(), before + 1);
    EXPECT_NE(told.states.back().find(R"("clock":1,)"), std::string::npos);
    EXPECT_NE(told.states.back().find(R"("step_refused":null,)"), std::string::npos);
    EXPECT_NE(told.states.back().find(R"("recall_chain_broken_at":)"), std::string::npos);
    EXPECT_NE(told.states.back().find(R"("runaway":false,"runaway_largest":null,)"), std::string::npos);
    // A weight beyond a million: the network has run away, and the state says where.
    weights1[2] = 2.5e6f;
  });
  Keys("r\x1b");
  Check([&before] {
    EXPECT_EQ(told.states.size(), before + 2);
    EXPECT_NE(told.states.back().find(R"x("runaway":true,"runaway_largest":"the largest magnitude in its input )x"
                                      R"x(weights is 2500000 (above 1e6, or not finite)",)x"),
              std::string::npos)
        << told.states.back();
  });
  QuitProgram();
  EXPECT_EQ(Play(), 0);
}

}  // namespace
