// Replacements made whole before they take their target's place, whole appended blocks, and the
// tests of a writer's target.
#include "files/safe_write.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

KeepFilesHook keepHook = nullptr;
bool namedTemporariesOnly = false;

// Every refusal leaves errno at the system's number for its reason (0 where it has none), so that
// whoever hears the message can still tell it.
int Refuse(const std::string& name, const char* reason, int error, std::string& why) {
  why = name + ": " + reason;
  errno = error;
  return -1;
}

int RefuseErrno(const std::string& name, int error, std::string& why) {
  return Refuse(name, std::strerror(error), error, why);
}

// The system's own number for a target of this kind: a folder has one, a pipe or a device none.
int KindError(mode_t mode) { return S_ISDIR(mode) ? EISDIR : 0; }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// A temporary name ends in three letters that number it and three that check them against the
// target's name, so that a file of the user's of the same shape (".trained.net.backup") is
// never taken for one. The first numbers are tried first, and only they are looked for again
// (a few direct looks, whatever the folder holds); numbers beyond them are drawn at random.
constexpr uint32_t kNumbers = 62 * 62 * 62;
constexpr uint32_t kLookedFor = 4;

// ".NAME.XXXXXX" beside path for the number n.
std::string TemporaryBeside(const std::string& path, uint32_t n) {
  const std::string base = BaseOf(path);
  char ending[7] = {};
  for (int i = 0; i < 3; ++i, n /= 62) ending[i] = kLetters[n % 62];
  uint64_t h = 14695981039346656037ULL;  // FNV-1a of the name and the number's letters
  for (const char c : base + "." + std::string(ending, 3)) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  for (int i = 3; i < 6; ++i, h /= 62) ending[i] = kLetters[h % 62];
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return folder + "." + base + "." + ending;
}

// The number to try at the given try: the first ones in order, then any at random.
uint32_t TemporaryNumber(int tries) {
  if (tries < static_cast<int>(kLookedFor)) return static_cast<uint32_t>(tries);
  static uint64_t state = 0;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  state ^= static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32);
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  return kLookedFor + static_cast<uint32_t>((state >> 33) % (kNumbers - kLookedFor));
}
constexpr int kTries = static_cast<int>(kLookedFor) + 100;

// A program killed while its replacement had a name (between giving the finished file its hidden
// name and putting it in the target's place, or all along where the system has no unnamed
// files) leaves that file behind. The next replacement of the same target removes such files:
// ours by their names, the user's own, with a single name, and no longer held by a live
// replacement (each holds a lock on its file for as long as it runs).
void RemoveLeftTemporaries(const std::string& target) {
  const int saved = errno;
  for (uint32_t n = 0; n < kLookedFor; ++n) {
    const std::string path = TemporaryBeside(target, n);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    // Removed by its name in the folder, only while that name is still the file looked at.
    struct stat held, named;
    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string name = BaseOf(path);
    if (dir >= 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        held.st_nlink == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      ::unlinkat(dir, name.c_str(), 0);
    if (dir >= 0) ::close(dir);
    ::close(fd);
  }
  errno = saved;
}

// A new named temporary file beside path, or -1 with errno.
int NamedTemporaryBeside(const std::string& path, std::string& name) {
  for (int tries = 0; tries < kTries; ++tries) {
    name = TemporaryBeside(path, TemporaryNumber(tries));
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The new file's permissions: the old one's, or read and write as the file mask allows.
mode_t NewMode(bool exists, const struct stat& st) {
  if (exists) return st.st_mode & 0777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A temporary file without a name in folder, where the system can give it one later.
int AnonymousIn(const std::string& folder) {
#ifdef O_TMPFILE
  if (namedTemporariesOnly) return -1;
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Kept for the named temporary: the folder refuses every new file.
  if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOENT || errno == ENOTDIR || errno == ENOSPC ||
      errno == EDQUOT)
    return -2;
  return -1;
#else
  (void)folder;
  return -1;
#endif
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The replacement is whole on disk already; a folder that cannot be synced changes nothing.
  if (::fsync(fd) != 0) {
  }
  ::close(fd);
}

// Gives the anonymous temporary file the target's name: at once for a new file, else through a
// hidden name that it holds only until the rename.
int LinkInPlace(Replacement& r, std::string& why) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", r.fd);
  if (::linkat(AT_FDCWD, self, AT_FDCWD, r.target.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != EEXIST) return RefuseErrno(r.name, errno, why);
  for (int tries = 0; tries < kTries; ++tries) {
    const std::string hidden = TemporaryBeside(r.target, TemporaryNumber(tries));
    if (::linkat(AT_FDCWD, self, AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return RefuseErrno(r.name, errno, why);
    }
    if (::rename(hidden.c_str(), r.target.c_str()) == 0) return 0;
    const int error = errno;
    ::unlink(hidden.c_str());
    return RefuseErrno(r.name, error, why);
  }
  return RefuseErrno(r.name, EEXIST, why);
}

}  // namespace

std::string TemporaryNameBeside(const std::string& path, uint32_t number) { return TemporaryBeside(path, number); }

std::string FollowLinks(const char* name) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char link[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link - 1);
    if (length <= 0) break;
    link[length] = '\0';
    const size_t slash = path.rfind('/');
    path = (link[0] == '/' || slash == std::string::npos) ? std::string(link) : path.substr(0, slash + 1) + link;
  }
  return path;
}

bool SameFile(const char* a, const char* b) {
  const auto resolved = [](const char* name) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(FollowLinks(name), error);
    if (error) return std::filesystem::path(name).lexically_normal();
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
  };
  if (resolved(a) == resolved(b)) return true;
  struct stat sa, sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// CheckReplaceable on the target of name; exists and st tell what is there.
int CheckTarget(const std::string& name, const std::string& target, bool& exists, struct stat& st, std::string& why) {
  exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return RefuseErrno(name, errno, why);
  if (exists && !S_ISREG(st.st_mode)) return Refuse(name, NotRegular(st.st_mode), KindError(st.st_mode), why);
  if (exists) {
    // The same test a plain open for writing makes (permissions, a read-only file system ...),
    // without changing a byte.
    const int probe = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return RefuseErrno(name, errno, why);
    ::close(probe);
  }
  return 0;
}

}  // namespace

