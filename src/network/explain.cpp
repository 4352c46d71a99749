// The step explained: the inputs of the last steps kept, the step computed again from them cell by
// cell with every term, and the kept step matched to the network it made.
//
// Each rule is written here once more, in the model's own order (network/dynamics.cpp,
// learning.cpp, init.cpp): every operation rounded to single precision, sums term by term in
// ascending order, every NaN stored as the one pattern. Computed so, a step gives the kernels' bits
// on every path, and its outcome is compared with the network's to the bit before it is told.
#include "network/explain.h"

#include <algorithm>
#include <cstring>

#include "kernels/exact.h"
#include "network/random.h"
#include "network/state.h"

namespace {

StepInputs kept[kKeptSteps];
int newest = -1;
int keptCount = 0;

// One operation, as the model stores its result.
float Sub(float a, float b) { return exact::Canon(a - b); }
float Mul(float a, float b) { return exact::Canon(a * b); }
float Add(float a, float b) { return exact::Canon(a + b); }

int Clamp(int n, int most) { return std::clamp(n, 0, most); }
int Inputs(const StepInputs& s) { return Clamp(s.inSize, kMaxInUnits); }
int Units(const StepInputs& s) { return Clamp(s.midSize, kMaxMidUnits); }
int Cells(const StepInputs& s) { return Clamp(s.outSize, kMaxOutCells); }
// The cells doNoise writes: x_out * y_out, which the sizes' invariant makes outSize.
int PatternCells(const StepInputs& s) { return Clamp(s.x_out * s.y_out, kMaxOutCells); }

// (GCC is told to call the C library for it, see CMakeLists.txt.)
template <typename T>
void Copy(T* to, const T* from, int n) {
  if (n > 0) std::memcpy(to, from, sizeof(T) * static_cast<size_t>(n));
}

// The generator as network/random.cpp has it, on a state of its own.
int16_t Draw(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return static_cast<int16_t>((state / 65536u) % 32768u);
}

// The step's outcome, as the network holds it after the step.
struct Outcome {
  float ext[kMaxOutCells];
  uint32_t randomState;
  float competing[kMaxMidUnits];  // activity2 after doAvalancheActivity
  int16_t winner;
  int16_t winList[kWinListSlots];
  float activity2[kMaxMidUnits];
  float activity3[kMaxOutCells];
  float weights1[kWeights1Capacity], weights2[kWeights2Capacity];
  float activity1[kMaxInUnits];  // after the step's end
};

// The cell the step is computed for, and where its explanation goes (null: none).
struct Asked {
  ExplainedLayer layer;
  int index;
  Explanation* out;
  bool Is(ExplainedLayer l, int i) const { return out && layer == l && index == i; }
};

void ExternalCell(const ExplainedStep& step, int k, uint32_t& state, ExternalExplained& e) {
  const StepInputs& s = *step.inputs;
  e = ExternalExplained{};
  e.pattern = step.outpats[s.pattern * s.outSize + k];
  e.noise = s.noiseOn != 0;
  e.value = e.pattern;
  if (!e.noise) return;
  e.level = s.noiseLevel;
  e.draw = Draw(state);
  const double r = e.draw;
  e.noiseValue = static_cast<float>((r / 16383.0 - 1.0) * static_cast<double>(s.noiseLevel));
  // (As doNoise adds them: a NaN of the data keeps its own bits here.)
  e.sum = e.pattern + e.noiseValue;
  e.value = e.sum;
  if (e.value < 0.0f) e.value = 0.0f, e.clipped = -1;
  if (e.value > 1.0f) e.value = 1.0f, e.clipped = 1;
}

void AvalancheSums(const ExplainedStep& step, int i, AvalancheExplained& a) {
  const StepInputs& s = *step.inputs;
  a = AvalancheExplained{};
  a.before = s.activity2[i];
  a.previous = s.prevActivity2[i];
  a.rate = s.Activity;
  a.decay = Mul(a.previous, a.rate);
  a.decayed = Sub(a.before, a.decay);
  a.activity = a.decayed;
  a.threshold = s.Threshold;
  a.sums = s.runMode != 2;
  if (!a.sums) return;
  const int in = Inputs(s), mid = Units(s);
  float sum = 0.0f;
  for (int j = 0; j < in; ++j) {
    WeightedTerm& t = a.input[a.inputs++];
    t.unit = static_cast<int16_t>(j);
    t.activity = t.signal = s.prevActivity1[j];
    t.weight = step.weights1[i * s.inSize + j];
    t.term = Mul(t.weight, t.signal);
    t.sum = sum = Add(t.term, sum);
  }
  for (int m = 0; m < mid; ++m) {
    if (m == i || !(s.prevActivity2[m] > s.Threshold)) continue;
    WeightedTerm& t = a.lateral[a.laterals++];
    t.unit = static_cast<int16_t>(m);
    t.activity = s.prevActivity2[m];
    t.signal = Sub(t.activity, s.Threshold);
    t.weight = step.avalWts[i * s.midSize + m];
    t.term = Mul(t.signal, t.weight);
    t.sum = sum = Add(t.term, sum);
  }
  a.sum = sum;
  a.activity = Add(a.decayed, sum);
}

// The winner: the first of the most active units not on the win list; the last winner again when
// every unit is on it.
void Compete(const StepInputs& s, Outcome& o) {
  const int mid = Units(s);
  const auto onList = [&](int u) {
    return std::find(s.winList, s.winList + kWinListSlots, u) != s.winList + kWinListSlots;
  };
  o.winner = s.winner;
  int best = -1;
  for (int i = 0; i < mid; ++i) {
    if (onList(i)) continue;
    if (best < 0 || o.competing[i] > o.competing[best]) best = i;
  }
  if (best >= 0) o.winner = static_cast<int16_t>(best);
  std::memcpy(o.winList, s.winList, sizeof o.winList);
  if (s.pattern >= 0 && s.pattern < kWinListSlots) o.winList[s.pattern] = o.winner;
}

void AvalancheEnd(const StepInputs& s, const Outcome& o, int i, AvalancheExplained& a) {
  const int mid = Units(s);
  a.winner = o.winner;
  for (int u = 0; u < mid; ++u) {
    if (std::find(s.winList, s.winList + kWinListSlots, u) != s.winList + kWinListSlots) {
      if (u == i) a.onWinList = true;
      continue;
    }
    a.candidate[a.candidates] = static_cast<int16_t>(u);
    a.candidateActivity[a.candidates++] = o.competing[u];
  }
  a.everyoneWon = a.candidates == 0;
  a.won = o.winner == i;
  if (s.runMode == 2) {
    a.end = AvalancheExplained::kCleared;
    a.value = 0.0f;
  } else if (o.winner == i) {
    // (Also the last winner again when every unit is on the list.)
    a.end = AvalancheExplained::kSetToOne;
    a.value = 1.0f;
  } else {
    a.end = AvalancheExplained::kDecayedAgain;
    a.secondDecay = Mul(a.previous, a.rate);
    a.lowered = Sub(a.activity, a.secondDecay);
    a.clipped = a.lowered < 0.0f;
    a.value = a.clipped ? 0.0f : a.lowered;
  }
}

void GridCell(const ExplainedStep& step, const Outcome& o, int k, GridExplained& g) {
  const StepInputs& s = *step.inputs;
  g = GridExplained{};
  g.before = s.activity3[k];
  g.rate = s.Activity2;
  g.decay = Mul(g.before, g.rate);
  g.decayed = Sub(g.before, g.decay);
  g.threshold = s.Threshold2;
  g.value = g.decayed;
  if (s.runMode == 2) {
    g.how = GridExplained::kDecayOnly;
  } else if (s.trainOn) {
    g.how = GridExplained::kDriven;
    g.pattern = o.ext[k];
    g.drive = Sub(g.pattern, g.decayed);
    g.value = Add(g.decayed, g.drive);
  } else {
    g.how = GridExplained::kRecalled;
    const int mid = Units(s);
    float sum = 0.0f;
    for (int m = 0; m < mid; ++m) {
      if (!(s.prevActivity2[m] > s.Threshold2)) continue;
      WeightedTerm& t = g.recall[g.senders++];
      t.unit = static_cast<int16_t>(m);
      t.activity = s.prevActivity2[m];
      t.signal = Sub(t.activity, s.Threshold2);
      t.weight = step.weights2[k * s.midSize + m];
      t.term = Mul(t.signal, t.weight);
      t.sum = sum = Add(t.term, sum);
    }
    g.sum = sum;
    g.value = Add(g.decayed, sum);
  }
}

// The Hebbian rule of both learned matrices (kernels/hebbian.h):
//   delta <- 0 - w * forgetting; if pre > threshold: delta <- post * gain * (pre - threshold) + delta.
void Weight(bool training, float w, float post, float pre, float threshold, float gain, float forgetting,
            WeightExplained& e) {
  e.before = w;
  e.value = w;
  e.training = training;
  e.learns = true;
  e.post = post;
  e.pre = pre;
  e.threshold = threshold;
  e.learningRate = gain;
  e.forgettingRate = forgetting;
  if (!training) return;
  e.forgetting = Sub(0.0f, Mul(w, forgetting));
  e.delta = e.forgetting;
  e.above = pre > threshold;
  if (e.above) {
    e.gained = Mul(post, gain);
    e.excess = Sub(pre, threshold);
    e.learning = Mul(e.gained, e.excess);
    e.delta = Add(e.learning, e.forgetting);
  }
  e.value = Add(w, e.delta);
}

// The whole step from its inputs, and the asked cell's explanation on the way.
void Recompute(const ExplainedStep& step, Outcome& o, const Asked& asked) {
  const StepInputs& s = *step.inputs;
  const int in = Inputs(s), mid = Units(s), out = Cells(s), cells = PatternCells(s);
  const bool training = s.trainOn != 0;
  Copy(o.ext + cells, s.extPattern + cells, out - cells);
  uint32_t state = s.randomState;
  for (int k = 0; k < cells; ++k) {
    ExternalExplained e;
    ExternalCell(step, k, state, e);
    o.ext[k] = e.value;
    if (asked.Is(ExplainedLayer::kExternal, k)) asked.out->external = e, asked.out->value = e.value;
  }
  o.randomState = state;

  static AvalancheExplained units[kMaxMidUnits];
  for (int i = 0; i < mid; ++i) {
    AvalancheSums(step, i, units[i]);
    o.competing[i] = units[i].activity;
  }
  Compete(s, o);
  for (int i = 0; i < mid; ++i) {
    AvalancheEnd(s, o, i, units[i]);
    o.activity2[i] = units[i].value;
    if (asked.Is(ExplainedLayer::kAvalanche, i)) asked.out->avalanche = units[i], asked.out->value = units[i].value;
  }

  for (int k = 0; k < out; ++k) {
    GridExplained g;
    GridCell(step, o, k, g);
    o.activity3[k] = g.value;
    if (asked.Is(ExplainedLayer::kGrid, k)) asked.out->grid = g, asked.out->value = g.value;
  }

  for (int i = 0; i < mid; ++i) {
    for (int j = 0; j < in; ++j) {
      const int at = i * s.inSize + j;
      WeightExplained w{};
      w.to = static_cast<int16_t>(i), w.from = static_cast<int16_t>(j);
      Weight(training, step.weights1[at], o.activity2[i], s.prevActivity1[j], s.Threshold, s.Gain, s.Forgetting, w);
      o.weights1[at] = w.value;
      if (asked.Is(ExplainedLayer::kInputWeights, at)) asked.out->weight = w, asked.out->value = w.value;
    }
  }
  for (int k = 0; k < out; ++k) {
    for (int m = 0; m < mid; ++m) {
      const int at = k * s.midSize + m;
      WeightExplained w{};
      w.to = static_cast<int16_t>(k), w.from = static_cast<int16_t>(m);
      Weight(training, step.weights2[at], o.activity3[k], s.prevActivity2[m], s.Threshold2, s.Gain2, s.Forgetting2, w);
      o.weights2[at] = w.value;
      if (asked.Is(ExplainedLayer::kGridWeights, at)) asked.out->weight = w, asked.out->value = w.value;
    }
  }

  for (int j = 0; j < in; ++j) {
    InputExplained x{};
    x.rate = s.Activity;
    x.value = s.activity1[j];
    x.stimulus = s.pattern == 0;
    if (!x.stimulus) {
      x.previous = s.prevActivity1[j];
      x.decay = Mul(x.previous, x.rate);
      x.decayed = Sub(x.previous, x.decay);
    }
    x.nextDecay = Mul(x.value, x.rate);
    x.next = Sub(x.value, x.nextDecay);
    o.activity1[j] = x.next;
    if (asked.Is(ExplainedLayer::kInput, j)) asked.out->input = x, asked.out->value = x.value;
  }
}

// What the network holds now, from its globals or from a captured state.
struct Now {
  int32_t clockTime;
  int16_t x_in, y_in, x_mid, y_mid, x_out, y_out, inSize, midSize, outSize;
  float Activity, Threshold, Forgetting, Gain, Activity2, Threshold2, Forgetting2, Gain2, noiseLevel;
  uint8_t noiseOn, trainOn;
  int16_t runMode, winner;
  const int16_t* winList;
  uint32_t randomState;
  const float *activity1, *activity2, *activity3, *prevActivity1, *prevActivity2, *extPattern;
  const float *weights1, *avalWts, *weights2, *outpats;
};

// The sizes, parameters and modes of one (a kept step, a captured state, the globals' Now) into
// the other's.
template <class To, class From>
void TakeSettings(To& t, const From& f) {
  t.x_in = f.x_in, t.y_in = f.y_in, t.x_mid = f.x_mid, t.y_mid = f.y_mid, t.x_out = f.x_out, t.y_out = f.y_out;
  t.inSize = f.inSize, t.midSize = f.midSize, t.outSize = f.outSize;
  t.Activity = f.Activity, t.Threshold = f.Threshold, t.Forgetting = f.Forgetting, t.Gain = f.Gain;
  t.Activity2 = f.Activity2, t.Threshold2 = f.Threshold2, t.Forgetting2 = f.Forgetting2, t.Gain2 = f.Gain2;
  t.noiseLevel = f.noiseLevel;
  t.noiseOn = f.noiseOn, t.trainOn = f.trainOn, t.runMode = f.runMode;
}

Now NowOf(const NetworkState& n) {
  Now w;
  TakeSettings(w, n);
  w.clockTime = n.clockTime;
  w.winner = n.winner;
  w.winList = n.winList;
  w.randomState = n.randomState;
  w.activity1 = n.activity1, w.activity2 = n.activity2, w.activity3 = n.activity3;
  w.prevActivity1 = n.prevActivity1, w.prevActivity2 = n.prevActivity2, w.extPattern = n.extPattern;
  w.weights1 = n.weights1, w.avalWts = n.avalWts, w.weights2 = n.weights2, w.outpats = n.outpats;
  return w;
}

Now NowOfGlobals() {
  Now w;
  w.x_in = x_in, w.y_in = y_in, w.x_mid = x_mid, w.y_mid = y_mid, w.x_out = x_out, w.y_out = y_out;
  w.inSize = inSize, w.midSize = midSize, w.outSize = outSize;
  w.Activity = Activity, w.Threshold = Threshold, w.Forgetting = Forgetting, w.Gain = Gain;
  w.Activity2 = Activity2, w.Threshold2 = Threshold2, w.Forgetting2 = Forgetting2, w.Gain2 = Gain2;
  w.noiseLevel = noiseLevel;
  w.noiseOn = noiseOn, w.trainOn = trainOn, w.runMode = runMode;
  w.clockTime = clockTime;
  w.winner = winner;
  w.winList = winList;
  w.randomState = RandomState();
  w.activity1 = activity1, w.activity2 = activity2, w.activity3 = activity3;
  w.prevActivity1 = prevActivity1, w.prevActivity2 = prevActivity2, w.extPattern = extPattern;
  w.weights1 = weights1, w.avalWts = avalWts, w.weights2 = weights2, w.outpats = outpats;
  return w;
}

// The step with the arrays it read: the kept ones, or the network's where the step did not change
// them.
ExplainedStep StepOn(const StepInputs& s, const Now& n) {
  const bool kept = s.trainOn != 0;
  return ExplainedStep{&s, n.outpats, kept ? s.weights1 : n.weights1, n.avalWts, kept ? s.weights2 : n.weights2};
}

template <typename T>
bool Same(const T* a, const T* b, int n) {
  return n <= 0 || std::memcmp(a, b, sizeof(T) * static_cast<size_t>(n)) == 0;
}
template <typename T>
bool Same(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool Made(const StepInputs& s, const Now& n) {
  if (n.clockTime != static_cast<int32_t>(static_cast<uint32_t>(s.clock) + 1u)) return false;
  // The settings compared by their bits (a parameter of -0 is not 0's).
  Now kept;
  TakeSettings(kept, s);
  const bool settings =
      Same(kept.x_in, n.x_in) && Same(kept.y_in, n.y_in) && Same(kept.x_mid, n.x_mid) && Same(kept.y_mid, n.y_mid) &&
      Same(kept.x_out, n.x_out) && Same(kept.y_out, n.y_out) && Same(kept.inSize, n.inSize) &&
      Same(kept.midSize, n.midSize) && Same(kept.outSize, n.outSize) && Same(kept.Activity, n.Activity) &&
      Same(kept.Threshold, n.Threshold) && Same(kept.Forgetting, n.Forgetting) && Same(kept.Gain, n.Gain) &&
      Same(kept.Activity2, n.Activity2) && Same(kept.Threshold2, n.Threshold2) &&
      Same(kept.Forgetting2, n.Forgetting2) && Same(kept.Gain2, n.Gain2) && Same(kept.noiseLevel, n.noiseLevel) &&
      Same(kept.noiseOn, n.noiseOn) && Same(kept.trainOn, n.trainOn) && Same(kept.runMode, n.runMode);
  if (!settings) return false;
  if (s.pattern < 0 || s.pattern >= kMaxPatterns ||
      s.pattern * s.outSize + PatternCells(s) > static_cast<int>(kOutpatsCapacity))
    return false;
  static Outcome o;
  Recompute(StepOn(s, n), o, Asked{ExplainedLayer::kInput, -1, nullptr});
  const int in = Inputs(s), mid = Units(s), out = Cells(s);
  const int ext = std::max(out, PatternCells(s));
  return n.winner == o.winner && Same(n.winList, o.winList, kWinListSlots) && n.randomState == o.randomState &&
         Same(n.activity1, o.activity1, in) && Same(n.prevActivity1, s.activity1, in) &&
         Same(n.activity2, o.activity2, mid) && Same(n.prevActivity2, o.activity2, mid) &&
         Same(n.activity3, o.activity3, out) && Same(n.extPattern, o.ext, ext) &&
         Same(n.weights1, o.weights1, mid * in) && Same(n.weights2, o.weights2, out * mid);
}

bool Find(const Now& now, ExplainedStep& step) {
  for (int back = 0; back < keptCount; ++back) {
    const StepInputs& s = kept[(newest - back + kKeptSteps) % kKeptSteps];
    if (Made(s, now)) {
      step = StepOn(s, now);
      return true;
    }
  }
  return false;
}

}  // namespace

void KeepStepInputs(int16_t p) {
  if (newest < 0) KeepingNewRun();
  StepInputs& s = kept[newest];
  s.clock = clockTime;
  s.pattern = p;
  s.x_in = x_in, s.y_in = y_in, s.x_mid = x_mid, s.y_mid = y_mid, s.x_out = x_out, s.y_out = y_out;
  s.inSize = inSize, s.midSize = midSize, s.outSize = outSize;
  s.Activity = Activity, s.Threshold = Threshold, s.Forgetting = Forgetting, s.Gain = Gain;
  s.Activity2 = Activity2, s.Threshold2 = Threshold2, s.Forgetting2 = Forgetting2, s.Gain2 = Gain2;
  s.noiseLevel = noiseLevel;
  s.noiseOn = noiseOn, s.trainOn = trainOn, s.runMode = runMode;
  s.winner = winner;
  std::memcpy(s.winList, winList, sizeof s.winList);
  s.randomState = RandomState();
  const int in = Inputs(s), mid = Units(s), out = Cells(s), cells = PatternCells(s);
  // (The layers of ten units whole: a copy of a size known now is a call.)
  std::memcpy(s.activity1, activity1, sizeof s.activity1);
  std::memcpy(s.prevActivity1, prevActivity1, sizeof s.prevActivity1);
  std::memcpy(s.activity2, activity2, sizeof s.activity2);
  std::memcpy(s.prevActivity2, prevActivity2, sizeof s.prevActivity2);
  Copy(s.activity3, activity3, out);
  Copy(s.extPattern + cells, extPattern + cells, out - cells);
  if (!trainOn) return;
  Copy(s.weights1, weights1, mid * in);
  Copy(s.weights2, weights2, out * mid);
}

void KeepingNewRun() {
  newest = (newest + 1) % kKeptSteps;
  if (keptCount < kKeptSteps) ++keptCount;
  kept[newest].clock = 0;
  kept[newest].x_in = -1;  // (matches no network until its first step is kept)
}

void ForgetKeptSteps() {
  newest = -1;
  keptCount = 0;
}

bool StepThatMade(const NetworkState& now, ExplainedStep& step) { return Find(NowOf(now), step); }
bool StepThatMadeTheGlobals(ExplainedStep& step) { return Find(NowOfGlobals(), step); }

namespace {
constexpr const char* kLayerNames[kExplainedLayers] = {"input",         "avalanche",       "grid",        "external",
                                                       "input_weights", "lateral_weights", "grid_weights"};
}

const char* ExplainedLayerName(ExplainedLayer layer) { return kLayerNames[static_cast<int>(layer)]; }

bool ExplainedLayerNamed(const char* name, ExplainedLayer& layer) {
  for (int i = 0; i < kExplainedLayers; ++i) {
    if (std::strcmp(name, kLayerNames[i]) == 0) {
      layer = static_cast<ExplainedLayer>(i);
      return true;
    }
  }
  return false;
}

int ExplainedCells(const StepInputs& s, ExplainedLayer layer) {
  const int in = Inputs(s), mid = Units(s), out = Cells(s);
  switch (layer) {
    case ExplainedLayer::kInput: return in;
    case ExplainedLayer::kAvalanche: return mid;
    case ExplainedLayer::kGrid: return out;
    case ExplainedLayer::kExternal: return PatternCells(s);
    case ExplainedLayer::kInputWeights: return mid * in;
    case ExplainedLayer::kLateralWeights: return mid * mid;
    case ExplainedLayer::kGridWeights: return out * mid;
  }
  return 0;
}

bool ExplainCell(const ExplainedStep& step, ExplainedLayer layer, int index, Explanation& out) {
  const StepInputs& s = *step.inputs;
  if (index < 0 || index >= ExplainedCells(s, layer)) return false;
  out = Explanation{};
  out.layer = layer;
  out.index = static_cast<int16_t>(index);
  out.column = out.row = -1;
  const auto place = [&](int16_t rows) {
    if (rows > 0) out.column = static_cast<int16_t>(index / rows), out.row = static_cast<int16_t>(index % rows);
  };
  switch (layer) {
    case ExplainedLayer::kInput: place(s.y_in); break;
    case ExplainedLayer::kAvalanche: place(s.y_mid); break;
    case ExplainedLayer::kGrid:
    case ExplainedLayer::kExternal: place(s.y_out); break;
    default: break;
  }
  out.clock = s.clock;
  out.pattern = s.pattern;
  out.runMode = s.runMode;
  out.training = s.trainOn != 0;
  out.noise = s.noiseOn != 0;
  static Outcome o;
  Recompute(step, o, Asked{layer, index, &out});
  if (layer == ExplainedLayer::kLateralWeights) {
    WeightExplained& w = out.weight;
    const int mid = Units(s);
    w.to = static_cast<int16_t>(index / mid), w.from = static_cast<int16_t>(index % mid);
    w.training = out.training;
    w.learns = false;
    w.before = w.value = step.avalWts[index];
    out.value = w.value;
  }
  return true;
}
