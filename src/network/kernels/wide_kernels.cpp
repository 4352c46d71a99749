// The plain wide kernels compiled for AVX2, for AVX-512 and for WebAssembly's 128-bit vectors: the
// vector primitives of each width around the one body in wide_kernels.inc.
#include "kernels/wide_kernels.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernels/capacity.h"
#include "kernels/exact.h"
#include "kernels/guarded512.h"

namespace {

// The units on the win list (slots holding 0 to 9), as bits: each slot's bit made by a shift, the
// slots that hold no unit shifted out of the first ten bits or beyond the word.
__attribute__((target("avx2"))) inline uint32_t ListBitsX86(const int16_t* list) {
  int32_t last;
  std::memcpy(&last, list + 8, sizeof last);
  const __m256i first = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(list)));
  const __m256i rest = _mm256_cvtepu16_epi32(_mm_insert_epi32(_mm_set1_epi32(-1), last, 0));
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i bits = _mm256_or_si256(_mm256_sllv_epi32(one, first), _mm256_sllv_epi32(one, rest));
  __m128i r = _mm_or_si128(_mm256_castsi256_si128(bits), _mm256_extracti128_si256(bits, 1));
  r = _mm_or_si128(r, _mm_shuffle_epi32(r, 0x4E));
  r = _mm_or_si128(r, _mm_shuffle_epi32(r, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(r)) & ((1u << kWinListSlots) - 1u);
}

namespace avx2 {

#define KERNEL __attribute__((target("avx2")))
#define KERNEL_LAMBDA __attribute__((target("avx2")))

constexpr int kLanes = 8;
using V = __m256;
using Index = __m256i;
using Mask = __m256;  // all ones in the lanes chosen

KERNEL inline Index FirstLanes(int n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
KERNEL inline V Zero() { return _mm256_setzero_ps(); }
KERNEL inline V Splat(float v) { return _mm256_set1_ps(v); }
KERNEL inline V Load(const float* p) { return _mm256_loadu_ps(p); }
KERNEL inline void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
// The first n lanes (all when n >= kLanes); the others are 0 and nothing is read or written there.
KERNEL inline V LoadFirst(const float* p, int n) {
  return n >= kLanes ? Load(p) : _mm256_maskload_ps(p, FirstLanes(n));
}
KERNEL inline void StoreFirst(float* p, V v, int n) {
  if (n >= kLanes) {
    Store(p, v);
  } else {
    _mm256_maskstore_ps(p, FirstLanes(n), v);
  }
}
KERNEL inline V Add(V a, V b) { return _mm256_add_ps(a, b); }
KERNEL inline V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
KERNEL inline V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
// a * b (recall's products): the plain product here, as on eight lanes the double lanes of the
// AVX-512 form cost more than they save.
KERNEL inline V MulViaDouble(V a, V b) { return Mul(a, b); }
KERNEL inline Index Iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
KERNEL inline Index Times(Index a, int b) { return _mm256_mullo_epi32(a, _mm256_set1_epi32(b)); }
KERNEL inline Index LoadIndex(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
// Lane l of the result is lane index[l] of table.
KERNEL inline V Permute(V table, Index index) { return _mm256_permutevar8x32_ps(table, index); }
KERNEL inline Mask Greater(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
// v in the lanes chosen, +0 in the others.
KERNEL inline V Where(Mask m, V v) { return _mm256_and_ps(m, v); }
// a in the lanes chosen, b in the others.
KERNEL inline V Select(Mask m, V a, V b) { return _mm256_blendv_ps(b, a, m); }
KERNEL inline bool AllZero(V v) { return _mm256_testz_si256(_mm256_castps_si256(v), _mm256_castps_si256(v)) != 0; }
KERNEL inline V GatherFirst(const float* base, Index index, int n) {
  if (n >= kLanes) return _mm256_i32gather_ps(base, index, 4);
  return _mm256_mask_i32gather_ps(Zero(), base, index, _mm256_castsi256_ps(FirstLanes(n)), 4);
}
// Where LoadColumns reads eight values of a row for columns first.. first + count - 1 (count at
// most 8): from first, or as far back as keeps the eight inside a row of `stride` (when it can).
KERNEL inline int SpanStart(int stride, int first, int count) {
  if (count > 8) return first;
  return stride >= 8 && first + 8 > stride ? stride - 8 : first;
}

// Whether LoadColumns can take columns first.. first + count - 1 of the next `rows` rows (at most
// kLanes are taken) of a matrix whose rows are `stride` apart: its loads of eight values from each
// row must stay inside the matrix.
KERNEL inline bool ColumnsFit(int rows, int stride, int first, int count) {
  const int end = count > 8 ? first + count : SpanStart(stride, first, count) + 8;
  return rows >= kLanes && (kLanes - 1) * stride + end <= rows * stride;
}

// A 4 by 4 transpose within each half.
KERNEL inline void Transpose4(const V* r, V* c) {
  const V t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const V t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  c[0] = _mm256_shuffle_ps(t0, t2, 0x44);
  c[1] = _mm256_shuffle_ps(t0, t2, 0xEE);
  c[2] = _mm256_shuffle_ps(t1, t3, 0x44);
  c[3] = _mm256_shuffle_ps(t1, t3, 0xEE);
}

// Columns 0..7 of eight rows, each loaded from its own address: rows l and l + 4 share a vector,
// one in each half, so that two 4 by 4 transposes within the halves finish the job.
KERNEL inline void Transpose(const float* base, int stride, V* column) {
  V low[4], high[4];
  for (int i = 0; i < 4; ++i) {
    const float* a = base + i * stride;
    const float* b = a + 4 * stride;
    low[i] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a)), _mm_loadu_ps(b), 1);
    high[i] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a + 4)), _mm_loadu_ps(b + 4), 1);
  }
  Transpose4(low, column);
  Transpose4(high, column + 4);
}

