// The manifest of a run: what was run, with what, and what came of it, as one JSON object, written
// with the same keys for the batch runner's runs and the Python module's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "network/recall.h"

// An input's facts: its path (none for an input made in memory) and its size and SHA-256, given, or
// else those of the file at path when the manifest is written (null where it cannot be read).
struct ManifestInput {
  std::optional<std::string> path;
  bool known = false;  // size and sha256 given
  size_t size = 0;
  std::string sha256;
};

// The run's facts; the network's sizes, parameters, modes and counters are the globals' when the
// manifest is written (as the run left them).
struct RunManifest {
  std::string program;
  std::vector<std::string> commandLine;
  std::optional<std::vector<std::string>> rerun;  // null: the batch runner cannot repeat the run
  std::optional<std::string> rerunNote;           // why not, written as "rerun_note" when given
  bool seeded = false;                            // the generator was seeded (the run got that far)
  uint16_t seed = 0;
  bool seedGiven = false;
  int32_t sequences = 1;  // as asked (a pass runs one)
  ManifestInput data;
  std::optional<ManifestInput> net;  // null: a new network
  std::optional<int16_t> newMid;     // the avalanche units of a new network made for the run
  bool recalled = false;
  RecallScore recall;  // with recalled
  int32_t overflowSequence = 0, runawaySequence = 0;
  std::vector<std::pair<std::string, std::string>> outputs;  // each output's option and path
  double started = 0, ended = 0;                             // wall-clock seconds since the epoch
  const char* outcome = "completed";
  std::string failure;  // the message of a failure
  int exitStatus = 0;
  // Exact repeats skipped from this sequence (from 1) on, of this period; 0: none were.
  int32_t repeatsSkippedFrom = 0, repeatPeriod = 0;
};

// Writes the manifest to path, replaced whole. 0, or -1 with why set ("cannot write the manifest
// NAME: reason"); nothing that goes wrong here throws.
int WriteRunManifest(const RunManifest& manifest, const std::string& path, std::string& why);

// The message of a manifest that could not be made: "cannot make the manifest PATH: reason".
std::string ManifestFailure(const std::string& path, const char* reason);
// The outcome as the manifest names it.
const char* OutcomeName(bool interrupted, bool failed, bool stoppedOnRunaway);

// The SHA-256 of a regular file, in lowercase hexadecimal, and its size; false where it cannot be read.
bool Sha256OfFile(const std::string& path, std::string& hex, size_t* size = nullptr);
// The SHA-256 of bytes, in lowercase hexadecimal; false where the library fails.
bool Sha256Of(const std::string& bytes, std::string& hex);
