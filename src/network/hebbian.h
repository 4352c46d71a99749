// The Hebbian rule shared by the input and the outstar weights, with a vector version for speed.
#pragma once

// Over a weight matrix of `rows` by `cols` (element r * cols + c), for every weight w:
//   delta <- 0 - w * forgetting;
//   if pre[c] > threshold: delta <- post[r] * gain * (pre[c] - threshold) + delta;
//   w <- w + delta.
void Hebbian(float* weights, int rows, int cols, const float* post, const float* pre, float threshold,
             float gain, float forgetting);

// The same, one weight at a time (what Hebbian gives, bit for bit, on every machine).
void HebbianScalar(float* weights, int rows, int cols, const float* post, const float* pre, float threshold,
                   float gain, float forgetting);
// The same, eight weights at a time; false (and nothing done) when the processor cannot.
bool HebbianVector(float* weights, int rows, int cols, const float* post, const float* pre, float threshold,
                   float gain, float forgetting);
