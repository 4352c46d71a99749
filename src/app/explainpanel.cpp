// The page's explanations, its one step and the state it is told, as JSON text: numbers as the
// trace writes them (the shortest decimal that reads back to the float; nan, inf, -inf), in strings.
#include "app/explainpanel.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/sessiontrace.h"
#include "display/display.h"
#include "files/fileio.h"
#include "files/runaway_text.h"
#include "files/shortest.h"
#include "network/capture.h"
#include "network/experiment.h"
#include "network/explain.h"
#include "network/recall.h"
#include "network/run.h"
#include "network/state.h"
#include "platform/backend.h"
#include "platform/panel.h"

namespace {

// A JSON text written in order: keys, values, objects and arrays, the commas between them.
class Json {
 public:
  std::string text;

  Json& Open(char c) {
    Comma();
    text += c;
    first_ = true;
    return *this;
  }
  Json& Close(char c) {
    text += c;
    first_ = false;
    return *this;
  }
  Json& Key(const char* name) {
    Comma();
    Quoted(name);
    text += ':';
    first_ = true;
    return *this;
  }
  Json& Float(float v) {
    Comma();
    char number[32];
    number[FormatShortest(v, number)] = '\0';
    Quoted(number);
    return *this;
  }
  Json& Double(double v) {
    Comma();
    char number[32];
    number[FormatShortest(v, number)] = '\0';
    Quoted(number);
    return *this;
  }
  Json& Int(long v) {
    Comma();
    text += std::to_string(v);
    return *this;
  }
  Json& Bool(bool v) {
    Comma();
    text += v ? "true" : "false";
    return *this;
  }
  Json& Null() {
    Comma();
    text += "null";
    return *this;
  }
  Json& Text(const char* v) {
    Comma();
    Quoted(v);
    return *this;
  }
  Json& Floats(const float* v, int n) {
    Open('[');
    for (int i = 0; i < n; ++i) Float(v[i]);
    return Close(']');
  }
  // key: value pairs of one object.
  Json& F(const char* key, float v) { return Key(key).Float(v); }
  Json& I(const char* key, long v) { return Key(key).Int(v); }
  Json& B(const char* key, bool v) { return Key(key).Bool(v); }
  Json& S(const char* key, const char* v) { return Key(key).Text(v); }
  // A float where it counts, null where it does not apply.
  Json& Maybe(const char* key, bool counted, float v) { return counted ? F(key, v) : Key(key).Null(); }

 private:
  void Comma() {
    if (!first_) text += ',';
    first_ = false;
  }
  // Bytes outside printable ASCII (a file name's) as \u escapes of their byte values.
  void Quoted(const char* v) {
    text += '"';
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(v); *c; ++c) {
      if (*c == '"' || *c == '\\') {
        text += '\\';
        text += static_cast<char>(*c);
      } else if (*c < 0x20 || *c >= 0x7F) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", *c);
        text += escaped;
      } else {
        text += static_cast<char>(*c);
      }
    }
    text += '"';
  }
  bool first_ = true;
};

const char* const kModes[] = {"continuous", "decay", "pass"};
const char* ModeName(int16_t mode) { return kModes[((mode - 1) % 3 + 3) % 3]; }

void Terms(Json& j, const char* key, const WeightedTerm* terms, int count) {
  j.Key(key).Open('[');
  for (int c = 0; c < count; ++c) {
    const WeightedTerm& t = terms[c];
    j.Open('{').I("unit", t.unit).F("activity", t.activity).F("signal", t.signal).F("weight", t.weight);
    j.F("term", t.term).F("sum", t.sum).Close('}');
  }
  j.Close(']');
}

