// The step explained, in Python: a kept step's explanation of a cell as a dict of the rule's terms,
// each value a float32 of the step.
#include "python/explain.h"

#include <pybind11/pybind11.h>

#include <string>

#include "network/explain.h"
#include "python/standard_floats.h"

namespace py = pybind11;

// Turns one cell of a network's last kept step into a Python dict that shows how its value came
// about. ExplainState takes the layer's name and the index as Python gives them, asks StepThatMade
// for the step that left the network as it is, has CellOf check the index against that step's own
// sizes, and lets ExplainCell compute the numbers. A helper for the kind of layer then adds its
// part, with None where a term does not apply, so a layer's keys are the same whatever happened in
// the step. The network's state is only read.
const char* const kExplainingDoc =
    R"(True while each step keeps what it reads, so that explain() can tell the network's last step
(False, the default, for a new or loaded network; a copy keeps the setting). A kept step costs
the run a copy of the layers' activities, and of the weights where it learns: a training step
of 10 input and avalanche units and an 8 by 8 grid takes some 15 to 30% longer, a recall step
10 to 20%. The last step of each of the newest eight runs (of any network) is kept.)";

// Lists the dict's keys by name, so a key added or renamed in the helpers below has to be changed
// here too.
const char* const kExplainDoc = R"(explain(layer, index) -> dict

How the cell's value came about at the network's last step: its rule with the step's own
numbers, each computed again from what the step read (kept while net.explaining is True), in the
rule's order, in float32, so that 'value' is the cell's value after the step to the bit (for an
input unit, its value during the step, which the trace shows). Raises RuntimeError when no kept
step made the network as it is now: net.explaining was False when it ran, or the network changed
since (a setting, an array, another run of more than eight runs ago).

layer and index:
  'input', 'avalanche', 'grid'   a layer's unit (x, y) (or its index x * rows + y)
  'external'                     a cell (x, y) of the external pattern as presented
  'input_weights'                (i, j): the weight from input unit j to avalanche unit i
  'lateral_weights'              (i, m): the weight from avalanche unit m to unit i
  'grid_weights'                 (m, x, y): the weight from avalanche unit m to the grid's cell
                                 (x, y) (or (m, x * rows + y)), as grid_weights[m, x, y]
Every number below is a numpy.float32 unless said; None where a term does not apply.

