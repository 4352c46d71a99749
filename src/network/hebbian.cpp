// The Hebbian rule of the input and outstar weights: the portable form, the guarded AVX2 form, and
// the dispatch to the path in use.
//
// All give the single-precision result of the rule, bit for bit. The guarded form does plain float
// arithmetic on weights whose operands and results are all normal (or zero, infinite, NaN) and
// hands the few others (long-forgotten weights end up subnormal, where each float operation costs
// about a hundred cycles on many processors) to the exact operations one at a time.
#include "network/hebbian.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "network/exact.h"
#include "network/kernels.h"
#include "network/state.h"
#include "network/wide_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define AVALANCHE_VECTOR_HEBBIAN 1
#endif

namespace {

struct Columns {
  float above[kMaxMidUnits + 6] = {};  // pre[c] - threshold where the column learns, else 0
  int32_t learns[kMaxMidUnits + 6] = {};  // -1 where the column learns, else 0
  bool tiny = false;  // a learning column's signal is nonzero and below 2^-30
};

Columns ColumnsOf(int cols, const float* pre, float threshold) {
  Columns k;
  for (int c = 0; c < cols; ++c) {
    if (!(pre[c] > threshold)) continue;
    k.above[c] = exact::Sub(pre[c], threshold);
    k.learns[c] = -1;
    k.tiny |= exact::Tiny(k.above[c]);
  }
  return k;
}

inline float Element(float w, bool learns, float h, float above, float forgetting) {
  const float delta = exact::Sub(0.0f, exact::Mul(w, forgetting));
  if (!learns) return exact::Add(w, delta);
  return exact::Add(w, exact::Add(exact::Mul(h, above), delta));
}

void ScalarRow(float* w, int cols, const Columns& k, float h, float forgetting) {
  for (int c = 0; c < cols; ++c) w[c] = exact::Canon(Element(w[c], k.learns[c] != 0, h, k.above[c], forgetting));
}

void HebbianScalar(float* weights, int rows, int cols, const float* post, const float* pre, float threshold,
                   float gain, float forgetting) {
  const Columns k = ColumnsOf(cols, pre, threshold);
  for (int r = 0; r < rows; ++r) ScalarRow(weights + r * cols, cols, k, exact::Mul(post[r], gain), forgetting);
}

}  // namespace

#if AVALANCHE_VECTOR_HEBBIAN

namespace {

// The magnitude (as float bits) below which a weight may meet a subnormal in the rule: w * f, and
// w + (0 - w * f) = w * (1 - f) roughly, must stay normal, so |w| * min(f, |1 - f|) at least 2^-125
// (a factor of two of margin); f itself is zero or at least 2^-30.
inline uint32_t SmallBelow(float f) {
  const double d = f;
  double scale = 1.0;
  if (d != 0.0 && d != 1.0) {
    const double least = d < std::fabs(1.0 - d) ? d : std::fabs(1.0 - d);
    if (least < 1.0) scale = 1.0 / least;
  }
  const float limit = static_cast<float>(std::ldexp(2.0, -125) * scale * 1.0001);
  uint32_t bits;
  std::memcpy(&bits, &limit, sizeof bits);
  return bits;
}

// Four lanes of the rule in double, each operation rounded to float: the float result, bit for bit,
// whatever the values (no subnormal slows it down).
__attribute__((target("avx2"))) inline __m256d RoundToFloat(__m256d d) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(d)); }

__attribute__((target("avx2"))) inline __m128 ExactLanes(__m128 w, __m128 factor, __m128 above, __m128i learns,
                                                         __m256d rate) {
  const __m256d old = _mm256_cvtps_pd(w);
  const __m256d delta = _mm256_sub_pd(_mm256_setzero_pd(), RoundToFloat(_mm256_mul_pd(old, rate)));
  const __m256d term = RoundToFloat(_mm256_mul_pd(_mm256_cvtps_pd(factor), _mm256_cvtps_pd(above)));
  const __m256d learned = _mm256_add_pd(old, RoundToFloat(_mm256_add_pd(term, delta)));
  const __m256d forgot = _mm256_add_pd(old, delta);
  const __m256d mask = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(learns));
  return _mm256_cvtpd_ps(_mm256_blendv_pd(forgot, learned, mask));
}

// The lanes with their NaNs given the one pattern.
__attribute__((target("avx2"))) inline __m256 CanonLanes(__m256 v) {
  return _mm256_blendv_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(exact::kNaNBits))),
                          _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
}

