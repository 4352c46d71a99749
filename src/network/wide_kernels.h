// The plain single-precision kernels at the AVX2 and AVX-512 widths (x86-64 only).
//
// Plain float operations give the float results of the formulas bit for bit whatever the values;
// these kernels suit processors where subnormal values cost nothing extra. NaN results come out as
// the one pattern of exact::Canon.
#pragma once
#include <cstdint>

struct WideKernels {
  // The Hebbian rule of hebbian.h.
  void (*hebbian)(float* weights, int rows, int cols, const float* post, const float* pre, float threshold,
                  float gain, float forgetting);
  // GridRecall and AvalancheSums of sums.h.
  void (*gridRecall)(float* activity, int cells, int mid, const float* weights, const int16_t* senders,
                     const float* signal, int count);
  void (*avalancheSums)(float* activity, int mid, int in, const float* weights, const float* input,
                        const float* lateral, const float* previous, float threshold);
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
extern const WideKernels kAvx2Kernels;
extern const WideKernels kAvx512Kernels;
#endif
