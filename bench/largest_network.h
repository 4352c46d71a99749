// The networks of the benchmarks, newly initialised with a fixed seed: the largest one (10 input
// units, 10 avalanche units, a 10 by 10 grid, 10 patterns), and others of the same kind.
#pragma once

#include "network/avalanche.h"
#include "network/random.h"
#include "network/state.h"

inline void BenchNetwork(int16_t gridSide) {
  static const bool allocated = GetMemory() != 0;
  (void)allocated;
  ResetNetworkGlobals();
  x_in = 1, y_in = 10, x_mid = 1, y_mid = 10, x_out = gridSide, y_out = gridSide;
  inSize = 10, midSize = 10, outSize = static_cast<int16_t>(gridSide * gridSide);
  numPatterns = 10;
  SeedRandom(1);
  for (int j = 0; j < 10; ++j) inpats[j] = j % 2 ? 1.0f : 0.5f;
  for (int k = 0; k < 10 * outSize; ++k) outpats[k] = static_cast<float>(NextRandom() % 2);
  InitializeNet();
  netDefined = inputDefined = 1;
}

inline void LargestNetwork() { BenchNetwork(10); }
