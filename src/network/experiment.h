// What an experiment records of a run, beside the report: the values of every step (the trace),
// lossless; whether the weights have overflowed; and how well the network recalls its sequence.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "network/state.h"

// One step as the trace records it, taken at the moment of the report block (after learning,
// before the clock advances).
struct TraceStep {
  int32_t sequence;  // of this run, from 1
  int16_t pattern;   // from 1
  int32_t clock;     // the clock time the report block shows
  int16_t winner;
  int16_t inputs, units, cells;  // inSize, midSize, outSize
  float in[kMaxInUnits];         // activity1
  float av[kMaxMidUnits];        // activity2
  float out[kMaxOutCells];       // activity3
  float ext[kMaxOutCells];       // the external pattern as presented (extPattern, noise included)
};

// The step of pattern p (from 0) of the given sequence (from 1), from the network's globals.
void TakeTraceStep(int32_t sequence, int16_t p, TraceStep& step);

// The trace's CSV: a header of the columns for the network's present sizes,
//   sequence,pattern,clock,winner,in1..inN,av1..avM,out1..outK,ext1..extK
// and one line per step. Each value is the shortest decimal that reads back to the same float;
// NaN is nan, the infinities inf and -inf.
std::string TraceHeader();
// The longest line FormatTraceRow can make, with its line break.
inline constexpr size_t kTraceRowCapacity = 4 * 12 + (kMaxInUnits + kMaxMidUnits + 2 * kMaxOutCells) * 16 + 2;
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

// One sequence of recall on a copy of the whole state (random generator included), with training
// off and every other setting as it is, the state then put back untouched. At each step the mean
// over the grid's cells of |grid activity - the external pattern as presented|; the result is the
// mean of these over the steps, summed in double precision in step and cell order. 0 for a network
// that recalls its sequence perfectly. The arrays must have been obtained and a sequence loaded.
double RecallError();
