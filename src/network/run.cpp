// The sequence loop: one step per pattern, learning while training, the hooks of the caller between.
#include "network/run.h"

#include <cstdio>
#include <cstdlib>

#include "network/avalanche.h"
#include "network/capture.h"
#include "network/explain.h"
#include "network/state.h"

namespace {
void Refresh(const RunHooks& hooks) {
  if (hooks.refresh) hooks.refresh(hooks.context);
}

// The counters are signed 32-bit and wrap around like the machine's, rather than overflow.
void Advance(int32_t& counter) { counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u); }
}  // namespace

void StartSequence() {
  for (int16_t& slot : winList) slot = -1;
  for (int j = 0; j < inSize; ++j) prevActivity1[j] = 0.0f;
  for (int i = 0; i < midSize; ++i) activity2[i] = prevActivity2[i] = 0.0f;
  applyStim();
}

namespace {

// Without noise the external pattern is pattern p, which a wide step copies itself (as doNoise
// does, where the grid's sizes agree); kept with the run's view while it is trusted.
bool StepCopiesThePattern() { return !noiseOn && x_out * y_out == outSize && outSize <= kMaxOutCells; }
bool copiesThePattern = false;

// The step's operations up to its report block on a wide path without a step of its own, in the
// same order, one by one on the one view. (Apart, so that the step of a path that has one keeps
// few registers.)
[[gnu::noinline]] void WideStepOneByOne(const WideKernels& wide, int16_t p) {
  const NetworkView& net = KernelView();
  doNoise(p);
  wide.doAvalancheActivity(net);
  findWinner(p);
  wide.doGridActivity(net);
  if (trainOn) {
    wide.doInputWeights(net);
    doAvalancheWeights();
    wide.doGridWeights(net);
  }
}

}  // namespace

void RunStep(int16_t p, const RunHooks& hooks) {
  if (keepingSteps) [[unlikely]] {
    KeepStepInputs(p);
  }
  const WideKernels* wide = WideKernelsInUse();
  if (wide && wide->step) {
    // All at once, on the run's view.
    const bool copyPattern = viewTrusted ? copiesThePattern : StepCopiesThePattern();
    if (!copyPattern) doNoise(p);
    wide->step(KernelView(), p, copyPattern);
  } else if (wide) {
    WideStepOneByOne(*wide, p);
  } else {
    doNoise(p);
    doAvalancheActivity();
    findWinner(p);
    doGridActivity();
    if (trainOn) {
      doInputWeights();
      doAvalancheWeights();
      doGridWeights();
    }
  }
  if (hooks.step) hooks.step(p, hooks.context);
  if (updateMode == 1 || (updateMode == 3 && doUpdateFlag == 1)) {
    Refresh(hooks);
    if (doUpdateFlag == 1) doUpdateFlag = 0;
  }
  Advance(clockTime);
  movePreviousActivity();
  if (hooks.checkEvent) hooks.checkEvent(hooks.context);
}

int16_t NextStepPattern() {
  int16_t p = 0;
  while (p < kWinListSlots && winList[p] != -1) ++p;
  return p >= numPatterns ? 0 : p;
}

int16_t RunOneStep(const RunHooks& hooks) {
  const int16_t p = NextStepPattern();
  if (p == 0) StartSequence();
  TrustLayouts();
  KeepLayoutsTrusted();
  RunStep(p, hooks);
  EndLayoutTrust();
  if (p == numPatterns - 1) {
    if (trainOn) Advance(numCycles);
    if (hooks.sequenceDone) hooks.sequenceDone(1, 1, hooks.context);
  }
  return p;
}

namespace {

// The search for an exact repeat: the state kept after every kKeepEvery-th sequence, and compared
// with the network's after each of the kRepeatPeriods sequences that follow (a full comparison, so
// that nothing but the very same state ever counts as a repeat).
constexpr int32_t kKeepEvery = 8;
NetworkState keptState;  // large: kept out of the stack

struct RepeatSearch {
  bool on = false;
  int32_t keptAfter = -1;  // the sequence after which keptState was taken; -1: none

