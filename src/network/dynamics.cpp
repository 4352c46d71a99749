// Activity dynamics: the avalanche layer, the outstar grid and the end-of-step bookkeeping.
//
// Every formula is evaluated in single precision, left to right as written, and sums add each term
// to the running sum in ascending index order, so a network gives the same bits on every compiler.
// Every NaN stored takes the one pattern of exact::Canon.
#include "network/avalanche.h"
#include "network/exact.h"
#include "network/kernels.h"
#include "network/sums.h"
#include "network/state.h"
#include "network/wide_kernels.h"

using exact::Add;
using exact::Canon;
using exact::Mul;
using exact::Sub;

namespace {

// Plain float arithmetic is the arithmetic of the rules; the exact operations give the same bits
// and only take the long way round small values. So a layer is updated in plain float, which
// vectorises, when its values are all normal (or zero), or on a path chosen because subnormal values
// cost nothing extra there.
bool Plain(const float* values, int n) { return !exact::AnySmall(values, n); }

}  // namespace

void doAvalancheActivity() {
  if (PlainFloatPath() || (!exact::Tiny(Activity) && Plain(activity2, midSize) && Plain(prevActivity2, midSize))) {
    for (int i = 0; i < midSize; ++i) activity2[i] = Canon(activity2[i] - prevActivity2[i] * Activity);
  } else {
    for (int i = 0; i < midSize; ++i) activity2[i] = Canon(Sub(activity2[i], Mul(prevActivity2[i], Activity)));
  }
  if (runMode == 2) return;

  AvalancheSums(activity2, midSize, inSize, weights1, prevActivity1, avalWts, prevActivity2, Threshold);
}

namespace {

// The grid's decay and, while training, its drive to the external pattern.
void DecayAndDrive(bool training) {
  if (const WideKernels* wide = WideKernelsInUse()) {
    wide->gridActivity(activity3, outSize, Activity2, training ? extPattern : nullptr);
    return;
  }
  const bool plain = !exact::Tiny(Activity2) && Plain(activity3, outSize) && (!training || Plain(extPattern, outSize));
  if (plain) {
    for (int k = 0; k < outSize; ++k) activity3[k] = Canon(activity3[k] - activity3[k] * Activity2);
  } else {
    for (int k = 0; k < outSize; ++k) activity3[k] = Canon(Sub(activity3[k], Mul(activity3[k], Activity2)));
  }
  if (!training) return;
  if (plain) {
    for (int k = 0; k < outSize; ++k) activity3[k] = Canon(activity3[k] + (extPattern[k] - activity3[k]));
  } else {
    for (int k = 0; k < outSize; ++k) activity3[k] = Canon(Add(activity3[k], Sub(extPattern[k], activity3[k])));
  }
}

}  // namespace

void doGridActivity() {
  const bool training = runMode != 2 && trainOn;
  DecayAndDrive(training);
  if (runMode == 2 || training) return;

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
  for (int j = 0; j < inSize; ++j) prevActivity1[j] = activity1[j];
  if (PlainFloatPath()) {
    for (int j = 0; j < inSize; ++j) activity1[j] = Canon(activity1[j] - activity1[j] * Activity);
  } else {
    for (int j = 0; j < inSize; ++j) activity1[j] = Canon(Sub(activity1[j], Mul(activity1[j], Activity)));
  }
}
