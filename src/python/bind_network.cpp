// The module's Network: made, loaded, saved, copied; its sizes, settings (params, mode, training,
// noise), state, weights and activities; the Parameters mapping of its params.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "network/state.h"
#include "python/binding.h"
#include "python/explain.h"
#include "python/pynet.h"
#include "run/manifest.h"

namespace binding {
namespace {

// None takes the clock's seed. Any other value goes through WholeIn with the bounds 0 and
// kLargestSeed before the cast, so the narrowing to 16 bits follows the range check. The
// constructor, Network.load and the seed property all come through here and so treat a seed alike.
uint16_t SeedOf(const py::handle& seed) {
  if (seed.is_none()) return SeedOfTheClock();
  return static_cast<uint16_t>(WholeIn(seed, 0, kLargestSeed, "seed"));
}

// An array-like as float32 of exactly this shape, or ValueError.
py::array_t<float, py::array::c_style | py::array::forcecast> Shaped(const py::handle& value,
                                                                     const std::vector<py::ssize_t>& shape,
                                                                     const char* what) {
  // ensure() hands back an empty array and clears the Python error when the conversion fails, so
  // the failure has to be tested for and raised here. The c_style and forcecast flags make the
  // result packed, row-major float32, which is what lets the callers read it straight through
  // data().
  auto a = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(value);
  if (!a) throw py::type_error(std::string(what) + " must be an array of numbers");
  // The number of axes is compared first, and the loop stops as soon as same is false, so
  // a.shape(i) is never asked for an axis the array lacks. Nothing is broadcast or reshaped: 100
  // values in one row are refused where (10, 10) is wanted.
  bool same = a.ndim() == static_cast<py::ssize_t>(shape.size());
  for (size_t i = 0; same && i < shape.size(); ++i) same = a.shape(static_cast<py::ssize_t>(i)) == shape[i];
  if (!same) {
    // The wanted shape is built as a Python tuple so that both shapes in the message print the
    // same way, for instance (10, 4) against (4, 10).
    py::tuple want(shape.size());
    for (size_t i = 0; i < shape.size(); ++i) want[i] = shape[i];
    throw py::value_error(std::string(what) + " must have the shape " + std::string(py::str(want)) + ", not " +
                          std::string(py::str(py::getattr(a, "shape"))));
  }
  return a;
}

// The names of the parameters, the globals they are, and the texts of the program's menus.
struct Parameter {
  const char* name;
  // A pointer to member rather than an address: the one constant table serves every network, and
  // the record is supplied at each use, as in State().*p.field.
  float NetworkState::*field;
  // The field's own spelling as text. ParametersAreTheRecordsFloats compares it with the names in
  // the record's list.
  const char* global;
  const char* meaning;
};
// The field pointer and its spelling both come from the one macro argument, so a row cannot point
// at one field and carry the name of another.
#define AVALANCHE_PARAMETER(name, global, meaning) \
  { name, &NetworkState::global, #global, meaning }
constexpr Parameter kParameters[] = {
    AVALANCHE_PARAMETER("aval_activity", Activity, "avalanche layer: activation decay (the fraction lost per step)"),
    AVALANCHE_PARAMETER("aval_threshold", Threshold, "avalanche layer: signal threshold"),
    AVALANCHE_PARAMETER("aval_forgetting", Forgetting, "avalanche layer: forgetting of the input weights"),
    AVALANCHE_PARAMETER("aval_learning", Gain, "avalanche layer: learning rate of the input weights"),
    AVALANCHE_PARAMETER("out_activity", Activity2, "output grid: activation decay"),
    AVALANCHE_PARAMETER("out_threshold", Threshold2, "output grid: signal threshold of the avalanche units"),
    AVALANCHE_PARAMETER("out_forgetting", Forgetting2, "output grid: forgetting of the grid weights"),
    AVALANCHE_PARAMETER("out_learning", Gain2, "output grid: learning rate of the grid weights"),
    AVALANCHE_PARAMETER("noise_level", noiseLevel, "amplitude of the uniform noise on the patterns while noise is on"),
};
#undef AVALANCHE_PARAMETER

// The record's single floats (state.h), in its order: each is a parameter of the table above, in
// the same order, so that a float field added to the record or dropped from it fails to compile
// until the table follows.
struct RecordField {
  // True when the record's value is exactly a float. Entries of other types stay in the list and
  // are passed over by the check below.
  bool single;
  const char* name;
};
// The record's field list is expanded with a macro that turns each value into its type test and
// its name, while AVALANCHE_SKIP takes the other four positions. The trailing dots in the macro
// take whatever further arguments an entry has.
constexpr RecordField kRecordValues[] = {
#define AVALANCHE_RECORD_VALUE(type, name, ...) {std::is_same_v<type, float>, #name},
    AVALANCHE_NETWORK_RECORD(AVALANCHE_RECORD_VALUE, AVALANCHE_SKIP, AVALANCHE_SKIP, AVALANCHE_SKIP, AVALANCHE_SKIP)
#undef AVALANCHE_RECORD_VALUE
};

// Walks the record's values while k walks the table, moving k on only at a float. A name out of
// order, a float with no row and a row with no float each make the result false, and with it the
// static_assert below.
constexpr bool ParametersAreTheRecordsFloats() {
  size_t k = 0;
  for (const RecordField& f : kRecordValues) {
    if (!f.single) continue;
    // The size test must come first: with more floats in the record than rows in the table, k
    // reaches the end and kParameters[k] would be read past it.
    if (k == std::size(kParameters) || std::string_view(f.name) != kParameters[k].global) return false;
    ++k;
  }
  // Catches the opposite case, rows left over in the table after the last float of the record.
  return k == std::size(kParameters);
}
static_assert(ParametersAreTheRecordsFloats(), "net.params must name every float value of the network's record");

// Finds a row by its Python name, not by the record's field name, and raises KeyError for an
// unknown one. The reference is into the constant table, so callers may keep its address, as
// Parameters::Update does.
const Parameter& ParameterNamed(const std::string& name) {
  for (const Parameter& p : kParameters) {
    if (name == p.name) return p;
  }
  throw py::key_error(name);
}

// As the parameter menus take it: 0 <= value < 1 once stored in single precision.
float ParameterValue(const Parameter& p, const py::handle& value) {
  // Python's float conversion would parse text, turning "0.5" into 0.5, so strings and bytes are
  // turned away before it is tried.
  if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value))
    throw py::type_error(std::string(p.name) + " must be a number");
  const double v = py::cast<double>(py::float_(py::reinterpret_borrow<py::object>(value)));
  // The range is tested on the rounded value because that is what gets stored. 0.99999999 is below
  // 1 as a double but becomes 1.0f in single precision, and is refused.
  const float f = static_cast<float>(v);
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (!(f >= 0.0f && f < 1.0f)) {
    throw py::value_error(std::string(p.name) + " takes a value with 0 <= value < 1, not " +
                          std::string(py::repr(value)));
  }
  return f;
}

// The parameters of one network, a mapping of names to values that writes through to it.
struct Parameters {
  // A counted reference to the Python object, so a mapping kept in a variable holds its network
  // alive after the network's own name is gone.
  py::object owner;  // the Network
  // Yields a reference to the network itself, not a copy. It is looked up at each use, so reads
  // show the present values and writes land in the live record.
  Network& Of() const { return owner.cast<Network&>(); }

