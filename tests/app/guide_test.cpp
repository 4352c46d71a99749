// The README's first session, key by key as it gives them, on the example letters.dat: each step
// must do what the guide says it does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/menutree.h"
#include "network/state.h"
#include "platform/headless.h"
#include "session.h"
#include "toolkit/toolkit.h"

namespace {

using namespace sessions;

TEST_F(Session, TheReadmesFirstSessionDoesWhatItSays) {
  for (const char* f : {"bar.dat", "count.dat", "letters.dat", "sequence.dat"}) CopyExample(f);
  Keys(" ");  // the title: any key
  // 1. File, New network; the sizes for letters.dat; Yes (a key wakes the box, y answers).
  Menu('f', 'n');
  Sizes(5, 10, 8, 8);
  Check([] {
    EXPECT_EQ(inSize, 5);
    EXPECT_EQ(midSize, 10);
    EXPECT_EQ(outSize, 64);
  });
  // 2. File, set Input: letters.dat from the list (Down twice, past bar.dat and count.dat), and
  // its message.
  Menu('f', 'i');
  Then([] { Extended(kScanDown); });
  Then([] { Extended(kScanDown); });
  Keys("\n\n");
  Check([] {
    EXPECT_EQ(inputDefined, 1);
    EXPECT_EQ(numPatterns, 9);
    EXPECT_EQ(Q_Run.enabled[kRunStart], 1);
  });
  // 3. Set, set Parameters >>; Up wraps from the first heading to "lEarning output"; 0.5.
  Menu('s', 'p');
  Then([] { Extended(kScanUp); });
  Keys("\n0.5\n");
  Check([] { EXPECT_EQ(Gain2, 0.5f); });
  // Typing e instead lands on the heading that holds an E: both menus close, nothing set.
  Menu('s', 'p');
  Keys("e\n");
  Check([] {
    EXPECT_EQ(Gain2, 0.5f);
    EXPECT_EQ(SaveIndex, 1);
  });
  // 4. File, Report file, results, and its two messages.
  Menu('f', 'r');
  Keys("results\n\n\n");
  Check([] { EXPECT_EQ(reportFileOpen, 1); });
  // 5. Run, Start, 30 sequences: the panel then reads where the run ended.
  Menu('r', 's');
  Keys("30\n");
  Check([] {
    EXPECT_EQ(clockTime, 270);
    EXPECT_EQ(numCycles, 30);
  });
  // 6. Run, Turn Training OFF; Start, 1 sequence.
  Menu('r', 't');
  Menu('r', 's');
  Keys("1\n");
  Check([] {
    EXPECT_EQ(trainOn, 0);
    EXPECT_EQ(clockTime, 279);
    EXPECT_EQ(numCycles, 30);
  });
  // 7. File, save network As, letters, and its message; Close network; Open network: letters.net.
  Menu('f', 'a');
  Keys("letters\n\n");
  Menu('f', 'c');
  Check([] { EXPECT_EQ(netDefined, 0); });
  Menu('f', 'o');
  Keys("\n");
  Check([] {
    EXPECT_EQ(netDefined, 1);
    EXPECT_EQ(numCycles, 30);
    EXPECT_EQ(Gain2, 0.5f);
    EXPECT_EQ(clockTime, 279) << "the clock is not in the network file";
  });
  QuitProgram();
  EXPECT_EQ(Play(), 0);
  EXPECT_FALSE(ranOut_);
  EXPECT_TRUE(Contains(messages_, "Saved to file letters.net"));
  EXPECT_TRUE(Contains(messages_, "All net output recorded in file results.rpt"));
  EXPECT_TRUE(Exists("results.rpt"));
}

}  // namespace
