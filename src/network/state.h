// The network's whole state, as one record of its fields: sizes, parameters, flags, counters, file
// names and arrays, with the globals made from it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernels/capacity.h"
#include "kernels/view.h"
#include "kernels/wide_kernels.h"

// Capacities: the largest network the limits admit (kernels/capacity.h: the kernels are written for
// it), and the file names' buffers.
inline constexpr int kFileNameSize = 80;
inline constexpr int kPathSize = 40;

// The record: every field of the network once. From it are made the globals' declarations (below)
// and definitions with their start-up values (state.cpp), the arrays GetMemory obtains,
// NetworkState with capture and restore (capture.h), and the trace's columns (experiment.h); a field
// added here is in every one of them, and the round trip of every field is tested
// (tests/network/state_test.cpp). A consumer passes five macros, called for each field in order:
//   VALUE(type, name, start, trace, as)           a number: a global of the type, start-up value start
//   TEXT(name, capacity)                          a file name: a global char array, start-up value ""
//   HELD(type, name, capacity, trace, as, count)  a global array of fixed capacity, start-up value 0s
//   OBTAINED(name, capacity, trace, as, count)    a float array obtained by GetMemory, in this order,
//                                                 whose global points at it (start-up value: null)
//   KEPT(type, name, take, put)                   state kept elsewhere: take() gives it, put(v) sets it
// trace says what the trace keeps of the field: NOT_TRACED; TRACE_COUNT, a size the trace's steps
// keep as their member `as`; or TRACE_COLUMN, the trace's column `as` (for an array, columns as1 to
// asN, N being the step's member `count`), in the record's order after the sequence and the pattern.
// (Unused arguments are _.)
#define AVALANCHE_NETWORK_RECORD(VALUE, TEXT, HELD, OBTAINED, KEPT)                          \
  /* The layers' sizes: the columns and rows of the input, the avalanche layer and the grid, \
     and the units of each. */                                                               \
  VALUE(int16_t, x_in, 1, NOT_TRACED, _)                                                     \
  VALUE(int16_t, y_in, 10, NOT_TRACED, _)                                                    \
  VALUE(int16_t, x_mid, 1, NOT_TRACED, _)                                                    \
  VALUE(int16_t, y_mid, 10, NOT_TRACED, _)                                                   \
  VALUE(int16_t, x_out, 10, NOT_TRACED, _)                                                   \
  VALUE(int16_t, y_out, 10, NOT_TRACED, _)                                                   \
  VALUE(int16_t, inSize, 0, TRACE_COUNT, inputs)                                             \
  VALUE(int16_t, midSize, 0, TRACE_COUNT, units)                                             \
  VALUE(int16_t, outSize, 0, TRACE_COUNT, cells)                                             \
  /* The layers' parameters: the avalanche layer's, the grid's, the noise's. */              \
  VALUE(float, Activity, 0.5f, NOT_TRACED, _)                                                \
  VALUE(float, Threshold, 0.3f, NOT_TRACED, _)                                               \
  VALUE(float, Forgetting, 0.1f, NOT_TRACED, _)                                              \
  VALUE(float, Gain, 0.35f, NOT_TRACED, _)                                                   \
  VALUE(float, Activity2, 0.95f, NOT_TRACED, _)                                              \
  VALUE(float, Threshold2, 0.25f, NOT_TRACED, _)                                             \
  VALUE(float, Forgetting2, 0.1f, NOT_TRACED, _)                                             \
  VALUE(float, Gain2, 0.05f, NOT_TRACED, _)                                                  \
  VALUE(float, noiseLevel, 0.0f, NOT_TRACED, _)                                              \
  /* Flags and modes. */                                                                     \
  VALUE(uint8_t, noiseOn, 0, NOT_TRACED, _)                                                  \
  VALUE(uint8_t, trainOn, 1, NOT_TRACED, _)                                                  \
  VALUE(uint8_t, stopFlag, 1, NOT_TRACED, _)                                                 \
  VALUE(uint8_t, reportFileOpen, 0, NOT_TRACED, _)                                           \
  VALUE(uint8_t, netDefined, 0, NOT_TRACED, _)                                               \
  VALUE(uint8_t, inputDefined, 0, NOT_TRACED, _)                                             \
  VALUE(int16_t, runMode, 1, NOT_TRACED, _)                                                  \
  VALUE(int16_t, updateMode, 1, NOT_TRACED, _)                                               \
  VALUE(int16_t, doUpdateFlag, 1, NOT_TRACED, _)                                             \
  /* Whether each step keeps what it reads, to be explained (network/explain.h). */          \
  VALUE(uint8_t, keepingSteps, 0, NOT_TRACED, _)                                             \
  /* Counters. */                                                                            \
  VALUE(int32_t, clockTime, 0, TRACE_COLUMN, clock)                                          \
  VALUE(int32_t, numCycles, 0, NOT_TRACED, _)                                                \
  VALUE(int16_t, numPatterns, 1, NOT_TRACED, _)                                              \
  /* File names. */                                                                          \
  TEXT(netFile, kFileNameSize)                                                               \
  TEXT(dataFile, kFileNameSize)                                                              \
  TEXT(reportFile, kFileNameSize)                                                            \
  TEXT(pathFile, kPathSize)                                                                  \
  /* The winner of the last step, and the win list of the sequence. */                       \
  VALUE(int16_t, winner, 0, TRACE_COLUMN, winner)                                            \
  HELD(int16_t, winList, kWinListSlots, NOT_TRACED, _, _)                                    \
  /* The eight arrays, obtained once by GetMemory at the largest network's capacity. */      \
  OBTAINED(weights1, kWeights1Capacity, NOT_TRACED, _, _)                                    \
  OBTAINED(avalWts, kAvalWtsCapacity, NOT_TRACED, _, _)                                      \
  OBTAINED(weights2, kWeights2Capacity, NOT_TRACED, _, _)                                    \
  OBTAINED(activity1, kActivity1Capacity, TRACE_COLUMN, in, inputs)                          \
  OBTAINED(activity2, kActivity2Capacity, TRACE_COLUMN, av, units)                           \
  OBTAINED(activity3, kActivity3Capacity, TRACE_COLUMN, out, cells)                          \
  OBTAINED(inpats, kInpatsCapacity, NOT_TRACED, _, _)                                        \
  OBTAINED(outpats, kOutpatsCapacity, NOT_TRACED, _, _)                                      \
  /* The step's working data: the external pattern as presented (noise included), and the    \
     activities of the step before. */                                                       \
  HELD(float, extPattern, kMaxOutCells, TRACE_COLUMN, ext, cells)                            \
  HELD(float, prevActivity1, kMaxInUnits, NOT_TRACED, _, _)                                  \
  HELD(float, prevActivity2, kMaxMidUnits, NOT_TRACED, _, _)                                 \
  /* The random generator (network/random.h). */                                             \
  KEPT(uint32_t, randomState, RandomState, SeedRandom)