Always: layer, index (as a tuple), cell (the index in the program's array: x * rows + y; a
weight's i * inputs + j, i * units + m, cell * units + m), clock (the step's clock time, its
trace line's), pattern (from 1), mode ('continuous', 'decay', 'pass'), training, noise (bools),
value.

input: source ('stimulus': the step began a sequence, the stimulus is the value (0 in mode
  'decay'); 'decay': its value of the step before decayed), previous (that value), rate
  (aval_activity), decay (previous * rate), decayed (previous - decay, the value), next_decay
  (value * rate), next (value - next_decay: its value after the step).
avalanche: before (its activity when the step began), previous (at the step before), rate, decay
  (previous * rate), decayed (before - decay); inputs (each input unit's term) and lateral (each
  other unit above threshold at the step before), lists of dicts: unit (int), activity, signal
  (what it sends: its activity; for lateral, activity - threshold), weight, term (signal *
  weight), sum (term + the sum before); threshold; sum (the last term's sum; None in mode 'decay',
  where the unit only decays); activity (decayed + sum: what it competes with); candidates (the
  units not on the win list when the step began, with their activities: [(unit, activity)]);
  winner (int), won, on_win_list (it had won earlier in the sequence), every_unit_won (the winner
  is the last one again); end ('winner': set to 1; 'decayed': decayed again, lowered = activity -
  second_decay with second_decay = previous * rate, and clipped (bool) to 0 below 0; 'cleared':
  0 in mode 'decay').
grid: before, rate (out_activity), decay (before * rate), decayed (before - decay); how
  ('driven' by the external pattern while training: pattern_value (the pattern's cell), drive =
  pattern_value - decayed, value = decayed + drive; 'recalled': recall, a list of terms as above of the avalanche units above
  threshold at the step before through their outstar weights, sum, value = decayed + sum;
  'decay only' in mode 'decay'); threshold (out_threshold).
external: pattern_value (the data's cell); with noise: level, draw (the generator's draw for the
  cell, int 0..32767), noise_value ((draw / 16383 - 1) * level in double precision, rounded once:
  the one term not computed in float32), sum (pattern_value + noise_value), clipped ('low' to 0, 'high' to
  1, or None).
input_weights, grid_weights, lateral_weights: to, from (ints: the receiving unit or cell, the
  sending unit), learns (False for lateral weights, which never learn; they keep their value),
  before; while training: forgetting_rate, forgetting (0 - before * forgetting_rate), post (the
  receiver's activity after this step's update), learning_rate, pre (the sender's activity at the
  step before), threshold, above (pre > threshold: the learning term counts), gained (post *
  learning_rate), excess (pre - threshold), learning (gained * excess), delta (learning +
  forgetting, or forgetting alone), value (before + delta).)";

namespace {

// In the order of runMode, which counts from 1: 1 is 'continuous', 2 'decay' and 3 'pass'.
const char* const kModes[] = {"continuous", "decay", "pass"};

// The value passes through a Python float, a double, which holds a C++ float exactly, so the
// float32 made from it has the same value.
py::object F32(float v) {
  static const py::object float32 = py::module_::import("numpy").attr("float32");
  return float32(v);
}

// PyNumber_Index takes ints and NumPy's integers but raises TypeError for a float, even 2.0, so an
// index is never rounded without a word.
long Whole(const py::handle& value) {
  // A Python bool is an int too: without this test True would pass as index 1.
  if (py::isinstance<py::bool_>(value)) throw py::type_error("index must be whole numbers, not bool");
  const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!whole) throw py::error_already_set();
  int overflow = 0;
  // Too large a value sets overflow rather than a Python error, so it can be told as an IndexError
  // like other indexes outside the layer.
  const long long v = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
  if (overflow != 0) throw py::index_error("index out of range");
  return static_cast<long>(v);
}

// Brings the forms of an index to one: 19 gives one part, (2, 3) or [2, 3] gives two. How many
// parts are right depends on the layer, and CellOf decides that.
std::vector<long> Parts(const py::handle& index) {
  std::vector<long> parts;
  if (py::isinstance<py::tuple>(index) || py::isinstance<py::list>(index)) {
    for (const py::handle& p : py::reinterpret_borrow<py::sequence>(index)) parts.push_back(Whole(p));
  } else {
    parts.push_back(Whole(index));
  }
  return parts;
}

// Raises IndexError with the index as the caller wrote it. It never returns, so the code after a
// call may take the index as valid.
[[noreturn]] void OutOfRange(const py::handle& index, const std::string& what) {
  throw py::index_error("index " + std::string(py::repr(index)) + " is not " + what);
}

// The index in the program's array, and the index as a tuple in the module's terms.
int CellOf(const StepInputs& s, ExplainedLayer layer, const py::handle& index, py::tuple& shown) {
  const std::vector<long> p = Parts(index);
  // Checks an index into a layer of columns by rows and sets shown. In an 8 by 8 grid both (2, 3)
  // and 19 give cell 2 * 8 + 3 = 19, and shown is (19 / 8, 19 % 8) = (2, 3) either way.
  const auto cell = [&](long columns, long rows, const char* of) -> int {
    const std::string what = std::string("a cell of ") + of + " (" + std::to_string(columns) + " by " +
                             std::to_string(rows) + "): (x, y) or x * rows + y";
    // Stays -1 unless one of the two forms fits, so a wrong number of parts and a part out of
    // range end in the same error.
    long k = -1;
    // Each part is tested by itself: in an 8 by 8 grid (0, 9) would otherwise become 9, which is
    // the cell (1, 1).
    if (p.size() == 2 && p[0] >= 0 && p[0] < columns && p[1] >= 0 && p[1] < rows) k = p[0] * rows + p[1];
    if (p.size() == 1 && p[0] >= 0 && p[0] < columns * rows) k = p[0];
    if (k < 0) OutOfRange(index, what);
    shown = py::make_tuple(k / rows, k % rows);
    return static_cast<int>(k);
  };
  const long in = s.inSize, mid = s.midSize;
  switch (layer) {
    case ExplainedLayer::kInput: return cell(s.x_in, s.y_in, "the input layer");
    case ExplainedLayer::kAvalanche: return cell(s.x_mid, s.y_mid, "the avalanche layer");
    case ExplainedLayer::kGrid: return cell(s.x_out, s.y_out, "the grid");
    case ExplainedLayer::kExternal: return cell(s.x_out, s.y_out, "the external pattern");
    case ExplainedLayer::kInputWeights:
    case ExplainedLayer::kLateralWeights: {
      // The two matrices have a row for each avalanche unit and differ in the row's length: the
      // input units or the avalanche units. With 10 senders, (2, 3) is cell 2 * 10 + 3 = 23. A
      // flat index is not taken here.
      const long from = layer == ExplainedLayer::kInputWeights ? in : mid;
      if (p.size() != 2 || p[0] < 0 || p[0] >= mid || p[1] < 0 || p[1] >= from)
        OutOfRange(index, "(unit, sender) with unit below " + std::to_string(mid) + " and sender below " +
                              std::to_string(from));
      shown = py::make_tuple(p[0], p[1]);
      return static_cast<int>(p[0] * from + p[1]);
    }
    case ExplainedLayer::kGridWeights: {
      const long columns = s.x_out, rows = s.y_out;
      long k = -1;
      // The grid's cell comes first, from (unit, x, y) or (unit, cell); the unit itself is tested
      // below for both forms.
      if (p.size() == 3 && p[1] >= 0 && p[1] < columns && p[2] >= 0 && p[2] < rows) k = p[1] * rows + p[2];
      if (p.size() == 2 && p[1] >= 0 && p[1] < columns * rows) k = p[1];
      if (p.empty() || p[0] < 0 || p[0] >= mid || k < 0)
        OutOfRange(index, "(unit, x, y) or (unit, x * rows + y) with unit below " + std::to_string(mid) +
                              " and the grid " + std::to_string(columns) + " by " + std::to_string(rows));
      shown = py::make_tuple(p[0], k / rows, k % rows);
      // The program keeps these weights by cell, then by unit, the reverse of the order Python
      // uses. With 10 avalanche units and 8 rows, (4, 2, 3) is grid cell 19 and array cell 19 * 10
      // + 4 = 194.
      return static_cast<int>(k * mid + p[0]);
    }
  }
  // Each case above returns or throws; this only ends the function for a value outside the enum.
  return -1;
}

// Keeps the order of the terms, which matters because each sum is a running one that includes the
// terms before it. A count of 0 gives an empty list, not None.
py::list Terms(const WeightedTerm* terms, int count) {
  py::list list;
  for (int c = 0; c < count; ++c) {
    const WeightedTerm& t = terms[c];
    py::dict d;
    d["unit"] = t.unit;
    d["activity"] = F32(t.activity);
    d["signal"] = F32(t.signal);
    d["weight"] = F32(t.weight);
    d["term"] = F32(t.term);
    d["sum"] = F32(t.sum);
    list.append(d);
  }
  return list;
}

void Input(const InputExplained& x, py::dict& d) {
  d["source"] = x.stimulus ? "stimulus" : "decay";
  // A stimulus replaces the unit's value, so there was no decay to show for this step; next_decay
  // and next are given in both cases.
  d["previous"] = x.stimulus ? py::none() : F32(x.previous);
  d["rate"] = F32(x.rate);
  d["decay"] = x.stimulus ? py::none() : F32(x.decay);
  d["decayed"] = x.stimulus ? py::none() : F32(x.decayed);
  d["next_decay"] = F32(x.nextDecay);
  d["next"] = F32(x.next);
}

void Avalanche(const AvalancheExplained& a, py::dict& d) {
  d["before"] = F32(a.before);
  d["previous"] = F32(a.previous);
  d["rate"] = F32(a.rate);
  d["decay"] = F32(a.decay);
  d["decayed"] = F32(a.decayed);
  d["inputs"] = Terms(a.input, a.inputs);
  d["threshold"] = F32(a.threshold);
  d["lateral"] = Terms(a.lateral, a.laterals);
  // None, not 0, when no sum was formed, so that it cannot be taken for terms that add up to 0.
  d["sum"] = a.sums ? F32(a.sum) : py::none();
  d["activity"] = F32(a.activity);
  py::list candidates;
  for (int c = 0; c < a.candidates; ++c) candidates.append(py::make_tuple(a.candidate[c], F32(a.candidateActivity[c])));
  d["candidates"] = candidates;
  d["winner"] = a.winner;
  d["won"] = a.won;
  d["on_win_list"] = a.onWinList;
  d["every_unit_won"] = a.everyoneWon;
  // Three ends are possible and only this one has a second decay; for the winner and for a cleared
  // unit those two keys are None.
  const bool again = a.end == AvalancheExplained::kDecayedAgain;
  d["end"] = a.end == AvalancheExplained::kSetToOne ? "winner" : again ? "decayed" : "cleared";
  d["second_decay"] = again ? F32(a.secondDecay) : py::none();
  d["lowered"] = again ? F32(a.lowered) : py::none();
  d["clipped"] = a.clipped;
}

void Grid(const GridExplained& g, py::dict& d) {
  d["before"] = F32(g.before);
  d["rate"] = F32(g.rate);
  d["decay"] = F32(g.decay);
  d["decayed"] = F32(g.decayed);
  // At most one of the two is true. When neither is, the cell only decayed, and the pattern's and
  // the recall's keys hold None or an empty list.
  const bool driven = g.how == GridExplained::kDriven, recalled = g.how == GridExplained::kRecalled;
  d["how"] = driven ? "driven" : recalled ? "recalled" : "decay only";
  d["pattern_value"] = driven ? F32(g.pattern) : py::none();
  d["drive"] = driven ? F32(g.drive) : py::none();
  d["threshold"] = F32(g.threshold);
  // The count is forced to 0 unless the cell was recalled, so g.senders is not used for a driven
  // cell.
  d["recall"] = Terms(g.recall, recalled ? g.senders : 0);
  d["sum"] = recalled ? F32(g.sum) : py::none();
}

void External(const ExternalExplained& e, py::dict& d) {
  d["pattern_value"] = F32(e.pattern);
  d["level"] = e.noise ? F32(e.level) : py::none();
  // The int and the None are of different types, and the conditional needs one, hence the
  // py::object around it.
  d["draw"] = e.noise ? py::object(py::int_(e.draw)) : py::none();
  d["noise_value"] = e.noise ? F32(e.noiseValue) : py::none();
  d["sum"] = e.noise ? F32(e.sum) : py::none();
  // The sign of clipped tells the side: below 0 is 'low', above 0 is 'high', and 0 means that the
  // sum was kept as it was.
  d["clipped"] = e.clipped < 0 ? py::object(py::str("low")) : e.clipped > 0 ? py::object(py::str("high")) : py::none();
}

void Weight(const WeightExplained& w, py::dict& d) {
  d["to"] = w.to;
  d["from"] = w.from;
  d["learns"] = w.learns;
  d["before"] = F32(w.before);
  // Both are needed: a lateral weight has no learning terms even in a training step, and an input
  // weight has none in a recall step.
  const bool learning = w.learns && w.training;
  const auto when = [&](bool counted, float v) { return counted ? F32(v) : py::none(); };
  d["forgetting_rate"] = when(learning, w.forgettingRate);
  d["forgetting"] = when(learning, w.forgetting);
  d["post"] = when(learning, w.post);
  d["learning_rate"] = when(learning, w.learningRate);
  d["pre"] = when(learning, w.pre);
  d["threshold"] = when(learning, w.threshold);
  d["above"] = learning && w.above;
  // The product of learning exists only for a sender above the threshold. Otherwise these three
  // are None while delta is still given.
  d["gained"] = when(learning && w.above, w.gained);
  d["excess"] = when(learning && w.above, w.excess);
  d["learning"] = when(learning && w.above, w.learning);
  d["delta"] = when(learning, w.delta);
}

}  // namespace

