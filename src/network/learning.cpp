// Competition and learning: the winner of a step, and the Hebbian rules of the input and outstar weights.
#include "network/avalanche.h"
#include "network/exact.h"
#include "network/hebbian.h"
#include "network/kernels.h"
#include "network/state.h"
#include "network/wide_kernels.h"

uint8_t notOnWinList(int16_t u) {
  for (int16_t slot : winList) {
    if (slot == u) return 0;
  }
  return 1;
}

void findWinner(int16_t p) {
  if (const WideKernels* wide = WideKernelsInUse(); wide && wide->winner) return wide->winner(p);
  // The units not on the win list, as bits (branch-free: the list is rarely the same twice).
  uint32_t won = 0;
  for (int16_t slot : winList) won |= static_cast<uint16_t>(slot) < kMaxMidUnits ? 1u << slot : 0u;
  const uint32_t free = ~won & ((1u << midSize) - 1u);
  if (free != 0) {
    int16_t best = static_cast<int16_t>(__builtin_ctz(free));  // the first unit not on the list
    for (int16_t i = static_cast<int16_t>(best + 1); i < midSize; ++i) {
      if (activity2[i] > activity2[best] && (free >> i & 1u)) best = i;
    }
    winner = best;
  }
  winList[p] = winner;

  if (runMode == 2) {
    for (int i = 0; i < midSize; ++i) activity2[i] = 0.0f;
    return;
  }
  // (The globals read once and the loops branch-free, so that they vectorise; a NaN is left as it
  // is by the clip and given its pattern at the end.)
  float* const a = activity2;
  const float rate = Activity;
  const int n = midSize;
  if (PlainFloatPath()) {
    for (int i = 0; i < n; ++i) {
      const float v = a[i] - prevActivity2[i] * rate;
      a[i] = v < 0.0f ? 0.0f : v;
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const float v = exact::Sub(a[i], exact::Mul(prevActivity2[i], rate));
      a[i] = v < 0.0f ? 0.0f : v;
    }
  }
  exact::CanonAll(a, n);
  if (winner < n) a[winner] = 1.0f;
}

void doInputWeights() {
  if (const WideKernels* wide = WideKernelsInUse()) return wide->inputWeights();
  Hebbian(weights1, midSize, inSize, activity2, prevActivity1, Threshold, Gain, Forgetting);
}

// The lateral weights keep the values InitializeNet or a network file gave them: the step visits
// every ordered pair of avalanche units and changes nothing.
void doAvalancheWeights() {}

void doGridWeights() {
  if (const WideKernels* wide = WideKernelsInUse()) return wide->gridWeights();
  Hebbian(weights2, outSize, midSize, activity3, prevActivity2, Threshold2, Gain2, Forgetting2);
}