// For consumers of the trace: AVALANCHE_IF_TRACE(trace, kind, X) is X where trace is kind
// (TRACE_COUNT or TRACE_COLUMN) and swallows X's arguments otherwise, as in
// AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, MAKE_COLUMN)(type, as).
#define AVALANCHE_IF_TRACE(trace, kind, X) AVALANCHE_IF_##trace##_##kind(X)
#define AVALANCHE_IF_NOT_TRACED_TRACE_COUNT(X) AVALANCHE_NOTHING
#define AVALANCHE_IF_NOT_TRACED_TRACE_COLUMN(X) AVALANCHE_NOTHING
#define AVALANCHE_IF_TRACE_COUNT_TRACE_COUNT(X) X
#define AVALANCHE_IF_TRACE_COUNT_TRACE_COLUMN(X) AVALANCHE_NOTHING
#define AVALANCHE_IF_TRACE_COLUMN_TRACE_COUNT(X) AVALANCHE_NOTHING
#define AVALANCHE_IF_TRACE_COLUMN_TRACE_COLUMN(X) X
#define AVALANCHE_NOTHING(...)
// A consumer's macro for the kinds it leaves out.
#define AVALANCHE_SKIP(...)

// The globals.
#define AVALANCHE_DECLARE_VALUE(type, name, start, trace, as) extern type name;
#define AVALANCHE_DECLARE_TEXT(name, capacity) extern char name[capacity];
#define AVALANCHE_DECLARE_HELD(type, name, capacity, trace, as, count) extern type name[capacity];
#define AVALANCHE_DECLARE_OBTAINED(name, capacity, trace, as, count) extern float* name;
AVALANCHE_NETWORK_RECORD(AVALANCHE_DECLARE_VALUE, AVALANCHE_DECLARE_TEXT, AVALANCHE_DECLARE_HELD,
                         AVALANCHE_DECLARE_OBTAINED, AVALANCHE_SKIP)
#undef AVALANCHE_DECLARE_VALUE
#undef AVALANCHE_DECLARE_TEXT
#undef AVALANCHE_DECLARE_HELD
#undef AVALANCHE_DECLARE_OBTAINED

// Allocates the eight arrays, cleared, in their fixed order; 1 when all were obtained. On a failure
// the message box is shown and the arrays obtained so far stay for FreeMemory.
uint8_t GetMemory();
// Releases the arrays and nulls their globals; harmless on arrays never obtained.
void FreeMemory();

// Said by whoever writes the network, where it may be during a run (other than by the steps
// themselves, or a hook's stopFlag and doUpdateFlag): its weights, sizes, parameters or modes, before
// or after. The kernels' layouts of the weights are then compared with them again before they are
// used (see kernels/wide_kernels.h), and the kernels are given a view made anew (KernelView).
void WeightsWritten();

// The allocator GetMemory uses (calloc unless a test replaces it).
extern void* (*NetworkAllocator)(size_t count, size_t size);

// Puts every global back to its start-up value (the arrays stay as they are).
void ResetNetworkGlobals();

// The globals as the kernels take them (the arrays must have been obtained).
inline NetworkView ViewOfGlobals() {
  NetworkView v;
#define AVALANCHE_VIEW_OF(type, name) v.name = name;
#define AVALANCHE_VIEW_AT(type, name) v.name = &name;
  AVALANCHE_VIEW(AVALANCHE_VIEW_OF, AVALANCHE_VIEW_OF, AVALANCHE_VIEW_AT)
#undef AVALANCHE_VIEW_OF
#undef AVALANCHE_VIEW_AT
  return v;
}
// Whether two views show the same, bit for bit.
bool SameView(const NetworkView& a, const NetworkView& b);

// The view the kernels are given: while a run trusts the kernels' layouts (network/run.h), the one
// made when the trust began, as the globals still are (only a writer that says WeightsWritten
// changes what it shows, and that ends the trust); otherwise the globals' view, made now. (A step
// takes the run's view as it takes the layouts: without making it again.)
extern NetworkView kernelView;
extern bool viewTrusted;
// kernelView made from the globals. (Its arrays change only when GetMemory or FreeMemory obtains or
// releases them, which point it at them again: it is made anew from the globals' values alone.)
const NetworkView& MakeKernelView();
inline const NetworkView& KernelView() { return viewTrusted ? kernelView : MakeKernelView(); }
