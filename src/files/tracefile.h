// The trace of a run: a CSV file of every step's values, replaced as a whole once the run is over.
#pragma once
#include <cstdint>

#include "network/experiment.h"

// Opens a temporary file beside name for the trace and writes the header of the network's present
// sizes. 0, or -1 after its message (name, and the system's reason) went to the message sink.
int16_t OpenTrace(const char* name);
// Adds the step's line. 0, or -1 after its message: the trace can no longer be written (it is then
// abandoned: nothing half-written is kept).
int16_t AddTraceLine(const TraceStep& step);
// Writes what is left and puts the trace in place of any earlier file of that name. 0, or -1 after
// its message, with nothing left behind.
int16_t CloseTrace();
// Drops the trace being written, leaving any earlier file of that name as it was.
void AbandonTrace();
bool TraceOpen();
