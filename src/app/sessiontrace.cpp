// The session's trace: each run kept as the network's state at its start and its count of steps,
// run again into the batch runner's CSV when the page asks for it.
#include "app/sessiontrace.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "files/trace_text.h"
#include "network/capture.h"
#include "network/experiment.h"
#include "network/run.h"
#include "network/state.h"
#include "platform/panel.h"

namespace {

// A state made zero whole, padding included, so that two captures of the same globals compare
// equal byte for byte.
std::unique_ptr<NetworkState> NewState() { return std::unique_ptr<NetworkState>(new NetworkState()); }

struct Run {
  int32_t sequences = 0;  // 0: one step alone (RunOneStep)
  int state = -1;         // its start among the states; -1: where the run before it ended
  size_t steps = 0;       // kept
  bool whole = false;     // ended without a stop, every step kept: run again in full
};

std::vector<std::unique_ptr<NetworkState>> states;
std::vector<Run> runs;
std::unique_ptr<NetworkState> lastEnd;  // where the last kept run ended
bool going = false;                     // the last run is still going on
bool full = false;
size_t steps = 0, values = 0, width = 0;  // kept in the runs that have ended
size_t room = 0;                          // the steps the run going on may keep
int32_t startClock = 0;                   // the clock at its start

// The steps the run going on has taken: one a clock tick (which wraps around).
size_t Taken() { return static_cast<uint32_t>(clockTime) - static_cast<uint32_t>(startClock); }

size_t WidthNow() { return 4 + static_cast<size_t>(inSize + midSize + 2 * outSize); }

// The run again: its lines into the text, a header where the sizes change, stopping after the
// steps kept unless the run is whole.
struct Replay {
  std::string* out;
  int16_t inputs = -1, units = -1, cells = -1;  // of the last header
  int32_t sequence = 1;
  size_t taken = 0, stopAfter = 0;
  bool cut = false;
  TraceStep step;
  char line[kTraceRowCapacity];
};

void ReplayStep(int16_t p, void* context) {
  Replay& r = *static_cast<Replay*>(context);
  if (inSize != r.inputs || midSize != r.units || outSize != r.cells) {
    *r.out += TraceHeader();
    r.inputs = inSize, r.units = midSize, r.cells = outSize;
  }
  TakeTraceStep(r.sequence, p, r.step);
  r.out->append(r.line, FormatTraceRow(r.step, r.line));
  if (++r.taken == r.stopAfter && r.cut) stopFlag = 1;
}

void ReplaySequenceDone(int32_t done, int32_t, void* context) { static_cast<Replay*>(context)->sequence = done + 1; }

// The trace holds no more steps: the panel is told.
void BecameFull() {
  full = true;
  PanelTraceFull(static_cast<int64_t>(steps));
}

}  // namespace

void BeginSessionRun(int32_t sequences) {
  going = false;
  if (full) return;
  width = WidthNow();
  if (values + width > kSessionTraceValues) {
    BecameFull();
    return;
  }
  Run run;
  run.sequences = sequences;
  std::unique_ptr<NetworkState> start = NewState();
  CaptureNetworkState(*start);
  if (!lastEnd || std::memcmp(start.get(), lastEnd.get(), sizeof(NetworkState)) != 0) {
    if (states.size() >= kSessionTraceStates) {
      BecameFull();
      return;
    }
    run.state = static_cast<int>(states.size());
    states.push_back(std::move(start));
  }
  runs.push_back(run);
  going = true;
  room = (kSessionTraceValues - values) / width;
  startClock = clockTime;
}

void EndSessionRun() {
  if (!going) return;
  going = false;
  Run& run = runs.back();
  const size_t taken = Taken();
  run.steps = std::min(taken, room);
  run.whole = (run.sequences == 0 || stopFlag == 0) && taken <= room;
  steps += run.steps;
  values += run.steps * width;
  if (taken > room) {
    // Cut short by a full trace: nothing later is kept, so nothing starts where it ended.
    lastEnd.reset();
    BecameFull();
    return;
  }
  if (!lastEnd) lastEnd = NewState();
  CaptureNetworkState(*lastEnd);
}

void WriteSessionTrace(std::string& out) {
  // Without the network's arrays (the program has ended) there is nothing to run it in.
  const bool arrays = weights1 && avalWts && weights2 && activity1 && activity2 && activity3 && inpats && outpats;
  if (runs.empty() || !arrays) return;
  std::unique_ptr<NetworkState> live = NewState();
  CaptureNetworkState(*live);
  std::unique_ptr<Replay> replay(new Replay());
  Replay& r = *replay;
  r.out = &out;
  RunHooks hooks;
  hooks.context = &r;
  hooks.step = ReplayStep;
  hooks.sequenceDone = ReplaySequenceDone;
  const size_t goingSteps = going ? std::min(Taken(), room) : 0;
  for (const Run& run : runs) {
    if (run.state >= 0) RestoreNetworkState(*states[static_cast<size_t>(run.state)]);
    // (Run again, the steps keep nothing: the steps the network kept to be explained stay.)
    keepingSteps = 0;
    const size_t kept = going && &run == &runs.back() ? goingSteps : run.steps;
    if (!run.whole && kept == 0) continue;
    r.sequence = 1;
    r.taken = 0;
    r.stopAfter = kept;
    r.cut = !run.whole;
    if (run.sequences == 0) {
      RunOneStep(hooks);
    } else {
      RunSequences(run.sequences, hooks);
    }
  }
  RestoreNetworkState(*live);
}

size_t SessionTraceSteps() { return steps + (going ? std::min(Taken(), room) : 0); }

void ClearSessionTrace() {
  states.clear();
  runs.clear();
  lastEnd.reset();
  going = full = false;
  steps = values = width = room = 0;
}
