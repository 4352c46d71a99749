// A run with its outputs: the report, the trace, the watch, and the order of their writes.
#include "run/outputs.h"

#include <cstring>

#include "files/fileio.h"
#include "files/safe_write.h"
#include "files/tracefile.h"
#include "network/avalanche.h"

int OpenRunOutputs(bool report, const char* trace) {
  if (report && OpenFile(4) != 0) return kReportRefused;
  if (trace && OpenTrace(trace) != 0) return kTraceRefused;
  return 0;
}

void WriteReportBlock(RunOutputs& o, int16_t p) {
  if (reportFileOpen && AddReportLine(p) != 0) {
    o.failed = true;
    stopFlag = 1;
  }
}

void TakeStep(RunOutputs& o, int16_t p) { TakeTraceStep(o.sequence, p, o.step); }

void WriteTraceLine(RunOutputs& o) {
  if (TraceOpen() && AddTraceLine(o.step) != 0) {
    o.failed = true;
    stopFlag = 1;
  }
}

void StepOutputs(int16_t p, void* context) {
  RunOutputs& o = *static_cast<RunOutputs*>(context);
  WriteReportBlock(o, p);
  if (TraceOpen()) {
    TakeStep(o, p);
    WriteTraceLine(o);
  }
}

int WatchSequence(RunOutputs& o, int32_t done, int32_t total) {
  const int found = WatchRun(o.watch, done);
  if ((found & kRunawayFound) && o.stopOnRunaway && done < total && !stopFlag) {
    o.stoppedOnRunaway = true;
    stopFlag = 1;
  }
  o.sequence = done + 1;
  return found;
}

int16_t CloseRunReport() { return reportFileOpen ? CloseReport() : 0; }

int16_t SaveRunNetwork() { return OpenFile(3) != 0 || WriteNetFile() != 0 ? -1 : 0; }

int16_t CloseRunTrace() { return TraceOpen() ? CloseTrace() : 0; }

void AbandonRunOutputs() {
  if (TraceOpen()) AbandonTrace();
  if (reportFileOpen) CloseReport();
}

bool TwoNameOneFile(const NamedRunFile* files, int count, const NamedRunFile*& first, const NamedRunFile*& second) {
  for (int i = 0; i < count; ++i) {
    const NamedRunFile& a = files[i];
    for (int j = i + 1; j < count; ++j) {
      const NamedRunFile& b = files[j];
      if (!(a.output || b.output) || a.name->empty() || b.name->empty()) continue;
      if ((a.mayShare && !std::strcmp(a.mayShare, b.label)) || (b.mayShare && !std::strcmp(b.mayShare, a.label)))
        continue;
      if (!SameFile(a.name->c_str(), b.name->c_str())) continue;
      first = &a;
      second = &b;
      return true;
    }
  }
  return false;
}
