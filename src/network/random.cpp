// The random generator: 32-bit state, state * 1103515245 + 12345, yields bits 16 to 30.
#include "network/random.h"

namespace {
uint32_t randomState = 1;
}

void SeedRandom(uint32_t seed) { randomState = seed; }

uint32_t RandomState() { return randomState; }

int16_t NextRandom() {
  randomState = randomState * 1103515245u + 12345u;
  return static_cast<int16_t>((randomState / 65536u) % 32768u);
}

float RandomValue(float scale) {
  const double r = NextRandom();
  return static_cast<float>((r / 16383.0 - 1.0) * static_cast<double>(scale));
}
