// Activity dynamics: the avalanche layer, the outstar grid and the end-of-step bookkeeping.
//
// Every formula is evaluated in single precision, left to right as written, and sums add each term
// to the running sum in ascending index order, so a network gives the same bits on every compiler.
#include "network/avalanche.h"
#include "network/exact.h"
#include "network/recall.h"
#include "network/state.h"

using exact::Add;
using exact::Mul;
using exact::Sub;

namespace {

// Plain float arithmetic is the arithmetic of the rules; the exact operations give the same bits
// and only take the long way round small values. So a layer whose values are all normal (or zero)
// is updated in plain float, which vectorises.
bool Plain(const float* values, int n) { return !exact::AnySmall(values, n); }

// A float product or sum formed in double and rounded once is the float result, and costs nothing
// extra for subnormal operands (trained input weights end up there). The double operands come
// through memory the compiler cannot see into, so it cannot turn the operations back into float.
inline double Round(double v) { return static_cast<float>(v); }

template <typename T>
inline void Hide(T& array) {
  asm("" : "+m"(array));
}

}  // namespace

void doAvalancheActivity() {
  for (int i = 0; i < midSize; ++i) activity2[i] = Sub(activity2[i], Mul(prevActivity2[i], Activity));
  if (runMode == 2) return;

  // Every unit's sum, all units at once: the input terms in ascending j, then the lateral terms in
  // ascending m, as each unit's own sum takes them.
  double input[kMaxInUnits], signal[kMaxMidUnits], sum[kMaxMidUnits];
  bool sends[kMaxMidUnits];
  for (int j = 0; j < inSize; ++j) input[j] = prevActivity1[j];
  for (int m = 0; m < midSize; ++m) {
    sends[m] = prevActivity2[m] > Threshold;
    signal[m] = Sub(prevActivity2[m], Threshold);
    sum[m] = 0.0;
  }
  Hide(input);
  Hide(signal);
  Hide(sum);
  for (int j = 0; j < inSize; ++j) {
    for (int i = 0; i < midSize; ++i) {
      const double term = Round(static_cast<double>(weights1[i * inSize + j]) * input[j]);
      sum[i] = Round(term + sum[i]);
    }
  }
  for (int m = 0; m < midSize; ++m) {
    if (!sends[m]) continue;
    for (int i = 0; i < midSize; ++i) {
      if (i == m) continue;
      const double term = Round(signal[m] * static_cast<double>(avalWts[i * midSize + m]));
      sum[i] = Round(term + sum[i]);
    }
  }
  for (int i = 0; i < midSize; ++i) activity2[i] = static_cast<float>(static_cast<double>(activity2[i]) + sum[i]);
}

void doGridActivity() {
  const bool training = runMode != 2 && trainOn;
  const bool plain = !exact::Tiny(Activity2) && Plain(activity3, outSize) && (!training || Plain(extPattern, outSize));
  if (plain) {
    for (int k = 0; k < outSize; ++k) activity3[k] = activity3[k] - activity3[k] * Activity2;
  } else {
    for (int k = 0; k < outSize; ++k) activity3[k] = Sub(activity3[k], Mul(activity3[k], Activity2));
  }
  if (runMode == 2) return;

  if (training) {
    if (plain) {
      for (int k = 0; k < outSize; ++k) activity3[k] = activity3[k] + (extPattern[k] - activity3[k]);
    } else {
      for (int k = 0; k < outSize; ++k) activity3[k] = Add(activity3[k], Sub(extPattern[k], activity3[k]));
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
      signal[count] = Sub(prevActivity2[m], Threshold2);
      ++count;
    }
  }
  GridRecall(activity3, outSize, midSize, weights2, senders, signal, count);
}

void movePreviousActivity() {
  for (int i = 0; i < midSize; ++i) prevActivity2[i] = activity2[i];
  for (int j = 0; j < inSize; ++j) {
    prevActivity1[j] = activity1[j];
    activity1[j] = Sub(activity1[j], Mul(activity1[j], Activity));
  }
}
