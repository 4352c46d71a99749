// The trace of every step, its lossless CSV form, the overflow check and the recall error.
#include "network/experiment.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernels/exact.h"
#include "kernels/paths.h"
#include "kernels/shadow.h"
#include "kernels/wide_kernels.h"
#include "network/avalanche.h"
#include "network/capture.h"
#include "network/recent_texts.h"
#include "network/run.h"
#include "network/shortest.h"

namespace {

// The standard library's shortest decimal where it has one for floating point; the same text made
// with printf where it has not (the web build's library).
template <typename T>
size_t ToChars(T value, char* out) {
#if defined(__EMSCRIPTEN__)
  if (std::isinf(value)) {
    const char* text = value < 0 ? "-inf" : "inf";
    std::memcpy(out, text, std::strlen(text));
    return std::strlen(text);
  }
  return ShortestByPrintf(value, out);
#else
  return static_cast<size_t>(std::to_chars(out, out + 32, value).ptr - out);
#endif
}

RecentTexts recent;

size_t FormatUncached(float value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return 3;
  }
  // Infinities come out as "inf" and "-inf", others as the shortest round-trip decimal.
  return ToChars(value, out);
}

// Formats a value missing from the cache, and keeps it there.
[[gnu::noinline]] size_t FormatAndKeep(float value, uint32_t bits, size_t slot, char* out) {
  const size_t length = FormatUncached(value, out);
  recent.Keep(bits, slot, out, length);
  return length;
}

// Writes the value's shortest text into out, which has room for 16 characters more.
inline size_t Shortest(float value, char* out) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Most of all: the patterns' and the winners' zeros and ones.
  if (bits == 0) {
    *out = '0';
    return 1;
  }
  if (bits == 0x3F800000u) {
    *out = '1';
    return 1;
  }
  const size_t slot = RecentTexts::SlotOf(bits);
  if (const size_t length = recent.Find(bits, slot, out)) return length;
  return FormatAndKeep(value, bits, slot, out);
}

char* Append(char* at, float value) {
  at += Shortest(value, at);
  *at++ = ',';
  return at;
}

char* Append(char* at, long value) {
  at = std::to_chars(at, at + 12, value).ptr;
  *at++ = ',';
  return at;
}
char* Append(char* at, int32_t value) { return Append(at, static_cast<long>(value)); }
char* Append(char* at, int16_t value) { return Append(at, static_cast<long>(value)); }

void Columns(std::string& line, const char* name, int count) {
  for (int i = 1; i <= count; ++i) {
    line += ',';
    line += name;
    line += std::to_string(i);
  }
}

// Adds each step's grid error of the recall sequence.
struct RecallSum {
  double total = 0.0;
  int steps = 0;
};

void AddStepError(int16_t, void* context) {
  RecallSum& sum = *static_cast<RecallSum*>(context);
  sum.total += GridError();
  ++sum.steps;
}

}  // namespace

// The trace's members and columns, field by field of the record (state.h): a size or a value of one
// column copied as it is, an array's values up to the size that counts them.
void TakeTraceStep(int32_t sequence, int16_t p, TraceStep& step) {
  step.sequence = sequence;
  step.pattern = static_cast<int16_t>(p + 1);
#define AVALANCHE_TAKE_ONE(name, as) step.as = name;
#define AVALANCHE_TAKE_VALUE(type, name, start, trace, as)   \
  AVALANCHE_IF_TRACE(trace, TRACE_COUNT, AVALANCHE_TAKE_ONE) \
  (name, as) AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, AVALANCHE_TAKE_ONE)(name, as)
#define AVALANCHE_TAKE_MANY(name, as, count) \
  std::memcpy(step.as, name, sizeof(step.as[0]) * static_cast<size_t>(step.count));
#define AVALANCHE_TAKE_HELD(type, name, capacity, trace, as, count) \
  AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, AVALANCHE_TAKE_MANY)(name, as, count)
#define AVALANCHE_TAKE_OBTAINED(name, capacity, trace, as, count) \
  AVALANCHE_IF_TRACE(trace, TRACE_COLUMN, AVALANCHE_TAKE_MANY)(name, as, count)
  AVALANCHE_NETWORK_RECORD(AVALANCHE_TAKE_VALUE, AVALANCHE_SKIP, AVALANCHE_TAKE_HELD, AVALANCHE_TAKE_OBTAINED,
                           AVALANCHE_SKIP)