// Columns first.. first + count - 1 (count at most 10) of the next eight rows, where ColumnsFit
// says so: lane l of column[j] is element j of row l (column holding at least first + 8 vectors).
// One transpose where they span at most eight.
KERNEL inline void LoadColumns(const float* base, int stride, int first, int count, int, V* column) {
  const int start = SpanStart(stride, first, count);
  Transpose(base + start, stride, column + start);
  if (count > 8) {
    V high[8];
    Transpose(base + first + count - 8, stride, high);
    for (int j = 8; j < count; ++j) column[first + j] = high[j - count + 8];
  }
}

// v with its NaN lanes given the one pattern.
KERNEL inline V Canon(V v) {
  return _mm256_blendv_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(exact::kNaNBits))),
                          _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
}

// The step's arrays of units (ten floats) as two vectors, read and written in two pieces, the first
// eight and the last two, so that a later read of the same pieces takes the values straight from
// the writes (a read that spans several writes, or follows a masked one, waits for them to reach
// the cache).
constexpr int kUnitVectors = 2;
KERNEL inline void LoadUnits(const float* p, V* v) {
  v[0] = _mm256_loadu_ps(p);
  v[1] = _mm256_zextps128_ps256(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p + 8))));
}
KERNEL inline void StoreUnits(float* p, const V* v) {
  _mm256_storeu_ps(p, v[0]);
  _mm_store_sd(reinterpret_cast<double*>(p + 8), _mm_castps_pd(_mm256_castps256_ps128(v[1])));
}
// The lanes whose bits are set.
KERNEL inline Mask MaskOf(uint32_t bits) {
  const __m256i lane = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  const __m256i set = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(bits)), lane);
  return _mm256_castsi256_ps(_mm256_cmpeq_epi32(set, lane));
}
KERNEL inline uint32_t Bits(Mask m) { return static_cast<uint32_t>(_mm256_movemask_ps(m)); }
KERNEL inline Mask Equal(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
KERNEL inline V Max(V a, V b) { return _mm256_max_ps(a, b); }
KERNEL inline float MaxAll(V v) {
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
  return _mm_cvtss_f32(m);
}
KERNEL inline uint32_t ListBits(const int16_t* list) { return ListBitsX86(list); }
// acc with the bits where a and b differ set.
KERNEL inline V Differ(V acc, V a, V b) { return _mm256_or_ps(acc, _mm256_xor_ps(a, b)); }
KERNEL inline Index AddIndex(Index a, int b) { return _mm256_add_epi32(a, _mm256_set1_epi32(b)); }
KERNEL inline Index IndexSplat(int b) { return _mm256_set1_epi32(b); }
// The lanes whose index is at least b.
KERNEL inline Mask IndexAtLeast(Index a, int b) {
  return _mm256_castsi256_ps(_mm256_cmpgt_epi32(a, _mm256_set1_epi32(b - 1)));
}
// Lane l is value index[l] mod 16 of a's and b's sixteen; the lanes whose index divided by 16 is w.
// (Two permutes and a blend: the grid's recall takes its weights from the layout by sender.)
constexpr bool kPairPermute = false;
KERNEL inline V PermutePair(V a, Index index, V b) {
  return _mm256_blendv_ps(_mm256_permutevar8x32_ps(a, index), _mm256_permutevar8x32_ps(b, index),
                          _mm256_castsi256_ps(_mm256_slli_epi32(index, 28)));
}
KERNEL inline Mask IndexWindow(Index index, int w) {
  return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_srli_epi32(index, 4), _mm256_set1_epi32(w)));
}
// The NaN lanes (of either vector); masks joined; whether any lane is chosen.
KERNEL inline bool AnyLane(Mask m) { return _mm256_movemask_ps(m) != 0; }
// The lanes whose magnitude m (the float's bits without the sign) is 1 <= m <= most, given as
// MagnitudeLimit(most): m + 0x7FFFFFFF wraps to INT_MIN + m - 1 from m = 1 on (m = 0 gives INT_MAX),
// so one signed comparison with INT_MIN + most finds them.
KERNEL inline Index MagnitudeLimit(uint32_t most) { return _mm256_set1_epi32(static_cast<int>(0x80000000u + most)); }
KERNEL inline Mask Vanishing(V w, Index limit) {
  const __m256i m = _mm256_and_si256(_mm256_castps_si256(w), _mm256_set1_epi32(0x7FFFFFFF));
  return _mm256_castsi256_ps(_mm256_cmpgt_epi32(limit, _mm256_add_epi32(m, _mm256_set1_epi32(0x7FFFFFFF))));
}
// a * b, with +0 in the lanes skipped (b finite, its sign clear): the skipped lanes multiply +0.
KERNEL inline V MulUnless(Mask skip, V a, V b) { return _mm256_mul_ps(_mm256_andnot_ps(skip, a), b); }
KERNEL inline Index ForgettingLimit(uint32_t most) { return MagnitudeLimit(most); }
KERNEL inline V ForgettingProduct(V w, V f, Index most) { return MulUnless(Vanishing(w, most), w, f); }
// The larger, lane by lane, of most and v's magnitude (its bits without the sign, as a
// nonnegative integer: a NaN's above an infinity's, which is above every finite one's).
KERNEL inline Index LargerMagnitude(Index most, V v) {
  return _mm256_max_epi32(most, _mm256_and_si256(_mm256_castps_si256(v), _mm256_set1_epi32(0x7FFFFFFF)));
}

