// A small full file system, named pipes, device nodes and an ordinary user for the writers' tests.
#include "unusual_files.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

namespace {
constexpr uid_t kNobody = 65534;
}

SmallFileSystem::SmallFileSystem(const std::string& dir, size_t bytes) : dir_(dir) {
  if (::geteuid() != 0) {
    why_ = "mounting a small file system needs root";
    return;
  }
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = std::string("cannot mount a small file system: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

bool MakeDeviceNode(const std::string& path) {
  return ::geteuid() == 0 && ::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
}

std::string Describe(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return "link -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
  }
  if (S_ISREG(st.st_mode)) return "file " + std::to_string(st.st_size) + " bytes";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISDIR(st.st_mode)) return "dir";
  if (S_ISCHR(st.st_mode)) return "chr " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  return "other";
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(folder, error))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool AsOrdinaryUser(std::vector<std::string>& prefix, std::string& why) {
  prefix.clear();
  if (::geteuid() != 0) return true;
  for (const char* setpriv : {"/usr/bin/setpriv", "/bin/setpriv"}) {
    if (::access(setpriv, X_OK) == 0) {
      prefix = {setpriv, "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody), "--clear-groups",
                "--"};
      return true;
    }
  }
  why = "running as an ordinary user needs setpriv where the tests run as root";
  return false;
}

uid_t OrdinaryUid() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }
gid_t OrdinaryGid() { return ::geteuid() == 0 ? kNobody : ::getegid(); }
