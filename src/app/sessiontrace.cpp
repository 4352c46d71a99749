// The session's trace: the steps' values kept compactly, formatted when the page asks for them.
#include "app/sessiontrace.h"

#include <cstring>
#include <vector>

#include "network/experiment.h"
#include "network/state.h"

namespace {

// Steps of one network's sizes, in order, each as its four numbers and its values.
struct Part {
  std::string header;
  int16_t inputs = 0, units = 0, cells = 0;
  std::vector<int32_t> numbers;  // sequence, pattern, clock, winner of each step
  std::vector<float> values;     // in, av, out, ext of each step
};

std::vector<Part> parts;
size_t steps = 0, values = 0;
TraceStep taken;

size_t Width(const Part& p) { return static_cast<size_t>(p.inputs + p.units + 2 * p.cells); }

}  // namespace

bool KeepSessionStep(int32_t sequence, int16_t p) {
  TakeTraceStep(sequence, p, taken);
  const size_t width = static_cast<size_t>(taken.inputs + taken.units + 2 * taken.cells);
  if (values + width > kSessionTraceValues) return false;
  if (parts.empty() || parts.back().inputs != taken.inputs || parts.back().units != taken.units ||
      parts.back().cells != taken.cells) {
    Part part;
    part.header = TraceHeader();
    part.inputs = taken.inputs;
    part.units = taken.units;
    part.cells = taken.cells;
    parts.push_back(std::move(part));
  }
  Part& part = parts.back();
  part.numbers.insert(part.numbers.end(), {taken.sequence, taken.pattern, taken.clock, taken.winner});
  part.values.insert(part.values.end(), taken.in, taken.in + taken.inputs);
  part.values.insert(part.values.end(), taken.av, taken.av + taken.units);
  part.values.insert(part.values.end(), taken.out, taken.out + taken.cells);
  part.values.insert(part.values.end(), taken.ext, taken.ext + taken.cells);
  ++steps;
  values += width;
  return true;
}

void WriteSessionTrace(std::string& out) {
  char line[kTraceRowCapacity];
  TraceStep step{};
  for (const Part& part : parts) {
    out += part.header;
    const size_t width = Width(part);
    step.inputs = part.inputs;
    step.units = part.units;
    step.cells = part.cells;
    for (size_t i = 0, n = part.numbers.size() / 4; i < n; ++i) {
      step.sequence = part.numbers[4 * i];
      step.pattern = static_cast<int16_t>(part.numbers[4 * i + 1]);
      step.clock = part.numbers[4 * i + 2];
      step.winner = static_cast<int16_t>(part.numbers[4 * i + 3]);
      const float* v = part.values.data() + i * width;
      std::memcpy(step.in, v, sizeof(float) * static_cast<size_t>(part.inputs));
      std::memcpy(step.av, v + part.inputs, sizeof(float) * static_cast<size_t>(part.units));
      std::memcpy(step.out, v + part.inputs + part.units, sizeof(float) * static_cast<size_t>(part.cells));
      std::memcpy(step.ext, v + part.inputs + part.units + part.cells, sizeof(float) * static_cast<size_t>(part.cells));
      out.append(line, FormatTraceRow(step, line));
    }
  }
}

size_t SessionTraceSteps() { return steps; }

void ClearSessionTrace() {
  parts.clear();
  steps = values = 0;
}
