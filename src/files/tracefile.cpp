// The trace file: its lines gathered in a buffer and written in large blocks to a temporary file,
// which takes the name only when the whole trace is written.
#include "files/tracefile.h"

#include <cstring>
#include <string>
#include <vector>

#include "files/safe_write.h"
#include "files/trace_text.h"
#include "network/message.h"

namespace {

constexpr size_t kBlock = 1 << 20;

struct Trace {
  Replacement file;
  std::vector<char> buffer;
  size_t used = 0;
};
Trace trace;

int16_t Fail(const char* what, const std::string& why) {
  AbandonTrace();
  ShowMessage2(what, why.c_str());
  return -1;
}

bool Flush(std::string& why) {
  const bool ok = WriteAllTo(trace.file, trace.buffer.data(), trace.used, why) == 0;
  trace.used = 0;
  return ok;
}

}  // namespace

int16_t OpenTrace(const char* name) {
  AbandonTrace();
  // Only a regular file (or none) the user may write is replaced: a device, a pipe or a folder
  // keeps its own.
  std::string why;
  if (BeginReplacement(name, trace.file, why) != 0) return Fail("Cannot open trace file ", why);
  trace.buffer.resize(kBlock + kTraceRowCapacity);
  const std::string header = TraceHeader();
  std::memcpy(trace.buffer.data(), header.data(), header.size());
  trace.used = header.size();
  return 0;
}

int16_t AddTraceLine(const TraceStep& step) {
  if (trace.file.fd < 0) return -1;
  trace.used += FormatTraceRow(step, trace.buffer.data() + trace.used);
  std::string why;
  if (trace.used >= kBlock && !Flush(why)) return Fail("Cannot write trace file ", why);
  return 0;
}

int16_t CloseTrace() {
  if (trace.file.fd < 0) return -1;
  std::string why;
  if (!Flush(why)) return Fail("Cannot write trace file ", why);
  if (CommitReplacement(trace.file, why) != 0) return Fail("Cannot write trace file ", why);
  trace.buffer = std::vector<char>();
  return 0;
}

void AbandonTrace() {
  AbandonReplacement(trace.file);
  trace.used = 0;
}

bool TraceOpen() { return trace.file.fd >= 0; }
