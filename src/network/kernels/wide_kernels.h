// The plain single-precision kernels for the AVX2 and AVX-512 paths (x86-64) and for the
// WebAssembly path (128-bit vectors, the web build): the fast forms of the model's operations.
//
// Plain float operations give the float results of the formulas bit for bit whatever the values;
// these kernels suit processors where subnormal values cost nothing extra. NaN results come out as
// the one pattern of exact::Canon.
#pragma once
#include <cstdint>

#include "kernels/capacity.h"
#include "kernels/paths.h"
#include "kernels/view.h"

// The units on the win list (slots holding 0 to 9) as bits, one slot at a time: for the paths
// without a vector form of it.
inline uint32_t WinListBits(const int16_t* list) {
  uint32_t won = 0;
  for (int s = 0; s < kWinListSlots; ++s) {
    const uint32_t u = static_cast<uint16_t>(list[s]);
    won |= 1u << (u < kMaxMidUnits ? u : kMaxMidUnits);
  }
  return won & ((1u << kMaxMidUnits) - 1u);
}

// Whether a matrix holds an infinite or NaN weight (the overflow check after a sequence): kUnknown
// where it was not looked at.
enum class Overflow : int8_t { kUnknown, kNone, kFound };

// Each member is the fast form of the kernel or the model's operation of its name: the first four
// take arrays (Hebbian of kernels/hebbian.h, GridRecall and AvalancheSums of kernels/sums.h,
// GridActivity of kernels/decay.h), the others a network's view, and do to it what the model's
// function of that name (network/avalanche.h) does to the network's globals.
struct WideKernels {
  void (*Hebbian)(float* weights, int rows, int cols, const float* post, const float* pre, float threshold, float gain,
                  float forgetting);
  void (*GridRecall)(float* activity, int cells, int mid, const float* weights, const int16_t* senders,
                     const float* signal, int count);
  void (*AvalancheSums)(float* activity, int mid, int in, const float* weights, const float* input,
                        const float* lateral, const float* previous, float threshold);
  void (*GridActivity)(float* activity, int cells, float decay, const float* pattern);
  // doAvalancheActivity, findWinner (null: the model's own), doGridActivity, doInputWeights,
  // doGridWeights, movePreviousActivity (dynamics.cpp, learning.cpp).
  void (*doAvalancheActivity)(const NetworkView& net);
  void (*findWinner)(const NetworkView& net, int16_t p);
  void (*doGridActivity)(const NetworkView& net);
  void (*doInputWeights)(const NetworkView& net);
  void (*doGridWeights)(const NetworkView& net);
  void (*movePreviousActivity)(const NetworkView& net);
  // A step's operations up to its report block, as RunStep takes them one by one (network/run.cpp):
  // doNoise's copy of pattern p into extPattern when copyPattern (otherwise the caller has made the
  // external pattern), doAvalancheActivity, findWinner, doGridActivity, and while training
  // doInputWeights and doGridWeights (doAvalancheWeights changes nothing). Null: one by one.
  void (*step)(const NetworkView& net, int16_t p, bool copyPattern);
  // The path's layouts of the weights by sender, for TrustLayouts below: compared with the weights
  // and trusted; no longer trusted, with their copies of the weights brought up to date (the
  // weights were written only by the steps' learning), or forgotten; whether those that fit the
  // sizes in use hold the weights' bits.
  void (*trustLayouts)(const NetworkView& net);
  void (*endTrust)(const NetworkView& net);
  void (*forgetTrust)();
  bool (*layoutsHold)(const NetworkView& net);
  // For LearnedOverflow below, from these kernels' own records of their learning.
  Overflow (*learnedOverflow)(const float* weights1, const float* weights2);
};