// The weights are taken eight at a time straight through the matrix, rows running into each other.
// Eight lanes go in plain float when every weight is zero or at least `SmallBelow` in magnitude:
// with the rows' factors, the columns' signals and the forgetting rate zero or at least 2^-30
// (checked first), every operand and result of the rule is then normal or zero. Otherwise they go
// in double.
// False, with nothing done, when a row's factor is tiny.
__attribute__((target("avx2"))) bool VectorMatrix(float* weights, int rows, int cols, const float* post,
                                                  const Columns& k, float gain, float forgetting) {
  const int n = rows * cols;
  // Each element's row factor: a row's eight writes run into the next row, which writes over them.
  alignas(32) float factor[kWeights2Capacity + 8];
  const __m256 learn = _mm256_set1_ps(gain);
  const __m256i magnitudeBits = _mm256_set1_epi32(0x7FFFFFFF);
  const __m256i tinyBelow = _mm256_set1_epi32((127 - 30) << 23);
  for (int r0 = 0; r0 < rows; r0 += 8) {
    const int group = rows - r0 < 8 ? rows - r0 : 8;
    alignas(32) float h[8] = {};
    if (group == 8 && !exact::AnySmall(post + r0, 8)) {
      // Normal or zero factors times a gain of at least 2^-30: plain float is exact and fast.
      _mm256_store_ps(h, _mm256_mul_ps(_mm256_loadu_ps(post + r0), learn));
    } else {
      for (int l = 0; l < group; ++l) h[l] = exact::Mul(post[r0 + l], gain);
    }
    const __m256i magnitude = _mm256_and_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(h)), magnitudeBits);
    const __m256i tiny = _mm256_andnot_si256(_mm256_cmpeq_epi32(magnitude, _mm256_setzero_si256()),
                                             _mm256_cmpgt_epi32(tinyBelow, magnitude));
    if (!_mm256_testz_si256(tiny, tiny)) return false;
    for (int l = 0; l < group; ++l) {
      const __m256 splat = _mm256_broadcast_ss(h + l);
      float* at = factor + (r0 + l) * cols;
      _mm256_storeu_ps(at, splat);
      if (cols > 8) _mm256_storeu_ps(at + cols - 8, splat);
    }
  }
  // The columns repeat every `period` vectors.
  int period = 1;
  while ((8 * period) % cols != 0) ++period;
  alignas(32) float above[kMaxMidUnits][8];
  alignas(32) int32_t learns[kMaxMidUnits][8];
  for (int p = 0, c = 0; p < period; ++p) {
    for (int l = 0; l < 8; ++l, c = c + 1 == cols ? 0 : c + 1) {
      above[p][l] = k.above[c];
      learns[p][l] = k.learns[c];
    }
  }

  const __m256 rate = _mm256_set1_ps(forgetting);
  const __m256d wideRate = _mm256_set1_pd(forgetting);
  const __m256i smallBelow = _mm256_set1_epi32(static_cast<int>(SmallBelow(forgetting)));
  int e = 0;
  for (int p = 0; e + 8 <= n; e += 8, p = p + 1 == period ? 0 : p + 1) {
    float* w = weights + e;
    const __m256 old = _mm256_loadu_ps(w);
    const __m256 h = _mm256_load_ps(factor + e);
    const __m256 a = _mm256_load_ps(above[p]);
    const __m256i learning = _mm256_load_si256(reinterpret_cast<const __m256i*>(learns[p]));
    const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(old), magnitudeBits);
    const __m256i small = _mm256_andnot_si256(_mm256_cmpeq_epi32(magnitude, _mm256_setzero_si256()),
                                              _mm256_cmpgt_epi32(smallBelow, magnitude));
    if (_mm256_testz_si256(small, small)) {
      const __m256 delta = _mm256_sub_ps(_mm256_setzero_ps(), _mm256_mul_ps(old, rate));
      const __m256 learned = _mm256_add_ps(old, _mm256_add_ps(_mm256_mul_ps(h, a), delta));
      const __m256 forgot = _mm256_add_ps(old, delta);
      _mm256_storeu_ps(w, CanonLanes(_mm256_blendv_ps(forgot, learned, _mm256_castsi256_ps(learning))));
    } else {
      const __m128 low = ExactLanes(_mm256_castps256_ps128(old), _mm256_castps256_ps128(h), _mm256_castps256_ps128(a),
                                    _mm256_castsi256_si128(learning), wideRate);
      const __m128 high = ExactLanes(_mm256_extractf128_ps(old, 1), _mm256_extractf128_ps(h, 1),
                                     _mm256_extractf128_ps(a, 1), _mm256_extracti128_si256(learning, 1), wideRate);
      _mm256_storeu_ps(w, CanonLanes(_mm256_set_m128(high, low)));
    }
  }
  for (; e < n; ++e) {
    const int c = e % cols;
    weights[e] = exact::Canon(Element(weights[e], k.learns[c] != 0, factor[e], k.above[c], forgetting));
  }
  return true;
}

bool HebbianGuarded(float* weights, int rows, int cols, const float* post, const float* pre, float threshold,
                    float gain, float forgetting) {
  const Columns k = ColumnsOf(cols, pre, threshold);
  return !k.tiny && !exact::Tiny(forgetting) && !exact::Tiny(gain) &&
         VectorMatrix(weights, rows, cols, post, k, gain, forgetting);
}

}  // namespace

#endif

void Hebbian(float* weights, int rows, int cols, const float* post, const float* pre, float threshold,
             float gain, float forgetting) {
  if (const WideKernels* wide = WideKernelsInUse()) {
    wide->hebbian(weights, rows, cols, post, pre, threshold, gain, forgetting);
    return;
  }
#if AVALANCHE_VECTOR_HEBBIAN
  if (ActiveKernelPath() == KernelPath::kAvx2Guarded &&
      HebbianGuarded(weights, rows, cols, post, pre, threshold, gain, forgetting))
    return;
#endif
  HebbianScalar(weights, rows, cols, post, pre, threshold, gain, forgetting);
}