#include "kernels/wide_kernels.inc"

#undef KERNEL
#undef KERNEL_LAMBDA

}  // namespace avx2

namespace avx512 {

#define KERNEL __attribute__((target("avx512f")))
#define KERNEL_LAMBDA __attribute__((target("avx512f")))

constexpr int kLanes = 16;
using V = __m512;
using Index = __m512i;
using Mask = __mmask16;

using guarded512::FirstLanes;
KERNEL inline V Zero() { return _mm512_setzero_ps(); }
KERNEL inline V Splat(float v) { return _mm512_set1_ps(v); }
KERNEL inline V Load(const float* p) { return _mm512_loadu_ps(p); }
KERNEL inline void Store(float* p, V v) { _mm512_storeu_ps(p, v); }
// (Whole vectors unmasked: a masked write makes every later read of it wait until it reaches the cache.)
KERNEL inline V LoadFirst(const float* p, int n) {
  return n >= kLanes ? Load(p) : _mm512_maskz_loadu_ps(FirstLanes(n), p);
}
KERNEL inline void StoreFirst(float* p, V v, int n) {
  if (n >= kLanes) {
    Store(p, v);
  } else {
    _mm512_mask_storeu_ps(p, FirstLanes(n), v);
  }
}
KERNEL inline V Add(V a, V b) { return _mm512_add_ps(a, b); }
KERNEL inline V Sub(V a, V b) { return _mm512_sub_ps(a, b); }
KERNEL inline V Mul(V a, V b) { return _mm512_mul_ps(a, b); }
// a * b through double lanes: the same bits (the double product is exact, so converting it back
// rounds once, as the float product does), without the float multiplier's slow mode, which a
// subnormal operand or result puts it in and which lengthens the multiplications after it
// (BM_MultiplyAfterSubnormal).
KERNEL inline V MulViaDouble(V a, V b) {
  using namespace guarded512;
  return Join(Narrow(_mm512_mul_pd(Widen(LowHalf(a)), Widen(LowHalf(b)))),
              Narrow(_mm512_mul_pd(Widen(HighHalf(a)), Widen(HighHalf(b)))));
}
KERNEL inline Index Iota() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
KERNEL inline Index Times(Index a, int b) { return _mm512_mullo_epi32(a, _mm512_set1_epi32(b)); }
KERNEL inline Index LoadIndex(const int32_t* p) { return _mm512_loadu_si512(p); }
// (The masked form: the plain one makes GCC warn of its undefined source.)
KERNEL inline V Permute(V table, Index index) { return _mm512_mask_permutexvar_ps(table, 0xFFFF, index, table); }
KERNEL inline Mask Greater(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
KERNEL inline V Where(Mask m, V v) { return _mm512_maskz_mov_ps(m, v); }
KERNEL inline V Select(Mask m, V a, V b) { return _mm512_mask_blend_ps(m, b, a); }
KERNEL inline bool AllZero(V v) { return _mm512_test_epi32_mask(_mm512_castps_si512(v), _mm512_castps_si512(v)) == 0; }
KERNEL inline V GatherFirst(const float* base, Index index, int n) {
  return _mm512_mask_i32gather_ps(Zero(), FirstLanes(n), index, base, 4);
}
// Gathers take any rows, the lanes beyond them reading 0.
KERNEL inline bool ColumnsFit(int, int, int, int) { return true; }
KERNEL inline void LoadColumns(const float* base, int stride, int first, int count, int rows, V* column) {
  const Index at = Times(Iota(), stride);
  for (int j = first; j < first + count; ++j) column[j] = GatherFirst(base + j, at, rows);
}
KERNEL inline V Canon(V v) {
  return _mm512_mask_mov_ps(v, _mm512_cmp_ps_mask(v, v, _CMP_UNORD_Q),
                            _mm512_castsi512_ps(_mm512_set1_epi32(static_cast<int>(exact::kNaNBits))));
}

// The step's arrays of units (ten floats) as one vector, read and written in two pieces, the first
// eight and the last two, so that a later read of the same pieces takes the values straight from
// the writes (a read that spans several writes, or follows a masked one, waits for them to reach
// the cache).
constexpr int kUnitVectors = 1;
// (The first eight lanes are the low half of the register as it is, loaded and stored without a
// move, written as shuffles that GCC's casts would otherwise make with an undefined source; the last
// two go through the third quarter, the masked form as for Permute.)
KERNEL inline void LoadUnits(const float* p, V* v) {
  const __m128 last = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p + 8)));
  const V first = __builtin_shufflevector(_mm256_loadu_ps(p), _mm256_setzero_ps(), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                          12, 13, 14, 15);
  v[0] = _mm512_mask_insertf32x4(first, 0xFFFF, first, last, 2);
}
KERNEL inline void StoreUnits(float* p, const V* v) {
  _mm256_storeu_ps(p, __builtin_shufflevector(v[0], v[0], 0, 1, 2, 3, 4, 5, 6, 7));
  const __m128 last = _mm512_mask_extractf32x4_ps(_mm_setzero_ps(), 0xF, v[0], 2);
  _mm_store_sd(reinterpret_cast<double*>(p + 8), _mm_castps_pd(last));
}
KERNEL inline Mask MaskOf(uint32_t bits) { return static_cast<Mask>(bits); }
KERNEL inline uint32_t Bits(Mask m) { return m; }
KERNEL inline Mask Equal(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ); }
// (Masked forms, as for Permute.)
KERNEL inline V Max(V a, V b) { return _mm512_mask_max_ps(a, 0xFFFF, a, b); }
KERNEL inline float MaxAll(V v) {
  v = Max(v, _mm512_mask_shuffle_f32x4(v, 0xFFFF, v, v, 0x4E));
  v = Max(v, _mm512_mask_shuffle_f32x4(v, 0xFFFF, v, v, 0xB1));
  v = Max(v, _mm512_mask_permute_ps(v, 0xFFFF, v, 0x4E));
  v = Max(v, _mm512_mask_permute_ps(v, 0xFFFF, v, 0xB1));
  return _mm512_cvtss_f32(v);
}
KERNEL inline uint32_t ListBits(const int16_t* list) { return ListBitsX86(list); }
KERNEL inline V Differ(V acc, V a, V b) {
  return _mm512_castsi512_ps(
      _mm512_or_si512(_mm512_castps_si512(acc), _mm512_xor_si512(_mm512_castps_si512(a), _mm512_castps_si512(b))));
}
KERNEL inline Index AddIndex(Index a, int b) { return _mm512_add_epi32(a, _mm512_set1_epi32(b)); }
KERNEL inline Index IndexSplat(int b) { return _mm512_set1_epi32(b); }
KERNEL inline Mask IndexAtLeast(Index a, int b) { return _mm512_cmpge_epi32_mask(a, _mm512_set1_epi32(b)); }
// Lane l is value index[l] mod 32 of a's and b's thirty-two; the lanes whose index divided by 32 is w.
constexpr bool kPairPermute = true;
KERNEL inline V PermutePair(V a, Index index, V b) { return _mm512_permutex2var_ps(a, index, b); }
KERNEL inline Mask IndexWindow(Index index, int w) {
  return _mm512_cmpeq_epi32_mask(_mm512_maskz_srli_epi32(0xFFFF, index, 5), _mm512_set1_epi32(w));
}
KERNEL inline bool AnyLane(Mask m) { return m != 0; }
KERNEL inline Index MagnitudeLimit(uint32_t most) { return _mm512_set1_epi32(static_cast<int>(most)); }
// (m - 1 below most, unsigned: m = 0 wraps to the largest.)
KERNEL inline Mask Vanishing(V w, Index most) {
  const __m512i m = _mm512_and_si512(_mm512_castps_si512(w), _mm512_set1_epi32(0x7FFFFFFF));
  return _mm512_cmplt_epu32_mask(_mm512_sub_epi32(m, _mm512_set1_epi32(1)), most);
}
// a * b, with +0 in the lanes skipped, which are not multiplied.
KERNEL inline V MulUnless(Mask skip, V a, V b) { return _mm512_maskz_mul_ps(static_cast<Mask>(~skip), a, b); }
KERNEL inline Index ForgettingLimit(uint32_t most) { return MagnitudeLimit(most); }
KERNEL inline V ForgettingProduct(V w, V f, Index most) { return MulUnless(Vanishing(w, most), w, f); }
KERNEL inline Index LargerMagnitude(Index most, V v) {
  // (maskz: GCC 12 takes the unmasked form's undefined pass-through for an uninitialised value.)
  return _mm512_maskz_max_epi32(0xFFFF, most, _mm512_and_si512(_mm512_castps_si512(v), _mm512_set1_epi32(0x7FFFFFFF)));
}