// The explanation's keys and values as the Python module's explain() gives them, but for the cell of
// the pattern a grid cell is driven to and an external cell shows: "pattern_value" (the step's
// pattern, from 1, is "pattern").
void Explained(Json& j, const Explanation& e) {
  j.S("layer", ExplainedLayerName(e.layer)).I("cell", e.index).I("column", e.column).I("row", e.row);
  j.I("clock", e.clock).I("pattern", e.pattern + 1).S("mode", ModeName(e.runMode));
  j.B("training", e.training).B("noise", e.noise).F("value", e.value);
  switch (e.layer) {
    case ExplainedLayer::kInput: {
      const InputExplained& x = e.input;
      j.S("source", x.stimulus ? "stimulus" : "decay").Maybe("previous", !x.stimulus, x.previous).F("rate", x.rate);
      j.Maybe("decay", !x.stimulus, x.decay).Maybe("decayed", !x.stimulus, x.decayed);
      j.F("next_decay", x.nextDecay).F("next", x.next);
      break;
    }
    case ExplainedLayer::kAvalanche: {
      const AvalancheExplained& a = e.avalanche;
      j.F("before", a.before).F("previous", a.previous).F("rate", a.rate).F("decay", a.decay).F("decayed", a.decayed);
      Terms(j, "inputs", a.input, a.inputs);
      j.F("threshold", a.threshold);
      Terms(j, "lateral", a.lateral, a.laterals);
      j.Maybe("sum", a.sums, a.sum).F("activity", a.activity);
      j.Key("candidates").Open('[');
      for (int c = 0; c < a.candidates; ++c) j.Open('[').Int(a.candidate[c]).Float(a.candidateActivity[c]).Close(']');
      j.Close(']');
      j.I("winner", a.winner).B("won", a.won).B("on_win_list", a.onWinList).B("every_unit_won", a.everyoneWon);
      const bool again = a.end == AvalancheExplained::kDecayedAgain;
      j.S("end", a.end == AvalancheExplained::kSetToOne ? "winner" : again ? "decayed" : "cleared");
      j.Maybe("second_decay", again, a.secondDecay).Maybe("lowered", again, a.lowered).B("clipped", a.clipped);
      break;
    }
    case ExplainedLayer::kGrid: {
      const GridExplained& g = e.grid;
      const bool driven = g.how == GridExplained::kDriven, recalled = g.how == GridExplained::kRecalled;
      j.F("before", g.before).F("rate", g.rate).F("decay", g.decay).F("decayed", g.decayed);
      j.S("how", driven ? "driven" : recalled ? "recalled" : "decay only");
      j.Maybe("pattern_value", driven, g.pattern).Maybe("drive", driven, g.drive).F("threshold", g.threshold);
      Terms(j, "recall", g.recall, recalled ? g.senders : 0);
      j.Maybe("sum", recalled, g.sum);
      break;
    }
    case ExplainedLayer::kExternal: {
      const ExternalExplained& x = e.external;
      j.F("pattern_value", x.pattern).Maybe("level", x.noise, x.level);
      j.Key("draw");
      if (x.noise) {
        j.Int(x.draw);
      } else {
        j.Null();
      }
      j.Maybe("noise_value", x.noise, x.noiseValue).Maybe("sum", x.noise, x.sum);
      j.Key("clipped");
      if (x.clipped) {
        j.Text(x.clipped < 0 ? "low" : "high");
      } else {
        j.Null();
      }
      break;
    }
    default: {
      const WeightExplained& w = e.weight;
      const bool learning = w.learns && w.training, above = learning && w.above;
      j.I("to", w.to).I("from", w.from).B("learns", w.learns).F("before", w.before);
      j.Maybe("forgetting_rate", learning, w.forgettingRate).Maybe("forgetting", learning, w.forgetting);
      j.Maybe("post", learning, w.post).Maybe("learning_rate", learning, w.learningRate).Maybe("pre", learning, w.pre);
      j.Maybe("threshold", learning, w.threshold).B("above", above).Maybe("gained", above, w.gained);
      j.Maybe("excess", above, w.excess).Maybe("learning", above, w.learning).Maybe("delta", learning, w.delta);
      break;
    }
  }
}

ExplainedLayer LayerOfView(int16_t type) {
  switch (type) {
    case 1: return ExplainedLayer::kInput;
    case 2: return ExplainedLayer::kAvalanche;
    case 3: return ExplainedLayer::kGrid;
    default: return ExplainedLayer::kExternal;
  }
}

// The cell of a layer, in the page's own words where it cannot be explained.
void ExplainForThePage(int16_t x, int16_t y, int layer, int index, std::string& out) {
  Json j;
  j.Open('{');
  ExplainedLayer which;
  if (layer < 0) {
    int16_t type = 0, cell = 0;
    if (!netDefined || !ViewCellAt(x, y, type, cell)) {
      j.S("none", "no cell there").Close('}');
      out = j.text;
      return;
    }
    which = LayerOfView(type);
    index = cell;
  } else if (layer < kExplainedLayers) {
    which = static_cast<ExplainedLayer>(layer);
  } else {
    j.S("none", "no such layer").Close('}');
    out = j.text;
    return;
  }
  ExplainedStep step;
  Explanation e;
  if (!StepThatMadeTheGlobals(step)) {
    j.S("layer", ExplainedLayerName(which)).I("cell", index);
    j.S("none", clockTime == 0 ? "no step yet" : "changed since its last step");
  } else if (!ExplainCell(step, which, index, e)) {
    j.S("layer", ExplainedLayerName(which)).I("cell", index).S("none", "no such cell");
  } else {
    Explained(j, e);
  }
  j.Close('}');
  out = j.text;
}

// What a one-step walk through a sequence tells the plots: its steps as the steps of one run,
// begun where the walk begins or a step follows something else.
struct Walk {
  int32_t nextClock = -1;  // the clock the next step of the walk has
  GridShadow shadow;
};
Walk walk;

struct StepNews {
  bool panel = false;
};

