// A session's trace made the plain way, for tests to hold the page's against: every step's values
// copied from the network's globals as the step is told to a panel, a header wherever the sizes
// change.
#pragma once
#include <cstdint>
#include <string>

#include "files/trace_text.h"
#include "network/experiment.h"
#include "network/state.h"

struct CopiedTrace {
  std::string text;
  int16_t inputs = -1, units = -1, cells = -1;
  int32_t sequence = 0;  // of the last step; 0 at a run's start
  int16_t pattern = 0;

  void RunStarted() { sequence = 0; }
  // At the moment of a step's report block, with its sequence in the run (from 1).
  void Step(int32_t stepSequence) {
    pattern = stepSequence == sequence ? static_cast<int16_t>(pattern + 1) : int16_t{0};
    sequence = stepSequence;
    if (inSize != inputs || midSize != units || outSize != cells) {
      text += TraceHeader();
      inputs = inSize, units = midSize, cells = outSize;
    }
    static TraceStep step;
    static char line[kTraceRowCapacity];
    TakeTraceStep(sequence, pattern, step);
    text.append(line, FormatTraceRow(step, line));
  }
};
