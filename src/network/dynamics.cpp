// Activity dynamics: the avalanche layer, the outstar grid and the end-of-step bookkeeping.
//
// Every formula is evaluated in single precision, left to right as written, and sums add each term
// to the running sum in ascending index order, so a network gives the same bits on every compiler.
#include "network/avalanche.h"
#include "network/state.h"

void doAvalancheActivity() {
  for (int i = 0; i < midSize; ++i) activity2[i] = activity2[i] - prevActivity2[i] * Activity;
  if (runMode == 2) return;

  // The lateral signal of a unit depends only on its previous activity: form it once.
  float signal[kMaxMidUnits];
  bool sends[kMaxMidUnits];
  for (int m = 0; m < midSize; ++m) {
    sends[m] = prevActivity2[m] > Threshold;
    signal[m] = prevActivity2[m] - Threshold;
  }
  for (int i = 0; i < midSize; ++i) {
    float s = 0.0f;
    const float* in = weights1 + i * inSize;
    for (int j = 0; j < inSize; ++j) s = in[j] * prevActivity1[j] + s;
    const float* lateral = avalWts + i * midSize;
    for (int m = 0; m < midSize; ++m) {
      if (m != i && sends[m]) s = signal[m] * lateral[m] + s;
    }
    activity2[i] = activity2[i] + s;
  }
}

void doGridActivity() {
  for (int k = 0; k < outSize; ++k) activity3[k] = activity3[k] - activity3[k] * Activity2;
  if (runMode == 2) return;

  if (trainOn) {
    for (int k = 0; k < outSize; ++k) {
      const float d = extPattern[k] - activity3[k];
      activity3[k] = activity3[k] + d;
    }
    return;
  }
  // Recall: only the units above the output threshold send to the grid.
  int16_t senders[kMaxMidUnits];
  float signal[kMaxMidUnits];
  int count = 0;
  for (int m = 0; m < midSize; ++m) {
    if (prevActivity2[m] > Threshold2) {
      senders[count] = static_cast<int16_t>(m);
      signal[count] = prevActivity2[m] - Threshold2;
      ++count;
    }
  }
  for (int k = 0; k < outSize; ++k) {
    float d = 0.0f;
    const float* w = weights2 + k * midSize;
    for (int c = 0; c < count; ++c) d = signal[c] * w[senders[c]] + d;
    activity3[k] = activity3[k] + d;
  }
}

void movePreviousActivity() {
  for (int i = 0; i < midSize; ++i) prevActivity2[i] = activity2[i];
  for (int j = 0; j < inSize; ++j) {
    prevActivity1[j] = activity1[j];
    activity1[j] = activity1[j] - activity1[j] * Activity;
  }
}
