// The wide kernels' body at sixteen lanes over primitives written in plain C++, each doing what
// its AVX-512 counterpart does, so that the body's sixteen-lane logic is tested on processors
// without AVX-512 too.
#include "wide16_emulated.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernels/exact.h"
#include "kernels/wide_kernels.h"

namespace {
namespace emulated16 {

#define KERNEL
#define KERNEL_LAMBDA

constexpr int kLanes = 16;
struct V {
  float v[kLanes];
};
struct Index {
  int32_t v[kLanes];
};
using Mask = uint16_t;

inline Mask FirstLanes(int n) { return static_cast<Mask>(n >= kLanes ? 0xFFFFu : (1u << n) - 1u); }
inline bool On(Mask m, int l) { return (m >> l) & 1u; }
template <typename F>
inline V Each(F f) {
  V r;
  for (int l = 0; l < kLanes; ++l) r.v[l] = f(l);
  return r;
}
inline V Zero() {
  return Each([](int) { return 0.0f; });
}
inline V Splat(float x) {
  return Each([x](int) { return x; });
}
inline V Load(const float* p) {
  return Each([p](int l) { return p[l]; });
}
inline void Store(float* p, V v) { std::memcpy(p, v.v, sizeof v.v); }
// Masked lanes are neither read nor written, and read as +0.
inline V LoadFirst(const float* p, int n) {
  const Mask m = FirstLanes(n);
  return Each([&](int l) { return On(m, l) ? p[l] : 0.0f; });
}
inline void StoreFirst(float* p, V v, int n) {
  const Mask m = FirstLanes(n);
  for (int l = 0; l < kLanes; ++l)
    if (On(m, l)) p[l] = v.v[l];
}
inline V Add(V a, V b) {
  return Each([&](int l) { return a.v[l] + b.v[l]; });
}
inline V Sub(V a, V b) {
  return Each([&](int l) { return a.v[l] - b.v[l]; });
}
inline V Mul(V a, V b) {
  return Each([&](int l) { return a.v[l] * b.v[l]; });
}
inline V MulViaDouble(V a, V b) { return Mul(a, b); }
inline Index Iota() {
  Index r;
  for (int l = 0; l < kLanes; ++l) r.v[l] = l;
  return r;
}
inline Index Times(Index a, int b) {
  for (int32_t& x : a.v) x = static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(b));
  return a;
}
inline Index LoadIndex(const int32_t* p) {
  Index r;
  std::memcpy(r.v, p, sizeof r.v);
  return r;
}
// The permutation takes the index's low four bits.
inline V Permute(V table, Index index) {
  return Each([&](int l) { return table.v[index.v[l] & 15]; });
}
// Ordered: false where either is NaN.
inline Mask Greater(V a, V b) {
  Mask m = 0;
  for (int l = 0; l < kLanes; ++l)
    if (a.v[l] > b.v[l]) m = static_cast<Mask>(m | 1u << l);
  return m;
}
inline V Where(Mask m, V v) {
  return Each([&](int l) { return On(m, l) ? v.v[l] : 0.0f; });
}
inline V Select(Mask m, V a, V b) {
  return Each([&](int l) { return On(m, l) ? a.v[l] : b.v[l]; });
}
inline bool AllZero(V v) {
  for (float x : v.v) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    if (bits) return false;
  }
  return true;
}
inline V GatherFirst(const float* base, Index index, int n) {
  const Mask m = FirstLanes(n);
  return Each([&](int l) { return On(m, l) ? base[index.v[l]] : 0.0f; });
}
inline bool ColumnsFit(int, int, int, int) { return true; }
inline void LoadColumns(const float* base, int stride, int first, int count, int rows, V* column) {
  const Index at = Times(Iota(), stride);
  for (int j = first; j < first + count; ++j) column[j] = GatherFirst(base + j, at, rows);
}
inline V Canon(V v) {
  return Each([&](int l) { return exact::Canon(v.v[l]); });
}

