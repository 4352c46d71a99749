// The sequence loop of a run, shared by the program's run command and the batch runner.
#pragma once
#include <cstdint>

#include "kernels/wide_kernels.h"

// What the one who runs the network does at the loop's fixed points; every hook is given context.
// A hook may read the network, never write its weights, sizes, parameters or modes itself: the run
// trusts the kernels' layouts of the weights and its view of the network between its steps. Writing
// them through RestoreNetworkState, ReadNetFile or InitializeNet is allowed (these say
// WeightsWritten), and so is setting stopFlag or doUpdateFlag; the sanitizers' build stops the
// program on any other write.
struct RunHooks {
  void* context = nullptr;
  // After the step's learning, before the refresh and before the clock advances: the moment of the
  // step's report block (time printed = steps taken before this one). Null: nothing written.
  void (*step)(int16_t p, void* context) = nullptr;
  // Redraws the layer views and the status panel; null draws nothing.
  void (*refresh)(void* context) = nullptr;
  // Gives the user a chance to stop between steps (may set stopFlag, doUpdateFlag); null: never.
  void (*checkEvent)(void* context) = nullptr;
  // Told after every sequence, with the number of sequences done; null: nobody listens.
  void (*sequenceDone)(int32_t done, int32_t total, void* context) = nullptr;
};

// The start of a sequence: an empty win list, a cleared avalanche layer, the stimulus applied.
void StartSequence();
// One step of pattern p: noise, activities, winner, learning while training, the step hook (the
// report block), the refresh the update mode asks for, the clock, the end-of-step bookkeeping, the
// event check.
void RunStep(int16_t p, const RunHooks& hooks);

// One step taken alone, as the step of a run it continues: the next pattern of the sequence in
// progress (its steps so far are the win list's slots filled from the first), or, where none is in
// progress (every pattern presented, or none yet), the first pattern of a new sequence, which it
// starts (StartSequence). The step's hooks as RunStep's; where the step ends the sequence, a
// training cycle is counted while training, and sequenceDone told (1 of 1). Returns the pattern
// stepped (from 0). stopFlag is neither read nor changed.
int16_t RunOneStep(const RunHooks& hooks);
// The pattern the next step alone takes (RunOneStep): 0 where it starts a new sequence.
int16_t NextStepPattern();

// Exact repeats skipped. Without noise, a step hook, a refresh or steps kept for explaining, a
// sequence's steps depend on nothing but the network's state (capture.h) as the sequence before
// left it, the counters apart; so once that state, after a sequence, is bit for bit what it was
// one to kRepeatPeriods sequences before, every later sequence repeats the cycle. The run then finishes without
// stepping whole cycles: the counters advance as their steps would have advanced them, and the sequences of the cycle's
// phase left over are stepped, so the network ends exactly as the whole run leaves it. sequenceDone is then told only
// of some sequences: those stepped and, once, the last one of the cycles skipped (the state then is the one after it);
// a caller whose hook must be told of every sequence, or that checks something other than the network's state in it,
// asks for no skipping.
inline constexpr int32_t kRepeatPeriods = 4;
struct RepeatSkip {
  bool allowed = false;  // asked for by the caller (refused with noise, a step hook, a refresh or keepingSteps)
  // What the run did: the sequence (from 1) after which the state was found to be the one it had
  // period sequences before, and from which the cycles were skipped; 0 when none were.
  int32_t sequence = 0;
  int32_t period = 0;
};

// Clears stopFlag, then presents the loaded sequence n times, as the update mode asks refreshing through the hooks,
// and stops early when stopFlag gets set. Ends with the final refresh of update mode 3. With skip
// allowed, exact repeats are skipped as above, and skip says whether they were.
void RunSequences(int32_t n, const RunHooks& hooks, RepeatSkip* skip = nullptr);

// The kernels' trust in their layouts of the weights (kernels/wide_kernels.h) and in the run's view
// of the network (KernelView, state.h), on the globals: a run trusts them from its start to its end
// (TrustLayouts, EndLayoutTrust), KeepLayoutsTrusted before each step; steps taken outside
// RunSequences that should run as a run's do the same. Between two steps of a run the network may
// change only by what says WeightsWritten; the checking build (layoutChecks) stops the program at
// the next step otherwise.
void TrustLayouts();
void EndLayoutTrust();
void KeepTrusting();
inline void KeepLayoutsTrusted() {
  if (LayoutsNeedTrust()) [[unlikely]] {
    KeepTrusting();
  }
}
// Whether the layouts that fit the sizes in use hold the weights' bits.
bool LayoutsHoldTheWeights();