#include "kernels/wide_kernels.inc"

#undef KERNEL
#undef KERNEL_LAMBDA

}  // namespace avx512

}  // namespace

static constexpr WideKernels kAvx2Kernels = WIDE_KERNELS(avx2, avx2::FindWinnerWide, avx2::StepWide);
static constexpr WideKernels kAvx512Kernels = WIDE_KERNELS(avx512, avx512::FindWinnerWide, avx512::StepWide);

#endif

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernels/capacity.h"
#include "kernels/exact.h"

namespace {

namespace simd128 {

// (The whole web build is compiled for these vectors.)
#define KERNEL
#define KERNEL_LAMBDA

constexpr int kLanes = 4;
using V = v128_t;
using Index = v128_t;
using Mask = v128_t;  // all ones in the lanes chosen

inline V Zero() { return wasm_f32x4_splat(0.0f); }
inline V Splat(float v) { return wasm_f32x4_splat(v); }
inline V Load(const float* p) { return wasm_v128_load(p); }
inline void Store(float* p, V v) { wasm_v128_store(p, v); }
// The first n lanes (all when n >= kLanes); the others are 0 and nothing is read or written there.
inline V LoadFirst(const float* p, int n) {
  if (n >= kLanes) return Load(p);
  V v = Zero();
  if (n > 0) v = wasm_f32x4_replace_lane(v, 0, p[0]);
  if (n > 1) v = wasm_f32x4_replace_lane(v, 1, p[1]);
  if (n > 2) v = wasm_f32x4_replace_lane(v, 2, p[2]);
  return v;
}
inline void StoreFirst(float* p, V v, int n) {
  if (n >= kLanes) {
    Store(p, v);
    return;
  }
  if (n > 0) p[0] = wasm_f32x4_extract_lane(v, 0);
  if (n > 1) p[1] = wasm_f32x4_extract_lane(v, 1);
  if (n > 2) p[2] = wasm_f32x4_extract_lane(v, 2);
}
inline V Add(V a, V b) { return wasm_f32x4_add(a, b); }
inline V Sub(V a, V b) { return wasm_f32x4_sub(a, b); }
inline V Mul(V a, V b) { return wasm_f32x4_mul(a, b); }
inline V MulViaDouble(V a, V b) { return Mul(a, b); }
inline Index Iota() { return wasm_i32x4_make(0, 1, 2, 3); }
inline Index Times(Index a, int b) { return wasm_i32x4_mul(a, wasm_i32x4_splat(b)); }
inline Index LoadIndex(const int32_t* p) { return wasm_v128_load(p); }
// Lane l of the result is lane index[l] of table: each lane's four bytes picked by the swizzle.
inline V Permute(V table, Index index) {
  const v128_t bytes =
      wasm_i32x4_add(wasm_i32x4_mul(index, wasm_i32x4_splat(0x04040404)), wasm_i32x4_splat(0x03020100));
  return wasm_i8x16_swizzle(table, bytes);
}
inline Mask Greater(V a, V b) { return wasm_f32x4_gt(a, b); }
// v in the lanes chosen, +0 in the others.
inline V Where(Mask m, V v) { return wasm_v128_and(m, v); }
// a in the lanes chosen, b in the others.
inline V Select(Mask m, V a, V b) { return wasm_v128_bitselect(a, b, m); }
inline bool AllZero(V v) { return !wasm_v128_any_true(v); }
// Lanes below n read base[index[l]], the others are 0.
inline V GatherFirst(const float* base, Index index, int n) {
  V v = Zero();
  if (n > 0) v = wasm_f32x4_replace_lane(v, 0, base[wasm_i32x4_extract_lane(index, 0)]);
  if (n > 1) v = wasm_f32x4_replace_lane(v, 1, base[wasm_i32x4_extract_lane(index, 1)]);
  if (n > 2) v = wasm_f32x4_replace_lane(v, 2, base[wasm_i32x4_extract_lane(index, 2)]);
  if (n > 3) v = wasm_f32x4_replace_lane(v, 3, base[wasm_i32x4_extract_lane(index, 3)]);
  return v;
}
// Where four whole rows follow, columns first.. first + count - 1 are turned from them by 4 by 4
// transposes (the loads of four values stay inside the rows' span); otherwise lane by lane, the
// lanes beyond the rows reading 0.
inline bool ColumnsFit(int, int, int, int) { return true; }
inline void Transpose4(const float* base, int stride, int j, V* column) {
  const V r0 = Load(base + j), r1 = Load(base + stride + j), r2 = Load(base + 2 * stride + j),
          r3 = Load(base + 3 * stride + j);
  const V t0 = wasm_i32x4_shuffle(r0, r1, 0, 4, 1, 5), t1 = wasm_i32x4_shuffle(r0, r1, 2, 6, 3, 7);
  const V t2 = wasm_i32x4_shuffle(r2, r3, 0, 4, 1, 5), t3 = wasm_i32x4_shuffle(r2, r3, 2, 6, 3, 7);
  column[j] = wasm_i32x4_shuffle(t0, t2, 0, 1, 4, 5);
  column[j + 1] = wasm_i32x4_shuffle(t0, t2, 2, 3, 6, 7);
  column[j + 2] = wasm_i32x4_shuffle(t1, t3, 0, 1, 4, 5);
  column[j + 3] = wasm_i32x4_shuffle(t1, t3, 2, 3, 6, 7);
}
inline void LoadColumns(const float* base, int stride, int first, int count, int rows, V* column) {
  int j = first;
  if (rows >= kLanes) {
    for (; j + 4 <= first + count && j + 4 <= stride; j += 4) Transpose4(base, stride, j, column);
  }
  const Index at = Times(Iota(), stride);
  for (; j < first + count; ++j) column[j] = GatherFirst(base + j, at, rows);
}
// v with its NaN lanes given the one pattern.
inline V Canon(V v) {
  return wasm_v128_bitselect(wasm_i32x4_splat(static_cast<int32_t>(exact::kNaNBits)), v, wasm_f32x4_ne(v, v));
}

// The step's arrays of units (ten floats) as three vectors.
constexpr int kUnitVectors = 3;
inline void LoadUnits(const float* p, V* v) {
  v[0] = Load(p);
  v[1] = Load(p + 4);
  v[2] = wasm_f32x4_make(p[8], p[9], 0.0f, 0.0f);
}
inline void StoreUnits(float* p, const V* v) {
  Store(p, v[0]);
  Store(p + 4, v[1]);
  p[8] = wasm_f32x4_extract_lane(v[2], 0);
  p[9] = wasm_f32x4_extract_lane(v[2], 1);
}
inline Mask MaskOf(uint32_t bits) {
  return wasm_i32x4_make(-static_cast<int32_t>(bits & 1u), -static_cast<int32_t>(bits >> 1 & 1u),
                         -static_cast<int32_t>(bits >> 2 & 1u), -static_cast<int32_t>(bits >> 3 & 1u));
}
inline uint32_t Bits(Mask m) { return static_cast<uint32_t>(wasm_i32x4_bitmask(m)); }
inline Mask Equal(V a, V b) { return wasm_f32x4_eq(a, b); }
inline V Max(V a, V b) { return wasm_f32x4_max(a, b); }
inline float MaxAll(V v) {
  const float a = wasm_f32x4_extract_lane(v, 0), b = wasm_f32x4_extract_lane(v, 1);
  const float c = wasm_f32x4_extract_lane(v, 2), d = wasm_f32x4_extract_lane(v, 3);
  const float ab = a > b ? a : b, cd = c > d ? c : d;
  return ab > cd ? ab : cd;
}
inline uint32_t ListBits(const int16_t* list) { return WinListBits(list); }
inline V Differ(V acc, V a, V b) { return wasm_v128_or(acc, wasm_v128_xor(a, b)); }
inline Index AddIndex(Index a, int b) { return wasm_i32x4_add(a, wasm_i32x4_splat(b)); }
inline Index IndexSplat(int b) { return wasm_i32x4_splat(b); }
inline Mask IndexAtLeast(Index a, int b) { return wasm_i32x4_ge(a, wasm_i32x4_splat(b)); }
// Lane l is value index[l] mod 8 of a's and b's eight (a swizzle gives 0 for bytes beyond its
// table); the lanes whose index divided by 8 is w.
constexpr bool kPairPermute = false;
inline V PermutePair(V a, Index index, V b) {
  const v128_t low = wasm_v128_and(index, wasm_i32x4_splat(7));
  return wasm_v128_or(Permute(a, low), Permute(b, wasm_i32x4_sub(low, wasm_i32x4_splat(4))));
}
inline Mask IndexWindow(Index index, int w) { return wasm_i32x4_eq(wasm_u32x4_shr(index, 3), wasm_i32x4_splat(w)); }
inline bool AnyLane(Mask m) { return wasm_v128_any_true(m); }
inline Index MagnitudeLimit(uint32_t most) { return wasm_i32x4_splat(static_cast<int32_t>(most)); }
inline Mask Vanishing(V w, Index most) {
  const v128_t m = wasm_v128_and(w, wasm_i32x4_splat(0x7FFFFFFF));
  return wasm_u32x4_lt(wasm_i32x4_sub(m, wasm_i32x4_splat(1)), most);
}
inline V MulUnless(Mask skip, V a, V b) { return wasm_f32x4_mul(wasm_v128_andnot(a, skip), b); }
inline Index ForgettingLimit(uint32_t most) { return MagnitudeLimit(most); }
inline V ForgettingProduct(V w, V f, Index most) { return MulUnless(Vanishing(w, most), w, f); }
inline Index LargerMagnitude(Index most, V v) {
  return wasm_i32x4_max(most, wasm_v128_and(v, wasm_i32x4_splat(0x7FFFFFFF)));
}

#include "kernels/wide_kernels.inc"

#undef KERNEL
#undef KERNEL_LAMBDA

}  // namespace simd128

}  // namespace

