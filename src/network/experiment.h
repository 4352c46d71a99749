// What an experiment records of a run, beside the report: the values of every step (the trace;
// its text is files/trace_text.h); whether the weights have overflowed and the network has run away; and how well the
// network recalls its sequence (network/recall.h scores each step).
#pragma once
#include <cstddef>
#include <cstdint>

#include "network/state.h"

// One step as the trace records it, taken at the moment of the report block (after learning,
// before the clock advances): the sequence and the pattern, then the fields the record (state.h)
// traces, each a member of its trace name (clock, winner; the sizes inputs, units, cells; the
// activities in, av, out and the external pattern as presented, ext).
struct TraceStep {
  int32_t sequence;  // of this run, from 1
  int16_t pattern;   // from 1
#define AVALANCHE_STEP_MEMBER(type, as, capacity) type as capacity;
#define AVALANCHE_STEP_VALUE(type, name, start, trace, as)      \
  AVALANCHE_IF_TRACE(trace, TRACE_COUNT, AVALANCHE_STEP_MEMBER) \
  (type, as, ) AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, AVALANCHE_STEP_MEMBER)(type, as, )
#define AVALANCHE_STEP_HELD(type, name, capacity, trace, as, count) \
  AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, AVALANCHE_STEP_MEMBER)(type, as, [capacity])
#define AVALANCHE_STEP_OBTAINED(name, capacity, trace, as, count) \
  AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, AVALANCHE_STEP_MEMBER)(float, as, [capacity])
  AVALANCHE_NETWORK_RECORD(AVALANCHE_STEP_VALUE, AVALANCHE_SKIP, AVALANCHE_STEP_HELD, AVALANCHE_STEP_OBTAINED,
                           AVALANCHE_SKIP)
#undef AVALANCHE_STEP_MEMBER
#undef AVALANCHE_STEP_VALUE
#undef AVALANCHE_STEP_HELD
#undef AVALANCHE_STEP_OBTAINED
};

// The step of pattern p (from 0) of the given sequence (from 1), from the network's globals.
void TakeTraceStep(int32_t sequence, int16_t p, TraceStep& step);

// The grid's error at this moment: the mean over its cells of |grid activity - the external
// pattern as presented|, summed in double precision in cell order.
double GridError();

// The grid's own answer while it learns. While training the grid is driven to the external
// pattern, so its error is 0: a copy of it takes each step's recall instead (the winners' signals
// through the grid weights as the step's learning left them, as with training off); without
// training, or in run mode 2, the copy is the grid.
struct alignas(64) GridShadow {
  float grid[kMaxOutCells];
};
// Starts the copy from the grid (at a run's start).
void StartGridShadow(GridShadow& shadow);
// At the moment of a step's report block: the copy takes the step, and its error is the result
// (GridError's without training; while training the copy's, summed in another order).
double StepGridShadow(GridShadow& shadow);

// Whether any weight in use (input, lateral or grid) is infinite or NaN.
bool AnyWeightNotFinite();

// A network that runs away: a weight in use (input, lateral, grid) or an activity of the three
// layers whose magnitude is above this, or that is infinite or NaN.
inline constexpr float kRunawayMagnitude = 1e6f;
bool AnyWeightBeyond();
bool AnyActivityBeyond();
// The array of the largest magnitude (a NaN above infinity above every number; the first of input
// weights, lateral weights, grid weights, input activities, avalanche activities, grid activities
// on a tie), as the message of a runaway names it ("grid weights"), and that magnitude (every NaN
// as the one pattern 0x7FC00000) into magnitude.
const char* LargestMagnitude(float& magnitude);

// What a run watches after each of its sequences: the first sequence after which a weight was
// infinite or NaN (overflow), and the first after which the network ran away (runaway); 0: none yet.
struct RunWatch {
  int32_t overflow = 0;
  int32_t runaway = 0;
  bool lookedOnce = false;
};
inline constexpr int kOverflowFound = 1;
inline constexpr int kRunawayFound = 2;
// Looks at the network after sequence done (from 1) of a run; returns what it found for the first
// time (kOverflowFound, kRunawayFound, or both). Weights change only while training: without it
// one look at them is enough, and the activities are looked at after every sequence.
int WatchRun(RunWatch& watch, int32_t done);

// The recall error of one sequence of recall on a copy of the network (network/recall.h): the mean
// over its steps of the mean over the grid's cells of |grid activity - stored pattern|. 0 for a
// network that recalls its sequence perfectly. The arrays must have been obtained and a sequence
// loaded.
double RecallError();
