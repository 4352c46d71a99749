// Tests of the batch runner's writers as a careless or unlucky user meets them: a full disk under
// the report, saves and pictures onto pipes, devices and write-protected files, one file named by
// two options, and a full standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "batch_fixture.h"
#include "unusual_files.h"

namespace {

using namespace batch_tests;

class Writers : public Batch {
 protected:
  // What is at each name, and its bytes, for telling that nothing was touched.
  std::vector<std::string> Contents(const std::vector<std::string>& names) const {
    std::vector<std::string> all;
    for (const std::string& n : names) all.push_back(Describe(P(n)) + ":" + ReadAll(P(n)));
    return all;
  }
};

// A full disk is an error: the run stops at the step whose block did not fit, the report keeps
// whole blocks only, the network is not saved, and the message names the file and the reason.
TEST_F(Writers, AFullDiskStopsTheRunSavesNothingAndSaysWhy) {
  SmallFileSystem small(P("small"), 64 * 1024);
  const std::string report = small.mounted() ? P("small/r.rpt") : "/dev/full";
  if (!small.mounted()) std::printf("[   NOTE   ] %s: the report goes to /dev/full\n", small.why().c_str());
  const Outcome o = Run(
      {"--data", P("seq.dat"), "--new", "--seed", "1", "--sequences", "200", "--report", report, "--save", P("n.net")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, " Cannot write report file " + report + ": No space left on device; report closed.\n");
  EXPECT_EQ(Describe(P("n.net")), "missing");
  if (!small.mounted()) return;
  const std::string text = ReadAll(report);
  const size_t blocks = Count(text, "CURRENT TIME IS");
  EXPECT_GT(blocks, 20u);
  EXPECT_LT(blocks, 400u);
  EXPECT_EQ(Count(text, "EXTERNAL PATTERN:"), blocks);
  const std::string tail = text.substr(text.rfind("EXTERNAL PATTERN:"));
  EXPECT_TRUE(tail == "EXTERNAL PATTERN:\n  1.0000   0.0000 \n  0.0000   1.0000 " ||
              tail == "EXTERNAL PATTERN:\n  0.0000   1.0000 \n  1.0000   0.0000 ")
      << tail;
}

// An output that does not fit on the disk takes nothing's place: the file it would replace stays
// whole and nothing else is left behind.
TEST_F(Writers, AnOutputThatDoesNotFitKeepsTheOldFileAndLeavesNothingElse) {
  SmallFileSystem small(P("small"), 64 * 1024);
  if (!small.mounted()) GTEST_SKIP() << small.why();
  Write("letters.dat", ReadAll(AVALANCHE_EXAMPLES_DIR "/letters.dat"));
  for (const char* option : {"--png", "--trace", "--save"}) {
    SCOPED_TRACE(option);
    const std::string old = P("small/old");
    Write("small/old", "the old file\n");
    // The disk filled up to a few hundred bytes.
    for (size_t size = 64 * 1024; size > 512; size /= 2) {
      std::FILE* filler = std::fopen(P("small/filler" + std::to_string(size)).c_str(), "wb");
      const std::string bytes(size, 'x');
      if (filler) std::fwrite(bytes.data(), 1, bytes.size(), filler), std::fclose(filler);
    }
    const Outcome o = Run({"--data", P("letters.dat"), "--new", "--seed", "1", "--sequences", "20", option, old});
    EXPECT_EQ(o.status, 1);
    // The save keeps its own messages; the others say the system's reason.
    EXPECT_NE(o.err.find(std::string(option) == "--save" ? "Save is terminated" : "No space left on device"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(ReadAll(old), "the old file\n");
    for (const std::string& name : Listing(P("small")))
      EXPECT_TRUE(name == "old" || name.rfind("filler", 0) == 0) << name;
    for (const std::string& name : Listing(P("small"))) std::filesystem::remove(P("small/" + name));
  }
}

// Every writer of the runner, and the message it gives for a target it refuses.
const std::pair<const char*, std::string> kWriters[] = {
    {"--save", "Cannot open network file "},
    {"--png", "avalanche-batch: cannot write the picture "},
    {"--trace", "Cannot open trace file "},
    {"--manifest", "avalanche-batch: cannot write the manifest "},
};

// A save, the picture, the trace or the manifest replaces only a regular file: a pipe, a device
// node or a link to either is refused and left exactly as it was.
TEST_F(Writers, SavesOntoSpecialFilesAreRefusedAndLeaveThemAlone) {
  const bool pipe = MakeFifo(P("pipe.net")), device = MakeDeviceNode(P("device.net"));
  ASSERT_TRUE(pipe);
  if (!device) std::printf("[   NOTE   ] device nodes need root: only the pipe and its link are tried\n");
  ::symlink("pipe.net", P("to-pipe.net").c_str());
  if (device) ::symlink(P("device.net").c_str(), P("to-device.net").c_str());
  struct Case {
    const char* name;
    bool made;
    const char* kind;
  };
  const Case cases[] = {
      {"pipe.net", true, "a named pipe"},
      {"to-pipe.net", true, "a named pipe"},
      {"device.net", device, "a character device"},
      {"to-device.net", device, "a character device"},
  };
  // The runner's own output files aside.
  ASSERT_EQ(Run({"--help"}).status, 0);
  for (const Case& c : cases) {
    for (const auto& [option, message] : kWriters) {
      if (!c.made) continue;
      SCOPED_TRACE(std::string(option) + " " + c.name);
      const std::vector<std::string> before = Listing(dir_.string());
      const std::string what = Describe(P(c.name));
      const Outcome o = Run({"--data", P("seq.dat"), "--new", "--quiet", option, P(c.name)});
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.err, message + P(c.name) + ": not a regular file (" + c.kind + ")\n");
      EXPECT_EQ(Describe(P(c.name)), what);
      EXPECT_EQ(Describe(P("pipe.net")), "fifo");
      if (device) {
        EXPECT_EQ(Describe(P("device.net")), "chr 1:3");
      }
      EXPECT_EQ(Listing(dir_.string()), before);
    }
  }
}

// As an ordinary user: a write-protected network is not replaced, nor one whose folder takes no
// new file (the save needs one beside it), and the message says why.
TEST_F(Writers, WriteProtectionIsRespectedForAnOrdinaryUser) {
  std::vector<std::string> user;
  std::string why;
  if (!AsOrdinaryUser(user, why)) GTEST_SKIP() << why;
  ASSERT_EQ(Run({"--data", P("seq.dat"), "--new", "--seed", "2", "--save", P("n.net")}).status, 0);
  const std::string network = ReadAll(P("n.net"));
  for (const char* folder : {"mine", "locked"}) {
    std::filesystem::create_directory(P(folder));
    std::filesystem::copy_file(P("n.net"), P(std::string(folder) + "/n.net"));
    ASSERT_EQ(::chown(P(folder).c_str(), OrdinaryUid(), OrdinaryGid()) +
                  ::chown(P(std::string(folder) + "/n.net").c_str(), OrdinaryUid(), OrdinaryGid()),
              0);
  }
  ::chmod(P("mine/n.net").c_str(), 0444);
  ::chmod(P("mine").c_str(), 0755);
  ::chmod(P("locked/n.net").c_str(), 0644);
  ::chmod(P("locked").c_str(), 0555);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--save", P("mine/n.net")}, "Cannot open network file " + P("mine/n.net") + ": Permission denied"},
      {{"--save", P("locked/n.net")},
       "Cannot open network file " + P("locked/n.net") + ": no temporary file in folder: Permission denied"},
      {{"--report", P("mine/n.net")}, " Cannot open report file " + P("mine/n.net") + ": Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"--data", P("seq.dat"), "--new", "--seed", "3", "--sequences", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = Finish(Start(args, user));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.message + "\n");
    EXPECT_EQ(ReadAll(P("mine/n.net")), network);
    EXPECT_EQ(ReadAll(P("locked/n.net")), network);
    EXPECT_EQ(Listing(P("locked")), std::vector<std::string>{"n.net"});
  }
  ::chmod(P("locked").c_str(), 0755);
}

// One file named for two outputs, or for an output and an input, would lose one of them: the
// options are refused before anything is read or written. Going on training a network saved
// over itself stays allowed.
TEST_F(Writers, OneFileNamedTwiceIsABadOption) {
  ASSERT_EQ(Run({"--data", P("seq.dat"), "--new", "--seed", "4", "--save", P("n.net"), "--report", P("r.rpt")}).status,
            0);
  ::symlink("seq.dat", P("link.dat").c_str());
  ::link(P("r.rpt").c_str(), P("hard.rpt").c_str());
  const std::string seq = P("seq.dat"), net = P("n.net");
  struct Case {
    std::vector<std::string> args;
    const char* pair;
  };
  const Case cases[] = {
      {{"--data", seq, "--new", "--report", P("x"), "--save", P("x")}, "--report and --save"},
      {{"--data", seq, "--new", "--png", net, "--save", net}, "--save and --png"},
      {{"--data", seq, "--new", "--report", P("r.rpt"), "--png", dir_.string() + "/./r.rpt"}, "--report and --png"},
      {{"--data", seq, "--new", "--report", P("r.rpt"), "--save", P("hard.rpt")}, "--report and --save"},
      {{"--data", seq, "--new", "--save", seq}, "--data and --save"},
      {{"--data", seq, "--new", "--report", P("link.dat")}, "--data and --report"},
      {{"--data", seq, "--net", net, "--report", P("sub/../n.net")}, "--net and --report"},
      {{"--data", seq, "--new", "--trace", P("t.csv"), "--manifest", P("t.csv")}, "--trace and --manifest"},
      {{"--data", seq, "--new", "--report", P("r.rpt"), "--trace", P("r.rpt")}, "--report and --trace"},
  };
  const std::vector<std::string> names = {"seq.dat", "n.net", "r.rpt", "x"};
  const std::vector<std::string> before = Contents(names);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pair);
    std::filesystem::create_directory(P("sub"));
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(std::string("avalanche-batch: ") + c.pair + " name the same file"), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("usage: avalanche-batch"), std::string::npos);
    EXPECT_EQ(Contents(names), before);
  }
  EXPECT_EQ(Run({"--data", seq, "--net", net, "--save", net, "--quiet"}).status, 0);
}

TEST_F(Writers, AFullStandardOutputIsSaid) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--data", P("seq.dat"), "--new"}, "avalanche-batch: cannot write the summary: No space left on device\n"},
      {{"--help"}, "avalanche-batch: cannot write the help: No space left on device\n"},
      {{"--make-data", "--help"}, "avalanche-batch: cannot write the help: No space left on device\n"},
      {{"--version"}, "avalanche-batch: cannot write the version: No space left on device\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = Finish(Start(c.args, {}, "/dev/full"));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.message);
  }
}

}  // namespace
