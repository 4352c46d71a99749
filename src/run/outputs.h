// A run with its outputs: the report's blocks and the trace's lines as it goes, what it watches
// after each sequence, and the order in which its outputs are closed, saved and put in place.
#pragma once
#include <cstdint>
#include <string>

#include "files/runaway_text.h"
#include "network/experiment.h"

// What a run's hooks keep between steps, for every caller of the run loop that writes outputs
// (the batch runner, the Python module): its own record holds one.
struct RunOutputs {
  int32_t sequence = 1;  // the sequence in progress, from 1
  bool failed = false;   // an output could not be written: the run stops at that step
  RunWatch watch;        // overflow and runaway
  bool stopOnRunaway = false;
  bool stoppedOnRunaway = false;
  TraceStep step;  // the step as the trace takes it
};

// Which output could not be opened.
inline constexpr int kReportRefused = -1;
inline constexpr int kTraceRefused = -2;

// Opens the run's outputs before it, in this order: the report named in reportFile (appended) when
// report, then the trace file trace when it is not null. 0, or kReportRefused / kTraceRefused after
// the message; the report may then be open (AbandonRunOutputs closes it).
int OpenRunOutputs(bool report, const char* trace);

// The report's block of step p. A block that cannot be written has said why and closed the report:
// the run stops at that step (stopFlag), and nothing is saved.
void WriteReportBlock(RunOutputs& outputs, int16_t p);
// The step as the trace takes it, into outputs.step.
void TakeStep(RunOutputs& outputs, int16_t p);
// The trace's line of outputs.step when a trace is open; a line that cannot be written stops the
// run at that step as a report block does.
void WriteTraceLine(RunOutputs& outputs);
// The step hook of a run whose context is its RunOutputs: the report's block, then the trace's line.
void StepOutputs(int16_t p, void* context);

// After sequence done of total: what the watch found for the first time (kOverflowFound,
// kRunawayFound); with stopOnRunaway a runaway ends the run there, unless it ends anyway. The
// sequence in progress moves on.
int WatchSequence(RunOutputs& outputs, int32_t done, int32_t total);

// After the steps, in this order: the report closed (0, or -1 after its message), then whatever
// the caller writes of the network as it ended (a save: SaveRunNetwork), and the trace put in
// place last (CloseRunTrace), so that a run that fails leaves an earlier trace of that name as it
// was.
int16_t CloseRunReport();
// The network saved to netFile's name (the program's name for it). 0, or -1 after its message.
int16_t SaveRunNetwork();
int16_t CloseRunTrace();
// Whatever ended the run early: the trace abandoned and the report closed (each when open).
void AbandonRunOutputs();

// A file a run names, for the check that no output names the file of another output or of an
// input (one would replace or grow into the other): its option or keyword, its name (empty: none),
// and, for an input, the one output that may name its file too (or null).
struct NamedRunFile {
  const char* label;
  const std::string* name;
  bool output;
  const char* mayShare = nullptr;
};

// The first two of files (in their order) that name one file, through links; false when there are
// none, first and second then left as they were.
bool TwoNameOneFile(const NamedRunFile* files, int count, const NamedRunFile*& first, const NamedRunFile*& second);
