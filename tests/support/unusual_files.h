// What the tests of the writers need to meet the files a careless or unlucky user has: a file
// system that fills up, named pipes and device nodes (made in the test's own folder, never a real
// system device), and a program run as an ordinary user.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// A tmpfs of the given size mounted on dir (made if missing) for as long as this lives; where the
// tests may not mount (not root, no right to mount), why() says so and nothing is mounted. The
// unmount is lazy, so a file still open in it does not keep it.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& dir, size_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_;
};

// A named pipe at path; false if it cannot be made.
bool MakeFifo(const std::string& path);
// A character device node at path with the numbers of the null device, so that nothing could come
// of a write to it; only root may make one: false otherwise.
bool MakeDeviceNode(const std::string& path);

// What is at path, without following a link: "missing", "file N bytes", "fifo", "chr MAJOR:MINOR",
// "dir", "link -> TARGET": enough to tell that a special file was left as it was.
std::string Describe(const std::string& path);

// The names in folder (no "." and ".."), sorted.
std::vector<std::string> Listing(const std::string& folder);

// The start of a command line that runs a program as an ordinary user (nobody): nothing where the
// tests run as one already, setpriv's options where they run as root. False (with why) where root
// has no setpriv.
bool AsOrdinaryUser(std::vector<std::string>& prefix, std::string& why);
// The user and group such a program runs as.
uid_t OrdinaryUid();
gid_t OrdinaryGid();