// (The portable winner: under Node.js the vector form gives -0, as every native path does, where
// the portable code built for WebAssembly gives +0, for an activity of -0 decayed at a rate of -0;
// the web build keeps its portable form until that is understood; and so its step is taken one
// operation at a time.)
static constexpr WideKernels kSimd128Kernels = WIDE_KERNELS(simd128, nullptr, nullptr);

#endif

const WideKernels* WideKernelsOf(KernelPath path) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  switch (path) {
    case KernelPath::kAvx512: return &kAvx512Kernels;
    case KernelPath::kAvx2: return &kAvx2Kernels;
    default: break;
  }
#elif defined(__wasm_simd128__)
  if (path == KernelPath::kSimd128) return &kSimd128Kernels;
#else
  (void)path;
#endif
  return nullptr;
}

TrainingForm trainingForm = TrainingForm::kChosen;

const WideKernels* layoutsTrustedBy = nullptr;

namespace {
[[noreturn]] void LayoutsOutOfStep() {
  std::fprintf(stderr,
               "avalanche: the weights changed during a run other than by its learning, and nobody said "
               "WeightsWritten (a run's hooks may read the weights, never write them)\n");
  std::abort();
}
}  // namespace
#if defined(AVALANCHE_CHECK_LAYOUTS)
bool layoutChecks = true;
#else
bool layoutChecks = false;
#endif