#undef AVALANCHE_TAKE_ONE
#undef AVALANCHE_TAKE_VALUE
#undef AVALANCHE_TAKE_MANY
#undef AVALANCHE_TAKE_HELD
#undef AVALANCHE_TAKE_OBTAINED
}

std::string TraceHeader() {
  TraceStep sizes;  // the sizes that count the arrays' columns
#define AVALANCHE_SIZE_ONE(name, as) sizes.as = name;
#define AVALANCHE_SIZE_VALUE(type, name, start, trace, as) \
  AVALANCHE_IF_TRACE(trace, TRACE_COUNT, AVALANCHE_SIZE_ONE)(name, as)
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
  return static_cast<size_t>(at - out);
}

size_t FormatShortest(float value, char* out) { return Shortest(value, out); }

size_t FormatShortest(double value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return 3;
  }
  return ToChars(value, out);
}

namespace {
double ErrorOf(const float* grid) {
  double cells = 0.0;
  for (int k = 0; k < outSize; ++k) {
    cells += std::fabs(static_cast<double>(grid[k]) - static_cast<double>(extPattern[k]));
  }
  return cells / outSize;
}
}  // namespace

double GridError() { return ErrorOf(activity3); }

void StartGridShadow(GridShadow& shadow) {
  std::memcpy(shadow.grid, activity3, sizeof(float) * static_cast<size_t>(outSize));
}

namespace {

// The copy's error: four sums side by side (for cells k + 0..3; the cells past the last four into
// the first), not one in cell order: the copy's error is drawn, not kept, and one sum's additions
// wait for each other. (PlainShadowStep, kernels/shadow.h, is its fast form with the copy's step.)
double ShadowError(const float* grid) {
  double part[4] = {0.0, 0.0, 0.0, 0.0};
  int k = 0;
  for (; k + 4 <= outSize; k += 4)
    for (int i = 0; i < 4; ++i)
      part[i] += std::fabs(static_cast<double>(grid[k + i]) - static_cast<double>(extPattern[k + i]));
  for (; k < outSize; ++k) part[0] += std::fabs(static_cast<double>(grid[k]) - static_cast<double>(extPattern[k]));
  return (part[0] + part[1] + part[2] + part[3]) / outSize;
}

}  // namespace

double StepGridShadow(GridShadow& shadow) {
  if (!trainOn || runMode == 2) {
    StartGridShadow(shadow);
    return GridError();
  }
  if (PlainFloatPath()) return PlainShadowStep(KernelView(), shadow.grid);
  RecallGridStep(shadow.grid);
  return ShadowError(shadow.grid);
}

bool AnyWeightNotFinite() {
  // A float is infinite or NaN when its exponent bits are all set; or-ed over the block, so that
  // the test runs on vectors.
  const auto anyNotFinite = [](const float* w, int n) {
    uint32_t found = 0;
    for (int i = 0; i < n; ++i) {
      uint32_t bits;
      std::memcpy(&bits, w + i, sizeof bits);
      found |= static_cast<uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
    }
    return found != 0;
  };
  // (During a run the learning's pass may have looked at weights1 and weights2 as it wrote them.)
  const Overflow learned = LearnedOverflow(weights1, midSize * inSize, weights2, outSize * midSize);
  if (learned != Overflow::kUnknown) return learned == Overflow::kFound || anyNotFinite(avalWts, midSize * midSize);
  return anyNotFinite(weights1, midSize * inSize) || anyNotFinite(avalWts, midSize * midSize) ||
         anyNotFinite(weights2, outSize * midSize);
}

double RecallError() {
  static NetworkState kept;  // large: kept out of the stack
  CaptureNetworkState(kept);
  trainOn = 0;
  RecallSum sum;
  RunHooks hooks;
  hooks.context = &sum;
  hooks.step = AddStepError;
  RunSequences(1, hooks);
  RestoreNetworkState(kept);
  return sum.steps ? sum.total / sum.steps : 0.0;
}