py::dict ExplainState(const NetworkState& state, const py::handle& layerName, const py::handle& index) {
  if (!py::isinstance<py::str>(layerName)) throw py::type_error("layer must be a str");
  ExplainedLayer layer;
  const std::string name = py::str(layerName);
  // An unknown name is answered with the list of the known ones, built from the enum so that it
  // follows the layers there are.
  if (!ExplainedLayerNamed(name.c_str(), layer)) {
    std::string names;
    for (int i = 0; i < kExplainedLayers; ++i)
      names += std::string(i ? ", " : "") + "'" + ExplainedLayerName(static_cast<ExplainedLayer>(i)) + "'";
    throw py::value_error("layer must be one of " + names + ", not " + std::string(py::repr(layerName)));
  }
  // Made before the step's numbers are computed again and kept until the return, so it covers
  // ExplainCell and the values put in the dict.
  const StandardFloats floats;
  ExplainedStep step;
  // The step is looked for before the index is checked, so without a kept step even a wrong index
  // gives this RuntimeError. The text depends on whether steps are being kept now.
  if (!StepThatMade(state, step)) {
    throw std::runtime_error(state.keepingSteps
                                 ? "no kept step made the network as it is: it changed since its last step, or "
                                   "took none since explaining was set"
                                 : "no step of this network was kept: set explaining = True before it runs");
  }
  const StepInputs& s = *step.inputs;
  py::tuple shown;
  const int cell = CellOf(s, layer, index, shown);
  Explanation e;
  ExplainCell(step, layer, cell, e);

  py::dict d;
  d["layer"] = name;
  d["index"] = shown;
  d["cell"] = cell;
  d["clock"] = e.clock;
  d["pattern"] = e.pattern + 1;
  // Adding 3 keeps the remainder from being negative, since -1 % 3 is -1 in C++: runMode 1 gives
  // 0, 3 gives 2, and 0 would give (-1 + 3) % 3 = 2.
  d["mode"] = kModes[(e.runMode - 1 + 3) % 3];
  d["training"] = e.training;
  d["noise"] = e.noise;
  d["value"] = F32(e.value);
  switch (layer) {
    case ExplainedLayer::kInput: Input(e.input, d); break;
    case ExplainedLayer::kAvalanche: Avalanche(e.avalanche, d); break;
    case ExplainedLayer::kGrid: Grid(e.grid, d); break;
    case ExplainedLayer::kExternal: External(e.external, d); break;
    // The three kinds of weights share one rule and one set of keys.
    default: Weight(e.weight, d); break;
  }
  return d;
}
