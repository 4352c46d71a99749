// Fuzz target: the data-file reader, with no network defined and with one defined, then a run.
#include <cstdint>
#include <cstdio>

#include "files/fileio.h"
#include "network/avalanche.h"
#include "network/message.h"
#include "network/run.h"
#include "network/state.h"

namespace {
const bool ready = [] {
  SetMessageSink([](const char*, const char*, const char*, void*) {});
  return GetMemory() != 0;
}();

bool Read(const uint8_t* data, size_t size) {
  dataStream = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : std::fopen("/dev/null", "r");
  if (!dataStream) return false;
  const bool read = ReadDataFile() != 0;
  if (dataStream) __builtin_trap();  // closed in every case
  return read;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ready) __builtin_trap();

  // A defined network of 1 by 3 input units and a 2 by 2 grid: the file must match it.
  ResetNetworkGlobals();
  netDefined = 1;
  x_in = 1, y_in = 3, x_out = 2, y_out = 2;
  inSize = 3, midSize = 10, outSize = 4;
  if (Read(data, size) && (x_in != 1 || y_in != 3 || x_out != 2 || y_out != 2)) __builtin_trap();

  ResetNetworkGlobals();
  if (!Read(data, size)) {
    if (inputDefined || inSize != 0) __builtin_trap();  // a failed read changes nothing
    return 0;
  }
  if (inSize < 1 || inSize > kMaxInUnits || outSize < 1 || outSize > 64 || numPatterns < 1 ||
      numPatterns > kMaxPatterns)
    __builtin_trap();
  InitializeNet();
  noiseOn = static_cast<uint8_t>(size & 1);
  noiseLevel = 0.5f;
  reportStream = std::fopen("/dev/null", "w");
  reportFileOpen = reportStream != nullptr;
  RunHooks hooks;
  hooks.step = ReportStep;
  RunSequences(2, hooks);
  if (reportFileOpen) CloseReport();
  return 0;
}