int CheckReplaceable(const char* name, std::string& why) {
  bool exists = false;
  struct stat st;
  return CheckTarget(name, FollowLinks(name), exists, st, why);
}

int BeginReplacement(const char* name, Replacement& r, std::string& why) {
  AbandonReplacement(r);
  r.name = name;
  r.target = FollowLinks(name);
  bool exists = false;
  struct stat st;
  if (CheckTarget(r.name, r.target, exists, st, why) != 0) {
    r = Replacement{};
    return -1;
  }

  RemoveLeftTemporaries(r.target);
  const std::string folder = FolderOf(r.target);
  int fd = AnonymousIn(folder);
  if (fd == -1) {
    std::string named;
    fd = NamedTemporaryBeside(r.target, named);
    if (fd >= 0) r.temporary = named;
  } else if (fd == -2) {
    fd = -1;
  }
  if (fd < 0) {
    const int error = errno;
    r = Replacement{};
    if (error == ENOENT || error == ENOTDIR) return RefuseErrno(name, error, why);
    return Refuse(name, (std::string("no temporary file in folder: ") + std::strerror(error)).c_str(), error, why);
  }
  // Held until the replacement ends: a later replacement of the same target in another program
  // then knows this file for a live one. Where the system cannot lock, no replacement can take the
  // lock that removing a left file needs either, so the file is safe all the same.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  r.fd = fd;
  if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    // Kept where the system allows it (root, or a group of the user's); otherwise the new file is the user's.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    }
  }
  if (::fchmod(fd, NewMode(exists, st)) != 0) {
    const int error = errno;
    AbandonReplacement(r);
    return RefuseErrno(name, error, why);
  }
  return 0;
}

int WriteAllTo(Replacement& r, const void* data, size_t n, std::string& why) {
  if (r.fd < 0) return RefuseErrno(r.name, EBADF, why);
  const char* bytes = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t written = ::write(r.fd, bytes, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return RefuseErrno(r.name, written < 0 ? errno : ENOSPC, why);
    bytes += written;
    n -= static_cast<size_t>(written);
  }
  return 0;
}

int CommitReplacement(Replacement& r, std::string& why) {
  if (r.fd < 0) return RefuseErrno(r.name, EBADF, why);
  int status = 0;
  struct stat st;
  if (::fsync(r.fd) != 0) {
    status = RefuseErrno(r.name, errno, why);
  } else if (::stat(r.target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // Something else took the name meanwhile: it is not ours to replace.
    status = Refuse(r.name, NotRegular(st.st_mode), KindError(st.st_mode), why);
  } else if (r.temporary.empty()) {
    status = LinkInPlace(r, why);
  } else if (::rename(r.temporary.c_str(), r.target.c_str()) != 0) {
    status = RefuseErrno(r.name, errno, why);
  } else {
    r.temporary.clear();
  }
  if (status != 0) {
    const int error = errno;
    AbandonReplacement(r);
    errno = error;
    return -1;
  }
  // The data is on the disk already (fsync), so closing cannot lose any of it.
  ::close(r.fd);
  r.fd = -1;
  r.temporary.clear();
  SyncFolder(FolderOf(r.target));
  const std::string name = r.name;
  r = Replacement{};
  std::string reason;
  if (KeepFiles(reason) != 0) return Refuse(name, reason.c_str(), 0, why);
  return 0;
}

void AbandonReplacement(Replacement& r) {
  const int saved = errno;
  if (r.fd >= 0) ::close(r.fd);
  if (!r.temporary.empty()) ::unlink(r.temporary.c_str());
  r = Replacement{};
  errno = saved;
}

int AppendWhole(int fd, const void* data, size_t n, const char* name, std::string& why) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < n) {
    const ssize_t written = ::write(fd, bytes + done, n - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    const int error = written < 0 ? errno : ENOSPC;
    why = std::string(name) + ": " + std::strerror(error);
    // What of the block went in is at the end of the file (it is appended to): cut it off again.
    struct stat st;
    if (done > 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ::ftruncate(fd, st.st_size - static_cast<off_t>(done)) != 0)
      why += std::string("; its last block is cut short (") + std::strerror(errno) + ")";
    errno = error;
    return -1;
  }
  return 0;
}

void SetKeepFilesHook(KeepFilesHook hook) { keepHook = hook; }

void UseNamedTemporaries(bool only) { namedTemporariesOnly = only; }

int KeepFiles(std::string& why) { return keepHook ? keepHook(why) : 0; }

const char* NotRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "not a regular file (a folder)";
  if (S_ISCHR(mode)) return "not a regular file (a character device)";
  if (S_ISBLK(mode)) return "not a regular file (a block device)";
  if (S_ISFIFO(mode)) return "not a regular file (a named pipe)";
  if (S_ISSOCK(mode)) return "not a regular file (a socket)";
  return "not a regular file";
}
