// Initialisation of a network, the stimulus at the start of a sequence and the noisy external pattern.
#include <cstring>

#include "network/avalanche.h"
#include "network/random.h"
#include "network/state.h"

namespace {
constexpr float kInitialWeightScale = 0.25f;
}

void InitializeNet() {
  WeightsWritten();
  // The generator is drawn once per weight in this order, so a seed gives the same network.
  const int grid = x_out * y_out * x_mid * y_mid;
  for (int i = 0; i < grid; ++i) weights2[i] = RandomValue(kInitialWeightScale);
  const int input = x_in * y_in * x_mid * y_mid;
  for (int i = 0; i < input; ++i) weights1[i] = RandomValue(kInitialWeightScale);
  const int lateral = (x_mid * y_mid) * (x_mid * y_mid);
  for (int i = 0; i < lateral; ++i) avalWts[i] = RandomValue(kInitialWeightScale);

  for (int k = 0; k < outSize; ++k) activity3[k] = 0.0f;
  for (int i = 0; i < midSize; ++i) activity2[i] = 0.0f;
  for (int j = 0; j < inSize; ++j) activity1[j] = 0.0f;
  for (int16_t& slot : winList) slot = -1;
  // The caller redraws the views and the status panel (nothing here knows a screen).
  numCycles = 0;
  clockTime = 0;
}

void applyStim() {
  for (int j = 0; j < inSize; ++j) activity1[j] = runMode == 2 ? 0.0f : inpats[j];
}

void doNoise(int16_t p) {
  const float* pattern = outpats + p * outSize;
  const int cells = x_out * y_out;
  if (!noiseOn) {
    std::memcpy(extPattern, pattern, sizeof(float) * static_cast<size_t>(cells));
    return;
  }
  for (int k = 0; k < cells; ++k) {
    float e = pattern[k] + RandomValue(noiseLevel);
    if (e < 0.0f) e = 0.0f;
    if (e > 1.0f) e = 1.0f;
    extPattern[k] = e;
  }
}