// The kernels of the body in wide_kernels.inc compiled in namespace `path`, the winner and the whole
// step given apart (null: the model's own winner, the operations one by one).
#define WIDE_KERNELS(path, winnerKernel, stepKernel)                                                                   \
  WideKernels {                                                                                                        \
    .Hebbian = path::HebbianWide, .GridRecall = path::GridRecallWide, .AvalancheSums = path::AvalancheSumsWide,        \
    .GridActivity = path::GridActivityWide, .doAvalancheActivity = path::DoAvalancheActivityWide,                      \
    .findWinner = winnerKernel, .doGridActivity = path::DoGridActivityWide,                                            \
    .doInputWeights = path::DoInputWeightsWide, .doGridWeights = path::DoGridWeightsWide,                              \
    .movePreviousActivity = path::MovePreviousActivityWide, .step = stepKernel, .trustLayouts = path::TrustOwnLayouts, \
    .endTrust = path::EndOwnTrust, .forgetTrust = path::ForgetOwnTrust, .layoutsHold = path::OwnLayoutsHold,           \
    .learnedOverflow = path::LearnedOverflow                                                                           \
  }

// The form the wide kernels' learning takes, all giving the same bits. Products with a subnormal
// operand put some processors' multipliers in a slow mode that lengthens the multiplications after
// them, and long-forgotten weights settle where forgetting leaves them as they are (w * f rounds to
// a zero: a fixed point of the rule). The quiet form skips those forgetting products (their +0
// changes nothing in the rule) and takes the sums' products of the input weights through double
// lanes; it costs more where there are no such weights. kChosen: a training step takes the quiet form
// where a look at the weights every few dozen steps finds such weights and no other subnormal one,
// and the operations called one by one the plain form; kPlain, kQuiet: always that form (for tests
// and measurements).
enum class TrainingForm : uint8_t { kChosen, kPlain, kQuiet };
extern TrainingForm trainingForm;

// The wide kernels of a path; null when it is not one of theirs.
const WideKernels* WideKernelsOf(KernelPath path);

inline const WideKernels* WideKernelsInUse() { return wideKernelsInUse; }

// The wide kernels keep the weights laid out by sender beside weights1, avalWts and weights2, each
// layout with a copy of the weights it was made from, compared with the arrays before each use;
// except during a run. While a run goes, only the steps' own learning writes the weights (the run's
// hooks may read the network, never write its weights), and it keeps the layouts in step; so the
// run compares the layouts once, when it starts (TrustLayouts), trusts them between its steps
// (KeepLayoutsTrusted), and stops trusting them when it ends (EndLayoutTrust). A writer of the
// weights that may be called during a run says so (ForgetLayoutTrust, which the model's
// WeightsWritten calls); the run's next step then compares again.
//
// With layoutChecks set (the sanitizers' build sets it), every step of a run checks the trusted
// layouts against the weights, and a mismatch (a hook that wrote the weights) aborts the program.
// A layout agrees with its matrix where both hold the same bits, or both a NaN of any pattern: the
// kernels only ever compute with a layout's values, and a NaN operand gives a NaN, which they store
// as the one pattern, whatever its own pattern was.
extern const WideKernels* layoutsTrustedBy;  // the kernels whose layouts are trusted, or null
extern bool layoutChecks;

void TrustLayouts(const NetworkView& net);
void EndLayoutTrust(const NetworkView& net);
void ForgetLayoutTrust();
// Whether the next step must call TrustLayouts first: the kernels in use are not the trusted ones,
// or every step is checked.
inline bool LayoutsNeedTrust() { return layoutsTrustedBy != wideKernelsInUse || layoutChecks; }
inline void KeepLayoutsTrusted(const NetworkView& net) {
  if (LayoutsNeedTrust()) [[unlikely]] {
    TrustLayouts(net);
  }
}
// Whether the layouts of the kernels in use that fit the sizes in use hold the weights' bits.
bool LayoutsHoldTheWeights(const NetworkView& net);

// The overflow check after a sequence folded into the learning's pass: whether weights1 or weights2
// (their first n1 and n2 weights in use) holds an infinite or NaN weight, as the trusted kernels'
// learning found when it last wrote each of them during the trust, which no other writer has
// touched since; kUnknown where it cannot say (another path, no trust, a matrix not written so, or
// written by the rule as written, which does not look), and the caller looks at the weights. With
// layoutChecks set, the answer is held to the weights themselves, and a difference aborts.
Overflow LearnedOverflow(const float* weights1, int n1, const float* weights2, int n2);
