// A run with its outputs: the report, the trace, the watch, and the order of their writes.
#include "run/outputs.h"

#include "files/fileio.h"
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
