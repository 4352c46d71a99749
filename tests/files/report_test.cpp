// Tests of the report file: the exact text of a block, appending, and opening failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "files/fileio.h"
#include "network/avalanche.h"
#include "network/random.h"
#include "network/run.h"
#include "network/state.h"
#include "support.h"
#include "unusual_files.h"

namespace {

class Report : public NetworkTest {
 protected:
  int16_t Open(const std::string& name) {
    std::snprintf(reportFile, sizeof reportFile, "%s", Path(name).c_str());
    return OpenFile(4);
  }
};

TEST_F(Report, BlockTextIsExact) {
  SetSizes(1, 2, 1, 2, 2, 3);
  activity1[0] = 1.0f, activity1[1] = -0.25f;
  activity2[0] = 0.5f, activity2[1] = 0.0f;
  for (int k = 0; k < 6; ++k) activity3[k] = static_cast<float>(k) / 10.0f;
  numPatterns = 2;
  for (int k = 0; k < 12; ++k) outpats[k] = static_cast<float>(k);
  clockTime = 7;
  ASSERT_EQ(Open("r.rpt"), 0);
  EXPECT_EQ(reportFileOpen, 1);
  AddReportLine(1);
  // The file is complete on disk before the report is closed.
  const std::string text = ReadAll(Path("r.rpt"));
  const std::string expected =
      "\n\n ***** CURRENT TIME IS 7 *****"
      "\n\n ***** PARAMETER VALUES *****"
      "\n ----- Avalanche  Layer -----"
      "\n Activation decay:  0.500;   Threshold:  0.300"
      "\n         Learning:  0.350;  Forgetting:  0.100"
      "\n ----- Oustar Grid Layer -----"
      "\n Activation decay:  0.950;   Threshold:  0.250"
      "\n         Learning:  0.050;  Forgetting:  0.100"
      "\n\n ***** Input Layer Activity *****"
      "\n  1.0000 "
      "\n -0.2500 "
      "\n\n *****  Avalanche Activity  *****"
      "\n  0.5000 "
      "\n  0.0000 "
      "\n\n ***** Output Layer Activity *****"
      "\n  0.0000   0.3000 "
      "\n  0.1000   0.4000 "
      "\n  0.2000   0.5000 "
      "\n EXTERNAL PATTERN:"
      "\n  6.0000   9.0000 "
      "\n  7.0000  10.0000 "
      "\n  8.0000  11.0000 ";
  EXPECT_EQ(text, expected);
  CloseReport();
  EXPECT_EQ(reportFileOpen, 0);
  EXPECT_EQ(reportStream, nullptr);
}

TEST_F(Report, NoiseLineOnlyWithNoiseAndWithTwoDecimals) {
  SetSizes(1, 1, 1, 1, 1, 1);
  ASSERT_EQ(Open("n.rpt"), 0);
  AddReportLine(0);
  noiseOn = 1;
  noiseLevel = 0.123f;
  AddReportLine(0);
  CloseReport();
  const std::string text = ReadAll(Path("n.rpt"));
  const size_t first = text.find("NOISE LEVEL");
  ASSERT_NE(first, std::string::npos);
  EXPECT_GT(first, text.find("CURRENT TIME IS", 10));  // only in the second block
  EXPECT_NE(text.find("\n NOISE LEVEL IS:  0.12\n\n ***** Input Layer Activity *****"), std::string::npos);
}

TEST_F(Report, ReopeningAppends) {
  SetSizes(1, 1, 1, 1, 1, 1);
  ASSERT_EQ(Open("a.rpt"), 0);
  AddReportLine(0);
  CloseReport();
  const std::string once = ReadAll(Path("a.rpt"));
  ASSERT_EQ(Open("a.rpt"), 0);
  AddReportLine(0);
  CloseReport();
  EXPECT_EQ(ReadAll(Path("a.rpt")), once + once);
}

TEST_F(Report, NothingIsWrittenWhileClosed) {
  SetSizes(1, 1, 1, 1, 1, 1);
  AddReportLine(0);  // no stream: nothing happens
  EXPECT_EQ(reportStream, nullptr);
}

TEST_F(Report, OpeningFailureIsReportedAndLeavesTheReportClosed) {
  std::filesystem::create_directory(Path("dir.rpt"));
  reportFileOpen = 1;
  EXPECT_EQ(Open("dir.rpt"), -1);
  EXPECT_EQ(reportFileOpen, 0);
  ASSERT_EQ(shownMessages.size(), 1u);
  EXPECT_EQ(shownMessages[0], " Cannot open report file " + Path("dir.rpt") + ": Is a directory");
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A full file system (or, where the tests may not mount one, the full device): the run stops at
// the step whose block did not fit, the report keeps whole blocks only and is closed, and the
// user is told the file and the reason.
TEST_F(Report, AFullFileSystemStopsTheRunAndKeepsWholeBlocksOnly) {
  SmallFileSystem small(Path("small"), 64 * 1024);
  const std::string name = small.mounted() ? Path("small/r.rpt") : "/dev/full";
  if (!small.mounted()) std::printf("[   NOTE   ] %s: the report goes to /dev/full\n", small.why().c_str());
  SetSizes(1, 3, 1, 3, 2, 2);
  SeedRandom(4);
  InitializeNet();
  numPatterns = 2;
  for (int k = 0; k < 8; ++k) outpats[k] = static_cast<float>(k % 3) / 2.0f;
  std::snprintf(reportFile, sizeof reportFile, "%s", name.c_str());
  ASSERT_EQ(OpenFile(4), 0);
  RunHooks hooks;
  hooks.step = ReportStep;
  RunSequences(100000, hooks);

  EXPECT_EQ(stopFlag, 1);
  EXPECT_EQ(reportFileOpen, 0);
  EXPECT_EQ(reportStream, nullptr);
  ASSERT_EQ(shownMessages.size(), 1u);
  EXPECT_EQ(shownMessages[0], " Cannot write report file " + name + ": No space left on device; report closed.");
  if (!small.mounted()) {
    EXPECT_EQ(clockTime, 1);
    return;
  }
  const std::string text = ReadAll(name);
  const size_t blocks = Count(text, "CURRENT TIME IS");
  EXPECT_GT(blocks, 20u);
  EXPECT_EQ(Count(text, "EXTERNAL PATTERN:"), blocks);
  EXPECT_EQ(clockTime, static_cast<int32_t>(blocks) + 1);  // the step whose block failed was taken
  // The last block ends with the pattern's two rows of two values.
  EXPECT_EQ(text.substr(text.rfind("EXTERNAL PATTERN:")).size(), 17u + 2 * 19u);
}

TEST_F(Report, APipeThatNoProgramReadsIsRefused) {
  ASSERT_TRUE(MakeFifo(Path("p.rpt")));
  EXPECT_EQ(Open("p.rpt"), -1);
  EXPECT_EQ(reportFileOpen, 0);
  ASSERT_EQ(shownMessages.size(), 1u);
  EXPECT_EQ(shownMessages[0], " Cannot open report file " + Path("p.rpt") + ": No such device or address");
  EXPECT_EQ(Describe(Path("p.rpt")), "fifo");
}

TEST_F(Report, ReadOnlyReportIsMadeWritableByItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "opening a read-only file for writing needs root";
  WriteText(Path("ro.rpt"), "old");
  ::chmod(Path("ro.rpt").c_str(), 0444);
  ASSERT_EQ(Open("ro.rpt"), 0);
  CloseReport();
  struct stat st;
  ASSERT_EQ(::stat(Path("ro.rpt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0600, 0600u);
}

}  // namespace
