// The grid's recall input, one cell at a time and eight cells at a time.
//
// Both give the single-precision result bit for bit. Trained networks hold many subnormal outstar
// weights, where float arithmetic costs about a hundred cycles an operation; the vector version
// forms every operation in double and rounds it to float, which is the same result at full speed.
#include "network/recall.h"

#include "network/exact.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define AVALANCHE_VECTOR_RECALL 1
#endif

namespace {

void ScalarCells(float* activity, int from, int cells, int mid, const float* weights, const int16_t* senders,
                 const float* signal, int count) {
  for (int k = from; k < cells; ++k) {
    float d = 0.0f;
    const float* w = weights + k * mid;
    for (int c = 0; c < count; ++c) d = exact::Add(exact::Mul(signal[c], w[senders[c]]), d);
    activity[k] = exact::Add(activity[k], d);
  }
}

#if AVALANCHE_VECTOR_RECALL

__attribute__((target("avx2"))) inline __m256d RoundToFloat(__m256d d) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(d)); }

// Eight cells at a time; returns the number of cells done.
__attribute__((target("avx2"))) int VectorCells(float* activity, int cells, int mid, const float* weights,
                                                const int16_t* senders, const float* signal, int count) {
  int k = 0;
  for (; k + 8 <= cells; k += 8) {
    __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
    for (int c = 0; c < count; ++c) {
      // Separate loads: a gather instruction is slower than eight loads on many processors.
      const float* at = weights + k * mid + senders[c];
      const __m256 w = _mm256_setr_ps(at[0], at[mid], at[2 * mid], at[3 * mid], at[4 * mid], at[5 * mid], at[6 * mid],
                                      at[7 * mid]);
      const __m256d s = _mm256_set1_pd(signal[c]);
      low = RoundToFloat(_mm256_add_pd(RoundToFloat(_mm256_mul_pd(s, _mm256_cvtps_pd(_mm256_castps256_ps128(w)))), low));
      high = RoundToFloat(_mm256_add_pd(RoundToFloat(_mm256_mul_pd(s, _mm256_cvtps_pd(_mm256_extractf128_ps(w, 1)))), high));
    }
    const __m256 a = _mm256_loadu_ps(activity + k);
    const __m128 lowSum = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(a)), low));
    const __m128 highSum = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)), high));
    _mm256_storeu_ps(activity + k, _mm256_set_m128(highSum, lowSum));
  }
  return k;
}

#endif

}  // namespace

void GridRecall(float* activity, int cells, int mid, const float* weights, const int16_t* senders, const float* signal,
                int count) {
  int done = 0;
#if AVALANCHE_VECTOR_RECALL
  if (exact::HasVectorUnit()) done = VectorCells(activity, cells, mid, weights, senders, signal, count);
#endif
  ScalarCells(activity, done, cells, mid, weights, senders, signal, count);
}