void StepDrawn(int16_t p, void* context) {
  ReportStep(p, nullptr);
  if (static_cast<StepNews*>(context)->panel) PanelStep(1, clockTime, winner, StepGridShadow(walk.shadow));
  // The step shown at the moment a run's refresh shows it: before the clock advances.
  showAll();
  showStatus();
}

void SequenceDrawn(int32_t, int32_t, void* context) {
  if (static_cast<StepNews*>(context)->panel) PanelWeights(weights2, outSize, midSize);
}

// The state last told, and what the page is told of the steps it asked for.
std::unique_ptr<NetworkState> told;
int32_t stepsAsked = 0;
const char* refused = nullptr;

}  // namespace

void AnswerThePanelsQuestions() { SetPanelExplainer(ExplainForThePage); }

void OneStepForThePage() {
  ++stepsAsked;
  if (!inputDefined) {
    refused = "read a data file first (File, set Input)";
    return;
  }
  refused = nullptr;
  StepNews news;
  news.panel = PanelListening();
  keepingSteps = news.panel ? 1 : 0;
  if (news.panel) {
    BeginSessionRun(0);
    if (NextStepPattern() == 0 || clockTime != walk.nextClock) {
      // (The shadow starts from the grid as the walk finds it; a new sequence clears nothing of it.)
      StartGridShadow(walk.shadow);
      PanelRunStarted(midSize, x_out, y_out);
      PanelWeights(weights2, outSize, midSize);
    }
  }
  RunHooks hooks;
  hooks.context = &news;
  hooks.step = StepDrawn;
  hooks.sequenceDone = SequenceDrawn;
  RunOneStep(hooks);
  walk.nextClock = clockTime;
  showStatus();
  if (news.panel) {
    EndSessionRun();
    PanelRunEnded();
  }
  PresentNow();
}

void TellThePageTheState() {
  if (!PanelListening()) return;
  static int32_t stepsTold = -1;
  std::unique_ptr<NetworkState> now(new NetworkState());
  CaptureNetworkState(*now);
  if (told && stepsTold == stepsAsked && std::memcmp(now.get(), told.get(), sizeof(NetworkState)) == 0) return;
  stepsTold = stepsAsked;
  // The recall of the network as it is (a sequence on a copy, nothing kept of it), scored as the
  // plot's after each sequence: the cued error and whether the chain held.
  bool recalled = false;
  RecallScore recall;
  if (inputDefined) {
    ScoreRecall(recall, RecallDetail::kErrorsAndChain);
    recalled = true;
  }
  // A network that ran away, as the batch runner's message names its largest magnitude.
  const bool ranAway = netDefined && (AnyWeightBeyond() || AnyActivityBeyond());
  std::string largest;
  if (ranAway) {
    largest = LargestMagnitudeText();
  }
  const int in = inSize, mid = midSize, out = outSize;
  Json j;
  j.Open('{').B("network", netDefined).B("data", inputDefined).S("data_file", dataFile).I("patterns", numPatterns);
  j.Key("inputs").Open('[').Int(x_in).Int(y_in).Close(']');
  j.Key("avalanche").Open('[').Int(x_mid).Int(y_mid).Close(']');
  j.Key("grid").Open('[').Int(x_out).Int(y_out).Close(']');
  j.B("training", trainOn).B("noise", noiseOn).F("noise_level", noiseLevel).S("mode", ModeName(runMode));
  j.I("update", updateMode);
  j.Key("params").Open('{').F("aval_activity", Activity).F("aval_threshold", Threshold);
  j.F("aval_forgetting", Forgetting).F("aval_learning", Gain).F("out_activity", Activity2);
  j.F("out_threshold", Threshold2).F("out_forgetting", Forgetting2).F("out_learning", Gain2).Close('}');
  j.I("clock", clockTime).I("cycles", numCycles).I("winner", winner);
  j.Key("win_list").Open('[');
  for (int16_t slot : winList) j.Int(slot);
  j.Close(']');
  j.Key("recall_error");
  if (recalled) {
    j.Double(recall.errorCued).I("recall_chain_broken_at", recall.chainBrokenAt);
  } else {
    j.Null().Key("recall_chain_broken_at").Null();
  }
  j.B("runaway", ranAway).Key("runaway_largest");
  if (ranAway) {
    j.Text(largest.c_str());
  } else {
    j.Null();
  }
  j.I("steps_asked", stepsAsked).Key("step_refused");
  if (refused) {
    j.Text(refused);
  } else {
    j.Null();
  }
  j.Key("input_activity").Floats(activity1, in).Key("avalanche_activity").Floats(activity2, mid);
  j.Key("grid_activity").Floats(activity3, out).Key("external_pattern").Floats(extPattern, out);
  j.Key("input_weights").Floats(weights1, mid * in).Key("lateral_weights").Floats(avalWts, mid * mid);
  j.Key("grid_weights").Floats(weights2, out * mid).Close('}');
  PanelState(j.text);
  told = std::move(now);
}
