// A run of the network with no screen at all: linked against the network and file layers alone, it
// does what `avalanche-batch --new` does and prints the same summary.
//   core_only DATA MID SEED SEQUENCES SAVE
#include <cstdio>
#include <cstdlib>

#include "files/fileio.h"
#include "network/avalanche.h"
#include "network/message.h"
#include "network/random.h"
#include "network/run.h"
#include "network/state.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: core_only DATA MID SEED SEQUENCES SAVE\n");
    return 2;
  }
  SetMessageSink(nullptr);
  if (!GetMemory()) return 1;
  SeedRandom(static_cast<uint32_t>(std::atoi(argv[3])));
  std::snprintf(dataFile, sizeof dataFile, "%s", argv[1]);
  if (OpenFile(2) != 0 || !ReadDataFile()) return 1;
  x_mid = 1;
  y_mid = static_cast<int16_t>(std::atoi(argv[2]));
  inSize = static_cast<int16_t>(x_in * y_in);
  midSize = static_cast<int16_t>(x_mid * y_mid);
  outSize = static_cast<int16_t>(x_out * y_out);
  InitializeNet();
  netDefined = 1;
  RunHooks hooks;
  hooks.step = ReportStep;
  RunSequences(std::atoi(argv[4]), hooks);
  std::snprintf(netFile, sizeof netFile, "%s", argv[5]);
  if (OpenFile(3) != 0 || WriteNetFile() != 0) return 1;
  std::printf("Network Size: (%d,%d) (%d,%d) (%d,%d)\n", x_in, y_in, x_mid, y_mid, x_out, y_out);
  std::printf("clock time: %ld\n", static_cast<long>(clockTime));
  std::printf("training cycles: %ld\n", static_cast<long>(numCycles));
  std::printf("winner: %d\n", winner);
  FreeMemory();
  return 0;
}
