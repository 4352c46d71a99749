// The largest network (10 input units, 10 avalanche units, a 10 by 10 grid, 10 patterns), newly
// initialised with a fixed seed, for the benchmarks.
#pragma once

#include "network/avalanche.h"
#include "network/random.h"
#include "network/state.h"

inline void LargestNetwork() {
  static const bool allocated = GetMemory() != 0;
  (void)allocated;
  ResetNetworkGlobals();
  x_in = 1, y_in = 10, x_mid = 1, y_mid = 10, x_out = 10, y_out = 10;
  inSize = 10, midSize = 10, outSize = 100;
  numPatterns = 10;
  SeedRandom(1);
  for (int j = 0; j < 10; ++j) inpats[j] = j % 2 ? 1.0f : 0.5f;
  for (int k = 0; k < 1000; ++k) outpats[k] = static_cast<float>(NextRandom() % 2);
  InitializeNet();
  netDefined = inputDefined = 1;
}