  // After sequence done; the period of the repeat found, or 0.
  int32_t Look(int32_t done) {
    if (keptAfter >= 0 && done - keptAfter <= kRepeatPeriods && HoldsNetworkState(keptState)) return done - keptAfter;
    if (done % kKeepEvery == 0) {
      CaptureNetworkState(keptState);
      keptAfter = done;
    }
    return 0;
  }
};

// The counters as the steps of so many whole sequences would have advanced them, wrapping like the
// machine's.
void AdvanceOver(int32_t sequences) {
  const uint32_t steps = static_cast<uint32_t>(static_cast<uint64_t>(sequences) * static_cast<uint64_t>(numPatterns));
  clockTime = static_cast<int32_t>(static_cast<uint32_t>(clockTime) + steps);
  if (trainOn) numCycles = static_cast<int32_t>(static_cast<uint32_t>(numCycles) + static_cast<uint32_t>(sequences));
}

}  // namespace

void RunSequences(int32_t n, const RunHooks& hooks, RepeatSkip* skip) {
  stopFlag = 0;
  // The kernels' layouts of the weights compared once now, and trusted until the run ends, unless a
  // writer says otherwise (see kernels/wide_kernels.h), and the view of the network with them.
  TrustLayouts();
  if (keepingSteps) KeepingNewRun();
  RepeatSearch search;
  if (skip) {
    skip->sequence = skip->period = 0;
    search.on = skip->allowed && !noiseOn && !hooks.step && !hooks.refresh && !keepingSteps;
  }
  for (int32_t s = 0; s < n; ++s) {
    StartSequence();
    bool complete = true;
    for (int16_t p = 0; p < numPatterns; ++p) {
      KeepLayoutsTrusted();
      RunStep(p, hooks);
      if (stopFlag) {
        complete = false;
        break;
      }
    }
    if (trainOn && complete) Advance(numCycles);
    if (updateMode == 2) Refresh(hooks);
    if (hooks.sequenceDone) hooks.sequenceDone(s + 1, n, hooks.context);
    if (stopFlag) break;
    if (!search.on) continue;
    if (const int32_t period = search.Look(s + 1)) {
      // The whole cycles left skipped; the phase left over is stepped as before.
      search.on = false;
      const int32_t cycles = (n - (s + 1)) / period;
      if (cycles == 0) continue;
      skip->sequence = s + 1;
      skip->period = period;
      AdvanceOver(cycles * period);
      s += cycles * period;
      if (hooks.sequenceDone) hooks.sequenceDone(s + 1, n, hooks.context);
      if (stopFlag) break;
    }
  }
  if (updateMode == 3) Refresh(hooks);
  EndLayoutTrust();
}

namespace {
[[noreturn]] void NetworkOutOfStep() {
  std::fprintf(stderr,
               "avalanche: the network's sizes, parameters or modes changed during a run other than by its "
               "steps, and nobody said WeightsWritten\n");
  std::abort();
}
}  // namespace

void TrustLayouts() {
  copiesThePattern = StepCopiesThePattern();
  TrustLayouts(MakeKernelView());
  viewTrusted = layoutsTrustedBy != nullptr;
}

void KeepTrusting() {
  // (The checking build trusts again at every step: the run's view must still be the globals'.)
  if (layoutChecks && viewTrusted &&
      (!SameView(kernelView, ViewOfGlobals()) || copiesThePattern != StepCopiesThePattern())) {
    NetworkOutOfStep();
  }
  TrustLayouts();
}

void EndLayoutTrust() {
  viewTrusted = false;
  EndLayoutTrust(ViewOfGlobals());
}

bool LayoutsHoldTheWeights() { return LayoutsHoldTheWeights(ViewOfGlobals()); }
