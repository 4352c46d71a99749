// Single-precision arithmetic that stays fast when values are subnormal.
//
// Long-forgotten weights decay into the subnormal range and stay there, and an operation on a
// subnormal float costs about a hundred cycles. The product or sum of two floats formed in double
// and rounded once to float is bit for bit the float result, and costs nothing extra in double.
// So an operation takes the double road when an operand is small (nonzero and below 2^-60), where
// an operand or the result may be subnormal; otherwise the plain float operation, whose operands
// and result are then normal (or zero, infinite or NaN). Every result is the float result.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

namespace exact {

inline uint32_t Magnitude(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits & 0x7FFFFFFFu;
}

// Nonzero and below 2^-60 in magnitude.
inline bool Small(float v) {
  const uint32_t m = Magnitude(v);
  return m != 0 && m < (127u - 60u) << 23;
}

// Nonzero and below 2^-30 in magnitude: a factor that could make a product small.
inline bool Tiny(float v) {
  const uint32_t m = Magnitude(v);
  return m != 0 && m < (127u - 30u) << 23;
}

// Whether any of the first n values is small (written so that it vectorises).
inline bool AnySmall(const float* v, int n) {
  uint32_t any = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t m = Magnitude(v[i]);
    any |= static_cast<uint32_t>(m != 0) & static_cast<uint32_t>(m < (127u - 60u) << 23);
  }
  return any != 0;
}

// The one pattern every NaN result is given (the quiet NaN with the sign set and no payload, which
// is what x86-64 processors make of an invalid operation). The sign and payload of a NaN depend on
// the processor and on the order of operands the compiler picks, and nothing else depends on them.
inline constexpr uint32_t kNaNBits = 0xFFC00000u;

inline float Canon(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits = (bits & 0x7FFFFFFFu) > 0x7F800000u ? kNaNBits : bits;  // (a select, which vectorises)
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Every NaN among the first n values given the one pattern (looked for first, in a loop that
// vectorises: there seldom is one).
inline void CanonAll(float* v, int n) {
  uint32_t any = 0;
  for (int i = 0; i < n; ++i) any |= static_cast<uint32_t>(Magnitude(v[i]) > 0x7F800000u);
  if (any == 0) return;
  for (int i = 0; i < n; ++i) v[i] = Canon(v[i]);
}

// Hides where a double came from, so the compiler cannot turn the double operation back into the
// float one it equals.
inline double Opaque(double v) {
  asm("" : "+m"(v));
  return v;
}

[[gnu::noinline]] inline float WideMul(float a, float b) {
  return static_cast<float>(static_cast<double>(a) * Opaque(b));
}
[[gnu::noinline]] inline float WideAdd(float a, float b) {
  return static_cast<float>(static_cast<double>(a) + Opaque(b));
}
[[gnu::noinline]] inline float WideSub(float a, float b) {
  return static_cast<float>(static_cast<double>(a) - Opaque(b));
}

// The largest magnitude (a float's bits without its sign) of the nonzero floats w whose product
// w * f rounds to a zero, for an f whose sign bit is clear; 0 where there are none (f infinite or
// NaN). The product of two floats in double is exact, and a product of magnitude at most 2^-150 (half
// the smallest subnormal: the tie goes to the even zero) rounds to zero; larger magnitudes give
// larger products.
inline uint32_t VanishingMost(float f) {
  if (!(f >= 0.0f) || f == INFINITY) return 0;
  const double half = 0x1p-150;
  uint32_t lo = 0, hi = 0x7F7FFFFFu;  // lo always vanishes (as the zero it is)
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo + 1) / 2;
    float w;
    std::memcpy(&w, &mid, sizeof w);
    if (static_cast<double>(w) * static_cast<double>(f) <= half) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

inline float Mul(float a, float b) { return Small(a) || Small(b) ? WideMul(a, b) : a * b; }
inline float Add(float a, float b) { return Small(a) || Small(b) ? WideAdd(a, b) : a + b; }
inline float Sub(float a, float b) { return Small(a) || Small(b) ? WideSub(a, b) : a - b; }

}  // namespace exact
