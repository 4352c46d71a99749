// The seed of a session: told in the window's caption, and taken from AVALANCHE_SEED so that a
// session can be repeated and matched with the batch runner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "network/state.h"
#include "platform/headless.h"
#include "session.h"

namespace {

// The variable set for one test only.
class SeededSession : public Session {
 protected:
  void TearDown() override {
    ::unsetenv("AVALANCHE_SEED");
    Session::TearDown();
  }
};

TEST_F(SeededSession, TheAskedSeedMakesTheBatchRunnersNewNetworkAndTheCaptionTellsIt) {
  ::setenv("AVALANCHE_SEED", "4321", 1);
  CopyExample("sequence.dat");
  Keys(" ");
  Check([] { EXPECT_EQ(HeadlessCaption(), "Avalanche network simulator (seed 4321)"); });
  Menu('f', 'n');
  Sizes(3, 2, 2, 2);
  Menu('f', 'a');
  Keys("fresh\n\n");
  QuitProgram();
  ASSERT_EQ(Play(), 0);
  EXPECT_FALSE(ranOut_);

  const std::string batch = std::string(AVALANCHE_BATCH) +
                            " --data sequence.dat --new --mid 2 --seed 4321 --no-train --save batch.net --quiet";
  ASSERT_EQ(std::system(batch.c_str()), 0);
  EXPECT_EQ(ReadFile("fresh.net"), ReadFile("batch.net"));
}

TEST_F(SeededSession, ASeedThatIsNotOneEndsTheProgramBeforeItStarts) {
  for (const char* bad : {"", "x", "65536", "-1", "12abc"}) {
    ::setenv("AVALANCHE_SEED", bad, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Play(), 1) << bad;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("avalanche: AVALANCHE_SEED takes a whole number from 0 to 65535, not \"") + bad + "\"\n");
  }
}

}  // namespace
