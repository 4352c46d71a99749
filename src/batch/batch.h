// The batch runner: load or create a network, read a data file, run, report, save.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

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
  bool quiet = false;
  bool help = false;
};

// Exit statuses: 0 done, 1 a failure (its message on standard error), 2 a bad option.
inline constexpr int kBatchFailure = 1;
inline constexpr int kBatchUsage = 2;

// Fills options from the arguments; on a bad option writes why and the usage line to standard
// error and returns false.
bool ParseBatchOptions(int argc, char** argv, BatchOptions& options);

// Carries the options out against the network's globals; returns the exit status.
int RunBatch(const BatchOptions& options);

// The whole program.
int BatchMain(int argc, char** argv);
