// The trace file: its lines gathered in a buffer and written in large blocks to a temporary file,
// which takes the name only when the whole trace is written.
#include "files/tracefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "network/message.h"

namespace {

constexpr size_t kBlock = 1 << 20;

struct Trace {
  int fd = -1;
  std::string name, temporary;
  std::vector<char> buffer;
  size_t used = 0;
};
Trace trace;

int16_t Fail(const char* what, const char* reason) {
  const std::string why = std::string(what) + trace.name + ": " + reason;
  AbandonTrace();
  ShowMessage(why.c_str());
  return -1;
}

bool WriteAll(const char* data, size_t n, int& error) {
  while (n > 0) {
    const ssize_t done = ::write(trace.fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      error = done < 0 ? errno : ENOSPC;
      return false;
    }
    data += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

bool Flush(int& error) {
  const bool ok = WriteAll(trace.buffer.data(), trace.used, error);
  trace.used = 0;
  return ok;
}

}  // namespace

int16_t OpenTrace(const char* name) {
  AbandonTrace();
  trace.name = name;
  // Only a regular file (or none) is replaced: a device, a pipe or a folder keeps its own.
  struct stat st;
  if (::stat(name, &st) == 0 && !S_ISREG(st.st_mode))
    return Fail("Cannot write trace file ", S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  const std::string path = name;
  const size_t slash = path.rfind('/');
  trace.temporary = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." +
                    (slash == std::string::npos ? path : path.substr(slash + 1)) + ".XXXXXX";
  trace.fd = ::mkostemp(trace.temporary.data(), O_CLOEXEC);
  if (trace.fd < 0) {
    const int error = errno;
    trace.temporary.clear();
    return Fail("Cannot open trace file ", std::strerror(error));
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(trace.fd, 0666 & ~mask);
  trace.buffer.resize(kBlock + kTraceRowCapacity);
  const std::string header = TraceHeader();
  std::memcpy(trace.buffer.data(), header.data(), header.size());
  trace.used = header.size();
  return 0;
}

int16_t AddTraceLine(const TraceStep& step) {
  if (trace.fd < 0) return -1;
  trace.used += FormatTraceRow(step, trace.buffer.data() + trace.used);
  int error = 0;
  if (trace.used >= kBlock && !Flush(error)) return Fail("Cannot write trace file ", std::strerror(error));
  return 0;
}

int16_t CloseTrace() {
  if (trace.fd < 0) return -1;
  int error = 0;
  if (!Flush(error)) return Fail("Cannot write trace file ", std::strerror(error));
  if (::close(trace.fd) != 0) {
    error = errno;
    trace.fd = -1;
    return Fail("Cannot write trace file ", std::strerror(error));
  }
  trace.fd = -1;
  if (std::rename(trace.temporary.c_str(), trace.name.c_str()) != 0)
    return Fail("Cannot write trace file ", std::strerror(errno));
  trace.temporary.clear();
  trace.buffer = std::vector<char>();
  return 0;
}

void AbandonTrace() {
  if (trace.fd >= 0) ::close(trace.fd);
  trace.fd = -1;
  if (!trace.temporary.empty()) ::unlink(trace.temporary.c_str());
  trace.temporary.clear();
  trace.used = 0;
}

bool TraceOpen() { return trace.fd >= 0; }
