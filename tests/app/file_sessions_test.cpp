// Sessions of the program meeting the files a careless or unlucky user has: a file that fails to
// open, a full disk under the report, pipes where the start-up files should be, and names that
// would leave the working directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/menutree.h"
#include "files/fileio.h"
#include "network/state.h"
#include "platform/backend.h"
#include "session.h"
#include "toolkit/toolkit.h"
#include "unusual_files.h"

namespace {

using namespace sessions;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class FileSession : public Session {};

// A file that fails to open leaves Save writing the network that was open; a save onto a pipe is
// refused with the box and the pipe stays a pipe.
TEST_F(FileSession, AFailedOpenLeavesSaveOnTheNetworkThatWasOpen) {
  std::string junk(500, '\0');
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 7919 + 13) % 251);
  ToolkitTest::WriteFile("junk.net", std::vector<uint8_t>(junk.begin(), junk.end()));
  ASSERT_TRUE(MakeFifo("pipe.net"));
  Keys(" ");
  Menu('f', 'n');
  Sizes(2, 2, 2, 2);
  Menu('f', 'a');
  Keys("good\n\n");  // saved as good.net, and the message
  Menu('f', 'o');
  Keys("\n");  // good.net, the first in the chooser
  Check([] { EXPECT_STREQ(netFile, "good.net"); });
  Menu('f', 'o');
  Then([] { Extended(kScanDown); });
  Keys("\n\n");  // junk.net, and its message
  Check([] {
    EXPECT_STREQ(netFile, "good.net");
    EXPECT_EQ(netDefined, 1);
    EXPECT_EQ(Q_File.enabled[kFileSave], 1);
  });
  Menu('f', 's');
  Menu('f', 'a');
  Keys("pipe\n\n");  // refused, and its message
  QuitProgram();
  EXPECT_EQ(Play(), 0);
  EXPECT_FALSE(ranOut_);
  EXPECT_TRUE(Contains(messages_, "This is not an AVALANCHE network file. Please try again."));
  EXPECT_TRUE(Contains(messages_, "Cannot open network file pipe.net: not a regular file (a named pipe)"));
  EXPECT_FALSE(Contains(messages_, "Saved to file pipe.net"));
  EXPECT_EQ(Text(ReadFile("junk.net")), junk);
  EXPECT_EQ(ReadFile("good.net").size(), 168u + 4 * (8 + 4 + 4));
  EXPECT_EQ(Describe("pipe.net"), "fifo");
  EXPECT_EQ(Listing("."), (std::vector<std::string>{"Larrow.CUR", "Rarrow.CUR", "good.net", "junk.net", "pipe.net"}));
}

// The report on a disk that fills up: the run stops at that step with the message box, the report
// is closed with whole blocks in it, and the program goes on.
TEST_F(FileSession, AReportOnAFullDiskStopsTheRunAndClosesTheReport) {
  SmallFileSystem small(scratch_ + "/disk", 64 * 1024);
  if (small.mounted()) {
    // The working directory is the small disk.
    std::filesystem::current_path(scratch_ + "/disk");
    for (const char* f : {"Rarrow.CUR", "Larrow.CUR"}) CopyExample(f);
  } else {
    std::printf("[   NOTE   ] %s: the report goes to /dev/full\n", small.why().c_str());
    ASSERT_EQ(::symlink("/dev/full", "full.rpt"), 0);
  }
  std::ofstream("three.dat") << kThree;
  const std::string message = " Cannot write report file full.rpt: No space left on device; report closed.";
  Keys(" ");
  Menu('f', 'n');
  Sizes(3, 3, 2, 2);
  Menu('f', 'i');
  Keys("\n\n");
  Menu('f', 'r');
  Keys("full\n\n\n");  // the name and the two messages
  Menu('r', 's');
  Keys("99\n");
  Keys("\n");  // the message of the block that did not fit
  Check([&] {
    EXPECT_EQ(reportFileOpen, 0);
    EXPECT_EQ(Q_File.enabled[kFileReport], 1);
    EXPECT_EQ(Q_File.enabled[kFileCloseReport], 0);
    EXPECT_EQ(Q_Run.enabled[kRunStart], 1);
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back(), message);
    const size_t blocks = small.mounted() ? Count(Text(ReadFile("full.rpt")), "CURRENT TIME IS") : 0;
    EXPECT_EQ(clockTime, static_cast<int32_t>(blocks) + 1);  // stopped at the step that failed
    if (small.mounted()) {
      EXPECT_GT(blocks, 20u);
    }
  });
  Menu('r', 's');
  Keys("1\n");  // the program goes on, without a report
  QuitProgram();
  EXPECT_EQ(Play(), 0);
  EXPECT_FALSE(ranOut_);
  size_t said = 0;
  for (const std::string& m : messages_) said += m == message;
  EXPECT_EQ(said, 1u);
  if (small.mounted()) {
    const std::string text = Text(ReadFile("full.rpt"));
    EXPECT_EQ(Count(text, "EXTERNAL PATTERN:"), Count(text, "CURRENT TIME IS"));
    EXPECT_EQ(text.substr(text.rfind("EXTERNAL PATTERN:")).size(), 17u + 2 * 19u);
  }
  std::filesystem::current_path(scratch_);
}

// A pipe with no writer as the colour file or the pointer's file: the start-up takes them as
// absent and reaches the title instead of waiting for ever.
TEST_F(FileSession, PipesForTheColourAndPointerFilesAreTakenAsAbsent) {
  std::filesystem::remove("Rarrow.CUR");
  ASSERT_TRUE(MakeFifo("Rarrow.CUR"));
  ASSERT_TRUE(MakeFifo("gmcolors.cfg"));
  ::alarm(60);  // were the start-up to wait on a pipe, the test ends rather than hang
  Keys(" ");
  Check([] {
    EXPECT_EQ(RectColor, 1);  // the built-in colours
    EXPECT_EQ(MenuTxtColor, 15);
    EXPECT_EQ(CurrentPointerShape().hotX, 0);  // the left arrow's shape stays
  });
  QuitProgram();
  EXPECT_EQ(Play(), 0);
  ::alarm(0);
  EXPECT_FALSE(ranOut_);
  EXPECT_EQ(Describe("Rarrow.CUR"), "fifo");
}

}  // namespace
