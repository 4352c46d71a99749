// Tests of the writers' common ground: targets refused untouched, replacements whole or absent,
// blocks appended whole on a full file system, and names that reach one file.
#include "files/safe_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/fileio.h"
#include "network/state.h"
#include "support.h"
#include "unusual_files.h"

namespace {

class SafeWrite : public NetworkTest {};

// Nothing that is not a regular file is replaced, however the name reaches it; it stays as it was,
// and nothing else appears beside it.
TEST_F(SafeWrite, SpecialTargetsAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;
    const char* reason;
  };
  const auto link = [this](const char* to) {
    return [this, to](const std::string& at) {
      return !Describe(Path(to)).starts_with("missing") && ::symlink(Path(to).c_str(), at.c_str()) == 0;
    };
  };
  const Case cases[] = {
      {"pipe.net", MakeFifo, "not a regular file (a named pipe)"},
      {"folder.net", [](const std::string& at) { return ::mkdir(at.c_str(), 0755) == 0; },
       "not a regular file (a folder)"},
      {"device.net", MakeDeviceNode, "not a regular file (a character device)"},
      {"to-pipe.net", link("pipe.net"), "not a regular file (a named pipe)"},
      {"to-device.net", link("device.net"), "not a regular file (a character device)"},
      {"to-to-pipe.net", link("to-pipe.net"), "not a regular file (a named pipe)"},
  };
  SetSizes(1, 1, 1, 1, 1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    if (!c.make(path)) {
      // Device nodes only as root; a link to one that is missing is left out with it.
      std::printf("[ SKIPPED  ] %s: cannot be made here (device nodes need root)\n", c.name);
      continue;
    }
    const std::string before = Describe(path);
    const std::vector<std::string> listed = Listing(scratch_);

    Replacement r;
    std::string why;
    EXPECT_EQ(BeginReplacement(path.c_str(), r, why), -1);
    EXPECT_EQ(why, path + ": " + c.reason);
    EXPECT_EQ(r.fd, -1);

    shownMessages.clear();
    std::snprintf(netFile, sizeof netFile, "%s", path.c_str());
    EXPECT_EQ(OpenFile(3), -1);
    ASSERT_EQ(shownMessages.size(), 1u);
    EXPECT_EQ(shownMessages[0], "Cannot open network file " + path + ": " + c.reason);

    EXPECT_EQ(Describe(path), before);
    EXPECT_EQ(Listing(scratch_), listed);
  }
}

TEST_F(SafeWrite, AReplacementTakesItsTargetsPlaceOnlyWhenCommitted) {
  WriteText(Path("t.csv"), "old");
  ::chmod(Path("t.csv").c_str(), 0604);
  Replacement r;
  std::string why;
  ASSERT_EQ(BeginReplacement(Path("t.csv").c_str(), r, why), 0) << why;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(WriteAllTo(r, "line\n", 5, why), 0) << why;
  EXPECT_EQ(ReadAll(Path("t.csv")), "old");
  // Until it is whole, the new file has no name where the system allows that.
  if (r.temporary.empty()) {
    EXPECT_EQ(Listing(scratch_), std::vector<std::string>{"t.csv"});
  }
  ASSERT_EQ(CommitReplacement(r, why), 0) << why;
  EXPECT_EQ(r.fd, -1);
  EXPECT_EQ(ReadAll(Path("t.csv")).size(), 500u);
  struct stat st;
  ASSERT_EQ(::stat(Path("t.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(Listing(scratch_), std::vector<std::string>{"t.csv"});

  // Abandoned: the target as it was, nothing left beside it; a new file is not made at all.
  ASSERT_EQ(BeginReplacement(Path("t.csv").c_str(), r, why), 0) << why;
  ASSERT_EQ(WriteAllTo(r, "x", 1, why), 0);
  AbandonReplacement(r);
  ASSERT_EQ(BeginReplacement(Path("new.csv").c_str(), r, why), 0) << why;
  AbandonReplacement(r);
  EXPECT_EQ(ReadAll(Path("t.csv")).size(), 500u);
  EXPECT_EQ(Listing(scratch_), std::vector<std::string>{"t.csv"});
}

// On a full file system each block is in the file whole or not at all.
TEST_F(SafeWrite, BlocksAppendedToAFullFileSystemStayWhole) {
  SmallFileSystem small(Path("small"), 64 * 1024);
  if (!small.mounted()) GTEST_SKIP() << small.why();
  const std::string path = Path("small/blocks.txt");
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(1000, 'b');
  std::string why;
  int whole = 0;
  while (whole < 1000 && AppendWhole(fd, block.data(), block.size(), "blocks.txt", why) == 0) ++whole;
  ::close(fd);
  EXPECT_GT(whole, 10);
  EXPECT_LT(whole, 1000);
  EXPECT_EQ(why, "blocks.txt: No space left on device");
  EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(whole) * block.size());
}

TEST_F(SafeWrite, NamesThatReachOneFile) {
  WriteText(Path("a"), "a");
  WriteText(Path("b"), "b");
  std::filesystem::create_directory(Path("sub"));
  ::symlink("a", Path("to-a").c_str());
  ::symlink("later", Path("to-later").c_str());
  ::link(Path("a").c_str(), Path("hard-a").c_str());
  struct Case {
    std::string first, second;
    bool same;
  };
  const Case cases[] = {
      {Path("a"), Path("a"), true},
      {Path("a"), Path("sub/../a"), true},
      {Path("a"), scratch_ + "/./a", true},
      {Path("a"), Path("to-a"), true},
      {Path("a"), Path("hard-a"), true},
      {Path("later"), Path("to-later"), true},  // a link to a file not there yet
      {Path("none"), Path("sub/../none"), true},
      {Path("a"), Path("b"), false},
      {Path("none"), Path("other"), false},
      {Path("to-a"), Path("to-later"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " and " + c.second);
    EXPECT_EQ(SameFile(c.first.c_str(), c.second.c_str()), c.same);
  }
  // Relative names against the working directory.
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::current_path(scratch_);
  EXPECT_TRUE(SameFile("a", Path("a").c_str()));
  EXPECT_TRUE(SameFile("./a", "to-a"));
  std::filesystem::current_path(here);
}

}  // namespace
