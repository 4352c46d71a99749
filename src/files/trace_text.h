// The trace's CSV text of the steps the network takes (network/experiment.h): lossless, one line a step.
#pragma once
#include <cstddef>
#include <string>
#include <type_traits>

#include "network/experiment.h"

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