// The units in lanes 0 to 9, read and written as ten values.
constexpr int kUnitVectors = 1;
inline void LoadUnits(const float* p, V* v) { v[0] = LoadFirst(p, 10); }
inline void StoreUnits(float* p, const V* v) { StoreFirst(p, v[0], 10); }
inline Mask MaskOf(uint32_t bits) { return static_cast<Mask>(bits); }
inline uint32_t Bits(Mask m) { return m; }
// Ordered: false where either is NaN.
inline Mask Equal(V a, V b) {
  Mask m = 0;
  for (int l = 0; l < kLanes; ++l)
    if (a.v[l] == b.v[l]) m = static_cast<Mask>(m | 1u << l);
  return m;
}
// The second where either is NaN, as the processor's maximum does.
inline V Max(V a, V b) {
  return Each([&](int l) { return a.v[l] > b.v[l] ? a.v[l] : b.v[l]; });
}
inline float MaxAll(V v) {
  float m = v.v[0];
  for (float x : v.v) m = x > m ? x : m;
  return m;
}
inline uint32_t ListBits(const int16_t* list) { return WinListBits(list); }
inline V Differ(V acc, V a, V b) {
  for (int l = 0; l < kLanes; ++l) {
    uint32_t x, y, z;
    std::memcpy(&x, &acc.v[l], sizeof x);
    std::memcpy(&y, &a.v[l], sizeof y);
    std::memcpy(&z, &b.v[l], sizeof z);
    x |= y ^ z;
    std::memcpy(&acc.v[l], &x, sizeof x);
  }
  return acc;
}
inline Index AddIndex(Index a, int b) {
  for (int32_t& x : a.v) x += b;
  return a;
}
inline Index IndexSplat(int b) {
  Index r;
  for (int32_t& x : r.v) x = b;
  return r;
}
inline Mask IndexAtLeast(Index a, int b) {
  Mask m = 0;
  for (int l = 0; l < kLanes; ++l)
    if (a.v[l] >= b) m = static_cast<Mask>(m | 1u << l);
  return m;
}
constexpr bool kPairPermute = true;
inline V PermutePair(V a, Index index, V b) {
  return Each([&](int l) { return (index.v[l] & 31) < 16 ? a.v[index.v[l] & 15] : b.v[index.v[l] & 15]; });
}
inline Mask IndexWindow(Index index, int w) {
  Mask m = 0;
  for (int l = 0; l < kLanes; ++l)
    if ((static_cast<uint32_t>(index.v[l]) >> 5) == static_cast<uint32_t>(w)) m = static_cast<Mask>(m | 1u << l);
  return m;
}
inline bool AnyLane(Mask m) { return m != 0; }
inline Index MagnitudeLimit(uint32_t most) { return IndexSplat(static_cast<int32_t>(most)); }
inline Mask Vanishing(V w, Index most) {
  Mask m = 0;
  for (int l = 0; l < kLanes; ++l) {
    uint32_t bits;
    std::memcpy(&bits, &w.v[l], sizeof bits);
    if ((bits & 0x7FFFFFFFu) - 1u < static_cast<uint32_t>(most.v[l])) m = static_cast<Mask>(m | 1u << l);
  }
  return m;
}
inline V MulUnless(Mask skip, V a, V b) {
  return Each([&](int l) { return On(skip, l) ? 0.0f : a.v[l] * b.v[l]; });
}
inline Index ForgettingLimit(uint32_t most) { return MagnitudeLimit(most); }
inline V ForgettingProduct(V w, V f, Index most) { return MulUnless(Vanishing(w, most), w, f); }
inline Index LargerMagnitude(Index most, V v) {
  for (int l = 0; l < kLanes; ++l) {
    uint32_t bits;
    std::memcpy(&bits, &v.v[l], sizeof bits);
    most.v[l] = std::max(most.v[l], static_cast<int32_t>(bits & 0x7FFFFFFFu));
  }
  return most;
}

#include "kernels/wide_kernels.inc"

#undef KERNEL
#undef KERNEL_LAMBDA

}  // namespace emulated16

// (The web build's winner and step are the portable ones: see wide_kernels.cpp.)
#if defined(__EMSCRIPTEN__)
constexpr WideKernels kEmulated = WIDE_KERNELS(emulated16, nullptr, nullptr);
#else
constexpr WideKernels kEmulated = WIDE_KERNELS(emulated16, emulated16::FindWinnerWide, emulated16::StepWide);
#endif
}  // namespace

const WideKernels* EmulatedWide16Kernels() { return &kEmulated; }