  py::object Get(const std::string& name) const {
    const Parameter& p = ParameterNamed(name);
    // Wrapping the value as numpy.float32 keeps it in the precision it is stored in. The result is
    // a separate scalar: a later change to the parameter does not show in it.
    return py::module_::import("numpy").attr("float32")(Of().State().*p.field);
  }
  // The name and the value are both settled before the network is touched, so an unknown name or a
  // refused value leaves the record as it was. Changed comes after the store, as it does in the
  // other property setters.
  void Set(const std::string& name, const py::handle& value) const {
    const Parameter& p = ParameterNamed(name);
    const float f = ParameterValue(p, value);
    Network& n = Of();
    n.State().*p.field = f;
    Changed(n.net);
  }
  // Every value checked before any is taken.
  void Update(const py::dict& values) const {
    // Holds the checked rows and converted values until the whole dict has passed. With
    // {"aval_learning": 0.5, "noise_level": 2} the second entry raises, and the 0.5 of the first
    // is never stored.
    std::vector<std::pair<const Parameter*, float>> taken;
    for (const auto& [key, value] : values) {
      const Parameter& p = ParameterNamed(py::cast<std::string>(key));
      taken.emplace_back(&p, ParameterValue(p, value));
    }
    Network& n = Of();
    NetworkState& s = n.State();
    // Nothing in this loop can fail: names were resolved and values converted above. Changed then
    // runs once for the whole batch instead of once per parameter.
    for (const auto& [p, f] : taken) s.*(p->field) = f;
    Changed(n.net);
  }
};

// Builds a new list in table order at each call. keys() and iteration use it, and values() and
// items() walk the same table, so their orders agree.
py::list ParameterNames() {
  py::list names;
  for (const Parameter& p : kParameters) names.append(p.name);
  return names;
}

// The position is tied to the stored number: runMode is the index plus one, so 'continuous' is 1,
// 'decay' is 2 and 'pass' is 3. Reordering these strings would change what the mode property reads
// and writes.
const char* const kModes[] = {"continuous", "decay", "pass"};

// --- the arrays of a network ------------------------------------------------------------------------

// The grid weights with the avalanche unit first: [m, x, y] is the weight from unit m to cell (x, y).
py::array_t<float> GridWeights(const NetworkState& s) {
  const int mid = s.midSize, cells = s.outSize;
  std::vector<float> byUnit(static_cast<size_t>(mid * cells));
  // The record keeps the weights cell by cell, at k * mid + m, and Python gets them unit by unit,
  // at m * cells + k. With 3 units and 4 cells, the weight from unit 2 to cell 1 moves from 1 * 3
  // + 2 = 5 to 2 * 4 + 1 = 9.
  for (int k = 0; k < cells; ++k) {
    for (int m = 0; m < mid; ++m) byUnit[static_cast<size_t>(m * cells + k)] = s.weights2[k * mid + m];
  }
  // The cell index k splits into the last two axes as x * y_out + y, so no further reordering is
  // needed for [m, x, y]. byUnit ends with this function, so the returned array must not refer to
  // it.
  return Snapshot(byUnit.data(), {mid, s.x_out, s.y_out});
}

// The inverse of GridWeights: the same two index formulas with the sides exchanged. A change to
// one has to be made in the other, or an array read and assigned back would come out scrambled.
void SetGridWeights(Network& n, const py::handle& value) {
  NetworkState& s = n.State();
  const int mid = s.midSize, cells = s.outSize;
  // Shaped raises on a wrong shape before the first weight is written, so a refused assignment
  // leaves the grid weights whole.
  const auto a = Shaped(value, {mid, s.x_out, s.y_out}, "grid_weights");
  const float* byUnit = a.data();
  for (int k = 0; k < cells; ++k) {
    for (int m = 0; m < mid; ++m) s.weights2[k * mid + m] = byUnit[m * cells + k];
  }
  Changed(n.net);
}

// Writes a float array of the record whose layout already matches the Python one; the grid weights
// need SetGridWeights instead. N is deduced from the field, so one function serves arrays of
// different capacity. The shape passed in must not hold more than N elements.
template <size_t N>
void SetArray(Network& n, float (NetworkState::*field)[N], const py::handle& value,
              const std::vector<py::ssize_t>& shape, const char* what) {
  NetworkState& s = n.State();
  const auto a = Shaped(value, shape, what);
  // Only as many floats as the shape holds are copied, to the start of the field. For 10 avalanche
  // units and 4 inputs that is 40 floats, and the rest of the array's capacity stays as it was.
  // The values go in as given, with no range applied as ParameterValue does.
  std::memcpy(s.*field, a.data(), sizeof(float) * static_cast<size_t>(a.size()));
  Changed(n.net);
}

// The seed shown is the one last given, kept beside the record. It is not the generator's present
// state, which is the record's randomState.
std::string NetworkRepr(Network& n) {
  const NetworkState& s = n.State();
  const auto pair = [](int a, int b) { return "(" + std::to_string(a) + ", " + std::to_string(b) + ")"; };
  return "<avalanche.Network inputs=" + pair(s.x_in, s.y_in) + " avalanche=" + pair(s.x_mid, s.y_mid) +
         " grid=" + pair(s.x_out, s.y_out) + " clock=" + std::to_string(s.clockTime) +
         " cycles=" + std::to_string(s.numCycles) + " seed=" + std::to_string(n.net.seed) + ">";
}

// Copies the whole record by assignment, and with it the generator's state, so both networks would
// draw the same numbers from here on. Seed and origin lie outside the record and are carried over
// separately. Anything else a Network holds starts as in a newly made one.
std::unique_ptr<Network> CopyOf(Network& n) {
  auto copy = std::make_unique<Network>();
  *copy->net.state = n.State();
  copy->net.seed = n.net.seed;
  copy->net.origin = n.net.origin;
  return copy;
}

const char* const kNetworkDoc = R"(An avalanche network: input layer, avalanche layer and outstar output grid.

Network(inputs=(1, 10), avalanche=10, grid=(10, 10), seed=None)

A new network with random weights, as File > New network makes it. inputs and avalanche are
(columns, rows) with at most 10 units, or a whole number n for (1, n); grid is (columns, rows),
each 1 to 10 (a data file's grid is at most 8 by 8). seed (0 to 65535) seeds the random
generator first, so the same seed gives the same network (None: the time of day, as the batch
runner takes it; net.seed tells which).

Network.load(path, seed=None) reads a network file; net.save(path) writes one.

Settings: net.params (the eight layer parameters and the noise level), net.mode, net.training,
net.noise. State: net.clock, net.cycles, net.winner, net.win_list, net.seed. Arrays (copies, not
writable; assign to the property to write back): input_weights, lateral_weights, grid_weights,
input_activity, avalanche_activity, grid_activity, external_pattern.)";

}  // namespace

