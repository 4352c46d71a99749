// The manifest of a batch run: what was run, with what, and what came of it, as one JSON object.
#pragma once
#include <string>

#include "batch/batch.h"

// The run's facts as they stand when it ends (the network's globals as the run left them).
// started and ended are the wall-clock times in seconds since the epoch. 0, or -1 with why set.
int WriteManifest(const BatchOptions& options, const BatchResult& result, double started, double ended,
                  std::string& why);
