// Competition and learning: the winner of a step, and the Hebbian rules of the input and outstar weights.
#include "network/avalanche.h"
#include "network/exact.h"
#include "network/hebbian.h"
#include "network/kernels.h"
#include "network/state.h"

uint8_t notOnWinList(int16_t u) {
  for (int16_t slot : winList) {
    if (slot == u) return 0;
  }
  return 1;
}

void findWinner(int16_t p) {
  // The units on the win list, as bits.
  uint32_t won = 0;
  for (int16_t slot : winList) {
    if (slot >= 0 && slot < kMaxMidUnits) won |= 1u << slot;
  }
  const auto free = [won](int i) { return (won >> i & 1u) == 0; };
  float best = 0.0f;
  int16_t first = -1;
  for (int16_t i = 0; i < midSize; ++i) {
    if (free(i)) {
      first = i;
      break;
    }
  }
  if (first >= 0) {
    winner = first;
    best = activity2[first];
    for (int16_t i = static_cast<int16_t>(first + 1); i < midSize; ++i) {
      if (activity2[i] > best && free(i)) {
        winner = i;
        best = activity2[i];
      }
    }
  }
  winList[p] = winner;

  if (runMode == 2) {
    for (int i = 0; i < midSize; ++i) activity2[i] = 0.0f;
    return;
  }
  if (PlainFloatPath()) {
    // (Branch-free, so that it vectorises.)
    for (int i = 0; i < midSize; ++i) {
      const float a = exact::Canon(activity2[i] - prevActivity2[i] * Activity);
      activity2[i] = a < 0.0f ? 0.0f : a;
    }
  } else {
    for (int i = 0; i < midSize; ++i) {
      const float a = exact::Canon(exact::Sub(activity2[i], exact::Mul(prevActivity2[i], Activity)));
      activity2[i] = a < 0.0f ? 0.0f : a;
    }
  }
  if (winner < midSize) activity2[winner] = 1.0f;
}

void doInputWeights() {
  Hebbian(weights1, midSize, inSize, activity2, prevActivity1, Threshold, Gain, Forgetting);
}

// The lateral weights keep the values InitializeNet or a network file gave them: the step visits
// every ordered pair of avalanche units and changes nothing.
void doAvalancheWeights() {}

void doGridWeights() {
  Hebbian(weights2, outSize, midSize, activity3, prevActivity2, Threshold2, Gain2, Forgetting2);
}
