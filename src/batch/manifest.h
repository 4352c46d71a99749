// The manifest of a batch run (run/manifest.h): the options, and those that give the same bytes again.
#pragma once
#include <string>

#include "batch/batch.h"
#include "run/manifest.h"

// The run's facts as they stand when it ends (the network's globals as the run left them).
// started and ended are the wall-clock times in seconds since the epoch. 0, or -1 with why set.
int WriteManifest(const BatchOptions& options, const BatchResult& result, double started, double ended,
                  std::string& why);
