// The batch runner: load or create a network, read a data file, run, report, save.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network/recall.h"

struct BatchOptions {
  std::string data;
  std::string net;
  bool newNet = false;
  int16_t mid = 10;
  std::optional<uint16_t> seed;
  int32_t sequences = 1;
  int16_t mode = 1;  // 1 continuous, 2 decay, 3 pass
  bool noTrain = false;
  std::optional<float> noise;
  // Activity, Threshold, Forgetting, Gain, then the same four of the output grid.
  std::optional<float> parameters[8];
  std::string report;
  std::string save;
  std::string png;
  std::string trace;
  std::string manifest;
  std::string curve;
  int32_t curveEvery = 1;
  bool curveEveryGiven = false;
  bool stopOnRunaway = false;
  bool recall = false;
  bool quiet = false;
  bool skipRepeats = true;  // off with --no-skip-repeats
  bool help = false;
  // The arguments as given, for the manifest.
  std::vector<std::string> arguments;
};

// The usage line and the help text.
extern const char* const kBatchUsageText;
extern const char* const kBatchHelpText;

// Exit statuses: 0 done, 1 a failure (its message on standard error), 2 a bad option, 128 + the
// signal for a run that Ctrl-C (130) or a termination signal (143) stopped.
inline constexpr int kBatchFailure = 1;
inline constexpr int kBatchUsage = 2;

// Decimal digits with an optional point and an optional exponent ("0.25", ".5", "5e-1"): no sign,
// no spaces, no hexadecimal, no infinity or NaN.
bool PlainDecimal(const char* text);

// Fills options from the arguments; on a bad option writes why and the usage line to standard
// error and returns false.
bool ParseBatchOptions(int argc, char** argv, BatchOptions& options);

// What a run ended with, for its summary and its manifest.
struct BatchResult {
  int status = 0;
  uint16_t seed = 0;
  bool seeded = false;       // the generator was seeded (the run got that far)
  bool interrupted = false;  // Ctrl-C or a termination signal stopped the run
  int stopSignal = 0;        // the signal that stopped it
  int32_t stoppedIn = 0;     // the sequence in progress when it stopped, from 1
  bool recalled = false;
  RecallScore recall;              // with recalled
  int32_t overflowSequence = 0;    // 0: the weights stayed finite
  int32_t runawaySequence = 0;     // 0: the network did not run away
  bool stoppedOnRunaway = false;   // --stop-on-runaway ended the run
  int32_t repeatsSkippedFrom = 0;  // the sequence after which exact repeats were skipped; 0: none were
  int32_t repeatPeriod = 0;        // with repeatsSkippedFrom: the cycle's length in sequences
  std::string failure;             // the message of a failure
};

// Carries the options out against the network's globals; returns the exit status.
int RunBatch(const BatchOptions& options);
int RunBatch(const BatchOptions& options, BatchResult& result);
