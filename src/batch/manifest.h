// The manifest of a batch run: what was run, with what, and what came of it, as one JSON object.
#pragma once
#include <cstddef>
#include <string>

#include "batch/batch.h"

// The run's facts as they stand when it ends (the network's globals as the run left them).
// started and ended are the wall-clock times in seconds since the epoch. 0, or -1 with why set.
int WriteManifest(const BatchOptions& options, const BatchResult& result, double started, double ended,
                  std::string& why);

// The SHA-256 of a regular file, in lowercase hexadecimal, and its size; false where it cannot be read.
bool Sha256OfFile(const std::string& path, std::string& hex, size_t* size = nullptr);
