// The trace's lossless CSV text: its header for the network's sizes and a step's line.
#include "files/trace_text.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "files/shortest.h"
#include "network/avalanche.h"

namespace {

// Leaves a comma after the value, which FormatTraceRow relies on. The longest float text, such as
// -1.17549435e-38, is 15 characters, so 16 with its comma.
char* Append(char* at, float value) {
  at += FormatShortest(value, at);
  *at++ = ',';
  return at;
}

char* Append(char* at, long value) {
  // Room enough for 32-bit values: -2147483648 takes 11 characters. A longer number would not fit,
  // and to_chars would then leave no usable text.
  at = std::to_chars(at, at + 12, value).ptr;
  *at++ = ',';
  return at;
}
// Without this overload an int32_t would convert equally well to float or long, and the call would
// be ambiguous.
char* Append(char* at, int32_t value) { return Append(at, static_cast<long>(value)); }
char* Append(char* at, int16_t value) { return Append(at, static_cast<long>(value)); }

void Columns(std::string& line, const char* name, int count) {
  // Titles count from 1 while a row reads its arrays from 0, so element 0 stands under the title
  // ending in 1. A count of 0 adds no column.
  for (int i = 1; i <= count; ++i) {
    line += ',';
    line += name;
    line += std::to_string(i);
  }
}

}  // namespace

std::string TraceHeader() {
  TraceStep sizes;  // the sizes that count the arrays' columns
#define AVALANCHE_SIZE_ONE(name, as) sizes.as = name;
#define AVALANCHE_SIZE_VALUE(type, name, start, trace, as) \
  AVALANCHE_IF_TRACE(trace, TRACE_COUNT, AVALANCHE_SIZE_ONE)(name, as)
  // This pass must come before the titles, which read their column counts from sizes.
  AVALANCHE_NETWORK_RECORD(AVALANCHE_SIZE_VALUE, AVALANCHE_SKIP, AVALANCHE_SKIP, AVALANCHE_SKIP, AVALANCHE_SKIP)
#undef AVALANCHE_SIZE_ONE
#undef AVALANCHE_SIZE_VALUE
  std::string line = "sequence,pattern";
#define AVALANCHE_HEADER_ONE(as) line += "," #as;
#define AVALANCHE_HEADER_VALUE(type, name, start, trace, as) \
  AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, AVALANCHE_HEADER_ONE)(as)
#define AVALANCHE_HEADER_MANY(as, count) Columns(line, #as, sizes.count);
#define AVALANCHE_HEADER_HELD(type, name, capacity, trace, as, count) \
  AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, AVALANCHE_HEADER_MANY)(as, count)
#define AVALANCHE_HEADER_OBTAINED(name, capacity, trace, as, count) \
  AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, AVALANCHE_HEADER_MANY)(as, count)
  // FormatTraceRow walks the same record with the same choice of entries; a change to one alone
  // would shift values under wrong titles.
  AVALANCHE_NETWORK_RECORD(AVALANCHE_HEADER_VALUE, AVALANCHE_SKIP, AVALANCHE_HEADER_HELD, AVALANCHE_HEADER_OBTAINED,
                           AVALANCHE_SKIP)
#undef AVALANCHE_HEADER_ONE
#undef AVALANCHE_HEADER_VALUE
#undef AVALANCHE_HEADER_MANY
#undef AVALANCHE_HEADER_HELD
#undef AVALANCHE_HEADER_OBTAINED
  line += '\n';
  return line;
}

size_t FormatTraceRow(const TraceStep& s, char* out) {
  char* at = out;
  at = Append(at, s.sequence);
  at = Append(at, s.pattern);
#define AVALANCHE_ROW_ONE(as) at = Append(at, s.as);
#define AVALANCHE_ROW_VALUE(type, name, start, trace, as) AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, AVALANCHE_ROW_ONE)(as)
// The count is the step's own, so a row matches the header only while the network's sizes stay as
// they were when it was made.
#define AVALANCHE_ROW_MANY(as, count) \
  for (int i = 0; i < s.count; ++i) at = Append(at, s.as[i]);
#define AVALANCHE_ROW_HELD(type, name, capacity, trace, as, count) \
  AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, AVALANCHE_ROW_MANY)(as, count)
#define AVALANCHE_ROW_OBTAINED(name, capacity, trace, as, count) \
  AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, AVALANCHE_ROW_MANY)(as, count)
  AVALANCHE_NETWORK_RECORD(AVALANCHE_ROW_VALUE, AVALANCHE_SKIP, AVALANCHE_ROW_HELD, AVALANCHE_ROW_OBTAINED,
                           AVALANCHE_SKIP)
#undef AVALANCHE_ROW_ONE
#undef AVALANCHE_ROW_VALUE
#undef AVALANCHE_ROW_MANY
#undef AVALANCHE_ROW_HELD
#undef AVALANCHE_ROW_OBTAINED
  at[-1] = '\n';
  // The line break replaced the last comma, so it is counted here; no terminating zero is written.
  return static_cast<size_t>(at - out);
}
