// Takes a fixed number of steps of the largest network, for counting instructions per step with
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=MeasuredStep* step_instructions [train|recall] [steps] [warm-up sequences]
// (the total divided by the steps; the warm-up is counted only when collection starts at once).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "network/avalanche.h"
#include "network/random.h"
#include "network/run.h"
#include "network/state.h"

namespace {
bool started = false;
}  // namespace

// The steps that count; a function of its own so that callgrind can collect just them.
[[gnu::noinline]] void MeasuredStep(int16_t p, const RunHooks& hooks) {
  if (started) RunStep(p, hooks);
}

int main(int argc, char** argv) {
  const bool training = argc < 2 || std::strcmp(argv[1], "recall") != 0;
  const int steps = argc > 2 ? std::atoi(argv[2]) : 990;
  const int warmUp = argc > 3 ? std::atoi(argv[3]) : 0;
  if (!GetMemory()) return 1;
  x_in = 1, y_in = 10, x_mid = 1, y_mid = 10, x_out = 10, y_out = 10;
  inSize = 10, midSize = 10, outSize = 100;
  numPatterns = 10;
  SeedRandom(1);
  for (int j = 0; j < 10; ++j) inpats[j] = j % 2 ? 1.0f : 0.5f;
  for (int k = 0; k < 1000; ++k) outpats[k] = static_cast<float>(NextRandom() % 2);
  InitializeNet();
  const RunHooks hooks;
  // The warm-up calls RunStep too: count only from here on.
  RunSequences(warmUp, hooks);
  started = true;
  trainOn = training ? 1 : 0;
  for (int s = 0; s < steps; ++s) {
    if (s % numPatterns == 0) StartSequence();
    MeasuredStep(static_cast<int16_t>(s % numPatterns), hooks);
  }
  std::printf("%d %s steps after %d sequences; winner %d\n", steps, training ? "training" : "recall", warmUp, winner);
  FreeMemory();
  return 0;
}
