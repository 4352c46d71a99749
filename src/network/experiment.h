// What an experiment records of a run, beside the report: the values of every step (the trace),
// lossless; whether the weights have overflowed and the network has run away; and how well the
// network recalls its sequence (network/recall.h scores each step).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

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

// The trace's CSV: a header of the columns for the network's present sizes,
//   sequence,pattern,clock,winner,in1..inN,av1..avM,out1..outK,ext1..extK
// and one line per step. Each value is the shortest decimal that reads back to the same float;
// NaN is nan, the infinities inf and -inf.
std::string TraceHeader();
// The longest line FormatTraceRow can make, with its line break: 12 characters an integer and 16 a
// float, each with its comma.
#define AVALANCHE_ROW_VALUE(type, name, start, trace, as) \
  AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, AVALANCHE_ROW_ROOM)(type, 1)
#define AVALANCHE_ROW_HELD(type, name, capacity, trace, as, count) \
  AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, AVALANCHE_ROW_ROOM)(type, capacity)
#define AVALANCHE_ROW_OBTAINED(name, capacity, trace, as, count) \
  AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, AVALANCHE_ROW_ROOM)(float, capacity)
#define AVALANCHE_ROW_ROOM(type, values) +(std::is_floating_point_v<type> ? 16 : 12) * (values)
inline constexpr size_t kTraceRowCapacity =
    2 * 12 +
    AVALANCHE_NETWORK_RECORD(AVALANCHE_ROW_VALUE, AVALANCHE_SKIP, AVALANCHE_ROW_HELD, AVALANCHE_ROW_OBTAINED,
                             AVALANCHE_SKIP) +
    2;
#undef AVALANCHE_ROW_VALUE
#undef AVALANCHE_ROW_HELD
#undef AVALANCHE_ROW_OBTAINED
#undef AVALANCHE_ROW_ROOM
// Writes the line of the step, its line break included, into out; returns its length.
size_t FormatTraceRow(const TraceStep& step, char* out);

// The shortest decimal that reads back to the same value (nan, inf, -inf for the others); returns
// the length written into out, which must hold 32 characters.
size_t FormatShortest(float value, char* out);
size_t FormatShortest(double value, char* out);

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
// on a tie) and that magnitude, as the message of a runaway names them:
//   "the network ran away at sequence N: the largest magnitude in its grid weights is 3.3e+18
//    (above 1e6, or not finite)"
std::string RunawayMessage(int32_t sequence);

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
