// Competition and learning: the winner of a step, and the Hebbian rules of the input and outstar weights.
#include "network/avalanche.h"
#include "network/state.h"

uint8_t notOnWinList(int16_t u) {
  for (int16_t slot : winList) {
    if (slot == u) return 0;
  }
  return 1;
}

void findWinner(int16_t p) {
  float best = 0.0f;
  int16_t first = -1;
  for (int16_t i = 0; i < midSize; ++i) {
    if (notOnWinList(i)) {
      first = i;
      break;
    }
  }
  if (first >= 0) {
    winner = first;
    best = activity2[first];
    for (int16_t i = static_cast<int16_t>(first + 1); i < midSize; ++i) {
      if (activity2[i] > best && notOnWinList(i)) {
        winner = i;
        best = activity2[i];
      }
    }
  }
  winList[p] = winner;

  for (int i = 0; i < midSize; ++i) {
    if (runMode == 2) {
      activity2[i] = 0.0f;
    } else if (i == winner) {
      activity2[i] = 1.0f;
    } else {
      activity2[i] = activity2[i] - prevActivity2[i] * Activity;
      if (activity2[i] < 0.0f) activity2[i] = 0.0f;
    }
  }
}

namespace {

// One Hebbian rule over a weight matrix of `rows` by `cols` (element r * cols + c):
//   delta <- 0 - w * forgetting; if pre[c] > threshold: delta <- post[r] * gain * (pre[c] - threshold) + delta;
//   w <- w + delta.
// Done in passes so the element-wise parts vectorise; each weight still sees exactly that order.
void Hebbian(float* weights, int rows, int cols, const float* post, const float* pre, float threshold,
             float gain, float forgetting) {
  float delta[kWeights2Capacity];
  const int n = rows * cols;
  for (int e = 0; e < n; ++e) delta[e] = 0.0f - weights[e] * forgetting;
  for (int c = 0; c < cols; ++c) {
    if (!(pre[c] > threshold)) continue;
    const float above = pre[c] - threshold;
    for (int r = 0; r < rows; ++r) {
      float& d = delta[r * cols + c];
      d = post[r] * gain * above + d;
    }
  }
  for (int e = 0; e < n; ++e) weights[e] = weights[e] + delta[e];
}

}  // namespace

void doInputWeights() {
  Hebbian(weights1, midSize, inSize, activity2, prevActivity1, Threshold, Gain, Forgetting);
}

// The lateral weights keep the values InitializeNet or a network file gave them: the step visits
// every ordered pair of avalanche units and changes nothing.
void doAvalancheWeights() {}

void doGridWeights() {
  Hebbian(weights2, outSize, midSize, activity3, prevActivity2, Threshold2, Gain2, Forgetting2);
}