void BindParameters(py::module_& m) {
  py::class_<Parameters> parameters(m, "Parameters", R"(The layer parameters and the noise level of a network, by name.

A mapping that writes through to its network: net.params.aval_learning = 0.5, or
net.params["aval_learning"] = 0.5, or net.params.update(aval_learning=0.5, out_learning=0.2),
or net.params = {...}. Every value must be 0 <= value < 1 once stored as float32 (as the
menus take it); values read back as numpy.float32.

  aval_activity    avalanche layer: activation decay        (the menus' "Activation decay")
  aval_threshold   avalanche layer: signal threshold
  aval_forgetting  avalanche layer: forgetting of the input weights
  aval_learning    avalanche layer: learning rate of the input weights
  out_activity     output grid: activation decay
  out_threshold    output grid: signal threshold of the avalanche units
  out_forgetting   output grid: forgetting of the grid weights
  out_learning     output grid: learning rate of the grid weights
  noise_level      amplitude of the uniform noise added to the patterns while net.noise is on)");
  parameters.def("__getitem__", &Parameters::Get)
      .def("__setitem__", &Parameters::Set)
      .def("__len__", [](const Parameters&) { return std::size(kParameters); })
      .def("__contains__",
           [](const Parameters&, const py::object& key) {
             // A key that is not a string answers False here, so that 5 in net.params is a plain
             // no rather than a conversion error.
             if (!py::isinstance<py::str>(key)) return false;
             const std::string name = py::cast<std::string>(key);
             // The table is searched directly instead of through ParameterNamed, which would raise
             // KeyError for a name that is absent.
             for (const Parameter& p : kParameters) {
               if (name == p.name) return true;
             }
             return false;
           })
      .def("__iter__", [](const Parameters&) { return py::iter(ParameterNames()); })
      .def(
          "keys", [](const Parameters&) { return ParameterNames(); }, "the parameters' names")
      .def(
          "values",
          [](const Parameters& self) {
            py::list values;
            for (const Parameter& p : kParameters) values.append(self.Get(p.name));
            return values;
          },
          "the parameters' values, in the order of keys()")
      .def(
          "items",
          [](const Parameters& self) {
            py::list items;
            for (const Parameter& p : kParameters) items.append(py::make_tuple(p.name, self.Get(p.name)));
            return items;
          },
          "(name, value) pairs")
      .def(
          "update",
          [](const Parameters& self, const py::object& values, const py::kwargs& more) {
            py::dict all;
            // Takes whatever Python's dict() takes, such as another mapping or a sequence of
            // (name, value) pairs. None leaves only the keywords to set.
            if (!values.is_none()) all = py::dict(values);
            for (const auto& [k, v] : more) all[k] = v;
            self.Update(all);
          },
          py::arg("values") = py::none(),
          "update(values=None, **more): sets several parameters; all are checked before any is set")
      .def("__eq__",
           [](const Parameters& self, const py::object& other) {
             // Having keys() is the test for a mapping. Another Parameters passes it too, since
             // dict() needs just keys() and item access to read one. Anything else compares
             // unequal instead of raising.
             if (!py::hasattr(other, "keys")) return false;
             py::dict mine;
             for (const Parameter& p : kParameters) mine[p.name] = self.Get(p.name);
             // Both sides are compared as plain dicts, so the order of the names does not matter,
             // but a missing or an additional name makes them unequal.
             return mine.equal(py::dict(other));
           })
      .def("__repr__", [](const Parameters& self) {
        std::string text = "avalanche.Parameters({";
        bool first = true;
        for (const Parameter& p : kParameters) {
          text += (first ? "'" : ", '") + std::string(p.name) + "': " + std::string(py::repr(self.Get(p.name)));
          first = false;
        }
        return text + "})";
      });
  // Gives each row of the table an attribute as well, so net.params.aval_learning and
  // net.params["aval_learning"] go through the same Get and Set with the same checks. A row added
  // to the table appears in both forms.
  for (const Parameter& p : kParameters) {
    // A string of its own, captured by value in both lambdas, because they are called long after
    // this loop has ended.
    const std::string name = p.name;
    parameters.def_property(
        p.name, [name](const Parameters& self) { return self.Get(name); },
        [name](const Parameters& self, const py::object& v) { self.Set(name, v); }, p.meaning);
  }
}

void BindNetwork(py::module_& m) {
  py::class_<Network> network(m, "Network", kNetworkDoc);
  network
      .def(py::init([](const py::object& inputs, const py::object& avalanche, const py::object& grid,
                       const py::object& seed) {
             // Three pairs of (columns, rows) in the order inputs, avalanche, grid, which is the
             // order NewNetwork is given them in.
             int16_t sizes[6];
             LayerSize(inputs, kMaxInUnits, true, "inputs", sizes[0], sizes[1]);
             LayerSize(avalanche, kMaxMidUnits, true, "avalanche", sizes[2], sizes[3]);
             // The grid is limited by the length of each side, where the two layers above are
             // limited by their number of units. That is why the limit and the flag both differ
             // here.
             LayerSize(grid, kMaxGridSide, false, "grid", sizes[4], sizes[5]);
             Unshared();
             auto n = std::make_unique<Network>();
             NewNetwork(n->net, sizes, SeedOf(seed));
             // Notes whether the caller chose the seed. The number alone cannot tell, since one
             // taken from the clock is an ordinary 16-bit value too.
             n->net.origin.seedGiven = !seed.is_none();
             return n;
           }),
           py::arg("inputs") = py::make_tuple(1, 10), py::arg("avalanche") = 10,
           py::arg("grid") = py::make_tuple(10, 10), py::arg("seed") = py::none(),
           "Network(inputs=(1, 10), avalanche=10, grid=(10, 10), seed=None): a new random network (see "
           "help(avalanche.Network))")
      .def_static(
          "load",
          [](const py::object& path, const py::object& seed) {
            Unshared();
            // The seed is checked before the file is read, so a bad seed raises without any
            // loading having been done.
            const uint16_t s = SeedOf(seed);
            auto n = std::make_unique<Network>();
            Failure failure;
            const std::string name = PathOf(path);
            // Raise must not return, because the lines after it take the network as loaded. The
            // half-made network is owned by n and is freed as the exception passes, so Python
            // never receives it.
            if (!LoadNetwork(n->net, name, s, failure)) Raise(failure);
            n->net.origin.seedGiven = !seed.is_none();
            // The origin is filled in only after a successful load. The path is stored in absolute
            // form so that it still names the same place after the working directory changes.
            n->net.origin.path = AbsolutePath(name);
            Sha256OfFile(name, n->net.origin.fileSha256);
            return n;
          },
          py::arg("path"), py::arg("seed") = py::none(),
          R"(Network.load(path, seed=None) -> Network

Reads a network file (.net): sizes, training cycles, the eight parameters and the three weight
blocks; the activities start at 0 and the clock at 0. seed seeds the random generator (for the
noise) as Network() does. A file that cannot be opened raises OSError; one that is refused
(not a network file, sizes beyond the limits, short) ValueError, with the program's message.)")
      .def(
          "save",
          [](Network& n, const py::object& path) {
            Unshared();
            Failure failure;
            // SaveNetwork reports trouble through failure, and Raise turns that into the Python
            // exception, the same arrangement as in load.
            if (!SaveNetwork(n.net, PathOf(path), failure)) Raise(failure);
          },
          py::arg("path"),
          R"(save(path): writes the network file, byte for byte as the program does.

The file is replaced only once the new one is whole; a failure raises OSError with the
program's message and leaves any earlier file as it was.)");
  BindNetworkRuns(network);
  network
      .def(
          "initialize",
          [](Network& n) {
            Unshared();
            InitializeNetwork(n.net);
          },
          R"(initialize(): new random weights from the generator as it stands, activities, clock and cycles
at 0 (Run > Initialize network).)")
      .def(
          "copy", [](Network& n) { return CopyOf(n); },
          "copy() -> Network: an independent network in the same state (random generator included)")
      .def("__copy__", [](Network& n) { return CopyOf(n); })
      .def("__deepcopy__", [](Network& n, const py::object&) { return CopyOf(n); })
      .def("__repr__", &NetworkRepr)
      .def("explain", &ExplainOf<Network>, py::arg("layer"), py::arg("index"), kExplainDoc)
      .def_property("explaining", &ExplainingOf<Network>, &SetExplaining<Network>, kExplainingDoc)
      // sizes
      .def_property_readonly(
          "inputs", [](Network& n) { return Pair(n.State().x_in, n.State().y_in); },
          "(columns, rows) of the input layer")
      .def_property_readonly(
          "avalanche", [](Network& n) { return Pair(n.State().x_mid, n.State().y_mid); },
          "(columns, rows) of the avalanche layer")
      .def_property_readonly(
          "grid", [](Network& n) { return Pair(n.State().x_out, n.State().y_out); },
          "(columns, rows) of the output grid")
      // settings
      .def_property(
          "params", [](py::object self) { return Parameters{self}; },
          [](py::object self, const py::object& values) { Parameters{self}.Update(py::dict(values)); },
          "the layer parameters and the noise level (avalanche.Parameters); assign a dict to set several")
      .def_property(
          "mode", [](Network& n) { return std::string(kModes[(n.State().runMode - 1) % 3]); },
          [](Network& n, const std::string& mode) {
            // 0 stands for no match, which is free to use because the stored modes run from 1 to
            // 3.
            int16_t which = 0;
            for (int16_t i = 0; i < 3; ++i) {
              // The index plus one is the stored mode, so 'decay' at index 1 gives 2. The getter
              // subtracts the one again.
              if (mode == kModes[i]) which = static_cast<int16_t>(i + 1);
            }
            // An unknown name raises before the record is touched, so the earlier mode stays in
            // force.
            if (!which) throw py::value_error("mode must be 'continuous', 'decay' or 'pass', not " + mode);
            n.State().runMode = which;
            Changed(n.net);
          },
          R"(the run mode: 'continuous' (run Continuously, the default), 'decay' (Decay all activity:
no stimulus, the avalanche layer at 0, only decay) or 'pass' (run one Pass: one sequence a run))")
      .def_property(
          "training", [](Network& n) { return n.State().trainOn != 0; },
          [](Network& n, bool on) {
            // The record holds the switch as a number, written here as 1 or 0. The getter counts
            // anything other than 0 as on.
            n.State().trainOn = on ? 1 : 0;
            Changed(n.net);
          },
          "True while training (the default): the grid is driven by the patterns and the weights learn")
      .def_property(
          "noise", [](Network& n) { return n.State().noiseOn != 0; },
          [](Network& n, bool on) {
            n.State().noiseOn = on ? 1 : 0;
            Changed(n.net);
          },
          "True while uniform noise of params.noise_level is added to the patterns (clipped into [0, 1])")
      // state
      .def_property_readonly(
          "clock", [](Network& n) { return n.State().clockTime; },
          "the clock: steps taken since the network was made, loaded or initialised")
      .def_property_readonly(
          "cycles", [](Network& n) { return n.State().numCycles; },
          "training cycles: sequences completed with training on (kept in the network file)")
      .def_property_readonly(
          "winner", [](Network& n) { return n.State().winner; }, "the avalanche unit that won the last step")
      .def_property_readonly(
          "win_list",
          [](Network& n) {
            const NetworkState& s = n.State();
            py::array_t<int16_t> a(kWinListSlots);
            // Copies the record's whole array by its size in bytes, so kWinListSlots and the int16
            // element type must match winList exactly. A change to either side has to be made in
            // both.
            std::memcpy(a.mutable_data(), s.winList, sizeof s.winList);
            // The array is a copy, so writing into it could not reach the network. With the flag
            // cleared, an attempt raises instead of being lost unnoticed.
            a.attr("setflags")(py::arg("write") = false);
            return a;
          },
          "int16 (10,): the winner of each step of the last sequence, -1 for none")
      .def_property(
          "seed", [](Network& n) { return n.net.seed; },
          [](Network& n, const py::object& seed) {
            // Converted first, so a value out of range changes neither of the two places below.
            // Assigning None takes the time of day, as at construction.
            const uint16_t s = SeedOf(seed);
            // The generator's state and the remembered seed are set together, so that net.seed
            // reports what the generator was started from. The weights do not change by this; a
            // following initialize() draws new ones from the new seed.
            n.State().randomState = s;
            n.net.seed = s;
            Changed(n.net);
          },
          "the seed the random generator was last given (0 to 65535); assigning one seeds it again")
      // weights
      .def_property(
          "input_weights",
          [](Network& n) {
            const NetworkState& s = n.State();
            // The shape uses the sizes in force, and the weights lie packed by those sizes, one
            // row per avalanche unit. With 4 inputs, the weight from input 2 to unit 3 is element
            // 3 * 4 + 2 = 14.
            return Snapshot(s.weights1, {s.midSize, s.inSize});
          },
          [](Network& n, const py::handle& v) {
            // The expected shape is read from the record at each assignment, so an array taken
            // from a network of other sizes is refused.
            const NetworkState& s = n.State();
            SetArray(n, &NetworkState::weights1, v, {s.midSize, s.inSize}, "input_weights");
          },
          R"(float32 (avalanche units, input units): [i, j] is the weight from input unit j to
avalanche unit i (units in their layer's index order, x * rows + y). A copy; assign an array of
the same shape to write it back.)")
      .def_property(
          "lateral_weights",
          [](Network& n) {
            const NetworkState& s = n.State();
            // The row is the receiving unit and the column the sending one. The diagonal is
            // included, as the block is stored whole.
            return Snapshot(s.avalWts, {s.midSize, s.midSize});
          },
          [](Network& n, const py::handle& v) {
            const NetworkState& s = n.State();
            // Diagonal values are stored as given, so reading the property afterwards returns what
            // was assigned.
            SetArray(n, &NetworkState::avalWts, v, {s.midSize, s.midSize}, "lateral_weights");
          },
          R"(float32 (avalanche units, avalanche units): [i, m] is the weight from avalanche unit m to
unit i (the diagonal is never used; training leaves them as they are). A copy; assign to write back.)")
      .def_property(
          "grid_weights", [](Network& n) { return GridWeights(n.State()); }, &SetGridWeights,
          R"(float32 (avalanche units, grid columns, grid rows): [m, x, y] is the outstar weight from
avalanche unit m to the grid's cell in column x, row y, so grid_weights[m] is unit m's outstar as
a picture of the grid. (The network file and the program keep them as (cells, units):
grid_weights.transpose(1, 2, 0).reshape(cells, units).) A copy; assign to write back.)")
      // activities
      .def_property(
          "input_activity",
          [](Network& n) {
            const NetworkState& s = n.State();
            // Columns come first because a unit's index is x * rows + y. In a layer of 2 columns
            // and 5 rows, the unit at x = 1, y = 3 is element 1 * 5 + 3 = 8, which is [1, 3] in
            // the array.
            return Snapshot(s.activity1, {s.x_in, s.y_in});
          },
          [](Network& n, const py::handle& v) {
            const NetworkState& s = n.State();
            SetArray(n, &NetworkState::activity1, v, {s.x_in, s.y_in}, "input_activity");
          },
          "float32 (columns, rows): the input layer's activities. A copy; assign to write back.")
      .def_property(
          "avalanche_activity",
          [](Network& n) {
            const NetworkState& s = n.State();
            return Snapshot(s.activity2, {s.x_mid, s.y_mid});
          },
          [](Network& n, const py::handle& v) {
            const NetworkState& s = n.State();
            // The array must be two-dimensional even for a layer of a single column: 10 units made
            // with avalanche=10 take the shape (1, 10), not (10,).
            SetArray(n, &NetworkState::activity2, v, {s.x_mid, s.y_mid}, "avalanche_activity");
          },
          "float32 (columns, rows): the avalanche layer's activities. A copy; assign to write back.")
      .def_property(
          "grid_activity",
          [](Network& n) {
            const NetworkState& s = n.State();
            // Shaped like one unit's slice of grid_weights, so the activities and an outstar can
            // be compared cell by cell without transposing.
            return Snapshot(s.activity3, {s.x_out, s.y_out});
          },
          [](Network& n, const py::handle& v) {
            const NetworkState& s = n.State();
            SetArray(n, &NetworkState::activity3, v, {s.x_out, s.y_out}, "grid_activity");
          },
          "float32 (columns, rows): the output grid's activities. A copy; assign to write back.")
      .def_property_readonly(
          "external_pattern",
          [](Network& n) {
            const NetworkState& s = n.State();
            // Has the same (columns, rows) shape as grid_activity, so pattern and response line up
            // cell for cell. No setter is bound, unlike for the activities above.
            return Snapshot(s.extPattern, {s.x_out, s.y_out});
          },
          "float32 (columns, rows): the external pattern as last presented (noise included). A copy.");
}

}  // namespace binding
