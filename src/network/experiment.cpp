// The trace of every step, the grid's error and its copy, and what a run watches: overflow and runaway.
#include "network/experiment.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "kernels/exact.h"
#include "kernels/paths.h"
#include "kernels/shadow.h"
#include "kernels/wide_kernels.h"
#include "network/avalanche.h"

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

namespace {

// The bits of a float's magnitude: as whole numbers, those of a NaN above those of infinity above
// those of every number, in the order of the magnitudes.
uint32_t MagnitudeBits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits & 0x7FFFFFFFu;
}

constexpr uint32_t kRunawayBits = 0x49742400u;  // those of kRunawayMagnitude, 1e6
constexpr uint32_t kOneNaN = 0x7FC00000u;

// Or-ed over the block, so that the test runs on vectors.
bool AnyBeyond(const float* values, int n) {
  uint32_t found = 0;
  for (int i = 0; i < n; ++i) found |= static_cast<uint32_t>(MagnitudeBits(values[i]) > kRunawayBits);
  return found != 0;
}

struct Watched {
  const char* name;
  const float* values;
  int count;
};

}  // namespace

bool AnyWeightBeyond() {
  return AnyBeyond(weights1, midSize * inSize) || AnyBeyond(avalWts, midSize * midSize) ||
         AnyBeyond(weights2, outSize * midSize);
}

bool AnyActivityBeyond() {
  return AnyBeyond(activity1, inSize) || AnyBeyond(activity2, midSize) || AnyBeyond(activity3, outSize);
}

const char* LargestMagnitude(float& magnitude) {
  const Watched arrays[] = {
      {"input weights", weights1, midSize * inSize}, {"lateral weights", avalWts, midSize * midSize},
      {"grid weights", weights2, outSize * midSize}, {"input activities", activity1, inSize},
      {"avalanche activities", activity2, midSize},  {"grid activities", activity3, outSize}};
  const char* name = arrays[0].name;
  uint32_t largest = 0;
  bool any = false;
  for (const Watched& a : arrays) {
    for (int i = 0; i < a.count; ++i) {
      // Every NaN the same: one NaN ties with another, whatever their patterns.
      const uint32_t bits = std::isnan(a.values[i]) ? kOneNaN : MagnitudeBits(a.values[i]);
      if (!any || bits > largest) name = a.name, largest = bits, any = true;
    }
  }
  std::memcpy(&magnitude, &largest, sizeof magnitude);
  return name;
}

int WatchRun(RunWatch& w, int32_t done) {
  if (w.overflow && w.runaway) return 0;
  const bool weightsMayHaveChanged = trainOn || !w.lookedOnce;
  w.lookedOnce = true;
  // A weight that is not finite is beyond: the look for one is made only where the first finds any.
  const bool weightsBeyond = weightsMayHaveChanged && AnyWeightBeyond();
  int found = 0;
  if (!w.overflow && weightsBeyond && AnyWeightNotFinite()) {
    w.overflow = done;
    found |= kOverflowFound;
  }
  if (!w.runaway && (weightsBeyond || AnyActivityBeyond())) {
    w.runaway = done;
    found |= kRunawayFound;
  }
  return found;
}
