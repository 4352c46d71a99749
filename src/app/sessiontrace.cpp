// The session's trace: the steps' values kept compactly, formatted when the page asks for them.
#include "app/sessiontrace.h"

#include <cstring>
#include <memory>
#include <vector>

#include "network/experiment.h"
#include "network/state.h"

namespace {

// The steps are kept in chunks that are never moved (a growing array would copy all it holds
// again and again): each step its four numbers (as bits) and its values, in one chunk.
constexpr size_t kChunk = size_t{1} << 16;  // values a chunk, 256 KB
std::vector<std::unique_ptr<float[]>> chunks;
size_t used = kChunk;  // in the last chunk
// Chunks made ready while the program waited: the memory of a fresh chunk costs a fault of the
// system's for every page the first time it is written.
std::vector<std::unique_ptr<float[]>> ready;
constexpr size_t kReady = 4;

float* Room(size_t n) {
  if (used + n > kChunk) {
    if (!ready.empty()) {
      chunks.push_back(std::move(ready.back()));
      ready.pop_back();
    } else {
      chunks.emplace_back(new float[kChunk]);
    }
    used = 0;
  }
  float* at = chunks.back().get() + used;
  used += n;
  return at;
}

// Steps of one network's sizes, in order.
struct Part {
  std::string header;
  int16_t inputs = 0, units = 0, cells = 0;
  size_t steps = 0;
};

std::vector<Part> parts;
size_t steps = 0, values = 0;

size_t Width(const Part& p) { return 4 + static_cast<size_t>(p.inputs + p.units + 2 * p.cells); }

}  // namespace

bool KeepSessionStep(int32_t sequence, int16_t p) {
  // The values TakeTraceStep takes, straight from the globals into the chunk: one copy, not two.
  const size_t width = 4 + static_cast<size_t>(inSize + midSize + 2 * outSize);
  if (values + width > kSessionTraceValues) return false;
  if (parts.empty() || parts.back().inputs != inSize || parts.back().units != midSize ||
      parts.back().cells != outSize) {
    Part part;
    part.header = TraceHeader();
    part.inputs = inSize;
    part.units = midSize;
    part.cells = outSize;
    parts.push_back(std::move(part));
  }
  float* at = Room(width);
  const int32_t numbers[4] = {sequence, static_cast<int32_t>(p + 1), clockTime, winner};
  std::memcpy(at, numbers, sizeof numbers);
  at += 4;
  std::memcpy(at, activity1, sizeof(float) * static_cast<size_t>(inSize));
  at += inSize;
  std::memcpy(at, activity2, sizeof(float) * static_cast<size_t>(midSize));
  at += midSize;
  std::memcpy(at, activity3, sizeof(float) * static_cast<size_t>(outSize));
  std::memcpy(at + outSize, extPattern, sizeof(float) * static_cast<size_t>(outSize));
  ++parts.back().steps;
  ++steps;
  values += width;
  return true;
}

void WriteSessionTrace(std::string& out) {
  char line[kTraceRowCapacity];
  TraceStep step{};
  size_t chunk = 0, at = 0;  // the same walk through the chunks as the keeping took
  for (const Part& part : parts) {
    out += part.header;
    const size_t width = Width(part);
    step.inputs = part.inputs;
    step.units = part.units;
    step.cells = part.cells;
    for (size_t i = 0; i < part.steps; ++i) {
      if (at + width > kChunk) {
        ++chunk;
        at = 0;
      }
      const float* v = chunks[chunk].get() + at;
      at += width;
      int32_t numbers[4];
      std::memcpy(numbers, v, sizeof numbers);
      step.sequence = numbers[0];
      step.pattern = static_cast<int16_t>(numbers[1]);
      step.clock = numbers[2];
      step.winner = static_cast<int16_t>(numbers[3]);
      v += 4;
      std::memcpy(step.in, v, sizeof(float) * static_cast<size_t>(part.inputs));
      std::memcpy(step.av, v + part.inputs, sizeof(float) * static_cast<size_t>(part.units));
      std::memcpy(step.out, v + part.inputs + part.units, sizeof(float) * static_cast<size_t>(part.cells));
      std::memcpy(step.ext, v + part.inputs + part.units + part.cells, sizeof(float) * static_cast<size_t>(part.cells));
      out.append(line, FormatTraceRow(step, line));
    }
  }
}

size_t SessionTraceSteps() { return steps; }

void PrepareSessionTrace() {
  while (ready.size() < kReady && values + (ready.size() + 1) * kChunk <= kSessionTraceValues + kChunk) {
    ready.emplace_back(new float[kChunk]);
    std::memset(ready.back().get(), 0, kChunk * sizeof(float));
  }
}

void ClearSessionTrace() {
  parts.clear();
  chunks.clear();
  ready.clear();
  used = kChunk;
  steps = values = 0;
}