void EndLayoutTrust(const NetworkView& net) {
  const WideKernels* trusted = layoutsTrustedBy;
  layoutsTrustedBy = nullptr;
  if (trusted == nullptr) return;
  // (Checked first: the copies are made from the weights as they stand.)
  if (layoutChecks && !trusted->layoutsHold(net)) {
    LayoutsOutOfStep();
  }
  trusted->endTrust(net);
}

void TrustLayouts(const NetworkView& net) {
  if (layoutChecks && layoutsTrustedBy != nullptr && !layoutsTrustedBy->layoutsHold(net)) {
    LayoutsOutOfStep();
  }
  if (layoutsTrustedBy == wideKernelsInUse) return;
  EndLayoutTrust(net);
  const WideKernels* wide = wideKernelsInUse;
  if (wide == nullptr || wide->trustLayouts == nullptr) return;
  wide->trustLayouts(net);
  layoutsTrustedBy = wide;
}

bool LayoutsHoldTheWeights(const NetworkView& net) {
  const WideKernels* wide = wideKernelsInUse;
  return wide == nullptr || wide->layoutsHold == nullptr || wide->layoutsHold(net);
}

Overflow LearnedOverflow(const float* weights1, int n1, const float* weights2, int n2) {
  const WideKernels* trusted = layoutsTrustedBy;
  if (trusted == nullptr || trusted != wideKernelsInUse || trusted->learnedOverflow == nullptr) {
    return Overflow::kUnknown;
  }
  const Overflow found = trusted->learnedOverflow(weights1, weights2);
  if (layoutChecks && found != Overflow::kUnknown) {
    const auto notFinite = [](const float* w, int n) {
      for (int i = 0; i < n; ++i) {
        if (!std::isfinite(w[i])) return true;
      }
      return false;
    };
    if ((found == Overflow::kFound) != (notFinite(weights1, n1) || notFinite(weights2, n2))) {
      std::fprintf(stderr,
                   "avalanche: the learning's record of infinite or NaN weights is not what the weights hold\n");
      std::abort();
    }
  }
  return found;
}

void ForgetLayoutTrust() {
  const WideKernels* trusted = layoutsTrustedBy;
  layoutsTrustedBy = nullptr;
  if (trusted != nullptr) trusted->forgetTrust();
}
