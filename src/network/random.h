// The random generator of the network: the classic linear congruential one, the same on every compiler.
#pragma once
#include <cstdint>

void SeedRandom(uint32_t seed);
// The generator's whole state: SeedRandom(RandomState()) later goes on exactly from here.
uint32_t RandomState();
// The next integer, 0..32767.
int16_t NextRandom();
// (r / 16383.0 - 1) * scale for the next r, in double and rounded once to single precision.
float RandomValue(float scale);
