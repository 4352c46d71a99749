// The sequence loop of a run, shared by the program's run command and the batch runner.
#pragma once
#include <cstdint>

struct RunHooks {
  // Redraws the layer views and the status panel; null draws nothing.
  void (*refresh)() = nullptr;
  // Gives the user a chance to stop between steps (may set stopFlag, doUpdateFlag); null: never.
  void (*checkEvent)() = nullptr;
  // Told after every sequence, with the number of sequences done; null: nobody listens.
  void (*sequenceDone)(int32_t done, int32_t total) = nullptr;
};

// The start of a sequence: an empty win list, a cleared avalanche layer, the stimulus applied.
void StartSequence();
// One step of pattern p: noise, activities, winner, learning while training, the report block,
// the refresh the update mode asks for, the clock, the end-of-step bookkeeping, the event check.
void RunStep(int16_t p, const RunHooks& hooks);

// Clears stopFlag, then presents the loaded sequence n times, as the update mode asks refreshing through the hooks,
// and stops early when stopFlag gets set. Ends with the final refresh of update mode 3.
void RunSequences(int32_t n, const RunHooks& hooks);
