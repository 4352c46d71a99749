// The Python module `avalanche`: networks, data and runs as Python objects with NumPy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/data_writer.h"
#include "files/random_data.h"
#include "network/state.h"
#include "python/pynet.h"
#include "version/version.h"

namespace py = pybind11;

namespace {

// --- texts, paths, failures ------------------------------------------------------------------------

// The program's texts hold file names as the system gave them, in the file system's encoding.
py::str Text(const std::string& bytes) {
  // Decodes by the given length and with the file system's own encoding and error handler. PathOf
  // goes the other way through os.fsencode, which uses the same pair, so a name can make the round
  // trip.
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (!text) throw py::error_already_set();
  // The decoder returned a new reference, so it is taken over; borrowing it here would leak a str
  // at each call.
  return py::reinterpret_steal<py::str>(text);
}

// A path as Python gives it (str, bytes or os.PathLike), as the file system's bytes.
std::string PathOf(const py::handle& path) {
  // os.fsencode takes the three kinds of path and raises TypeError for anything else, so callers
  // need no test of their own before they call this.
  const py::bytes bytes = py::module_::import("os").attr("fsencode")(path);
  return std::string(bytes);
}

// Looks at the type only; the file need not exist. RunOn uses it to tell trace="t.csv" from
// trace=True, and DataOf to refuse other objects with its own text. A class with __fspath__ counts
// as os.PathLike.
bool IsPath(const py::handle& value) {
  return py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
         py::isinstance(value, py::module_::import("os").attr("PathLike"));
}

// A failure as Python's exception of its kind: ValueError for bad values and files' contents,
// OSError (the subclass of its error number, e.g. FileNotFoundError) for files that could not be
// opened or written, with the program's message as its text and the error number as errno;
// RuntimeError while a run goes on, MemoryError when memory ran out.
[[noreturn]] void Raise(const Failure& failure) {
  const py::str message = Text(failure.message);
  // pybind11 hands this exception's text to Python as UTF-8, while failure.message holds the file
  // system's encoding; hence the way through a str and back to bytes.
  if (failure.kind == Failure::kBadData) throw py::value_error(std::string(py::str(message)));
  if (failure.kind == Failure::kBusy) throw std::runtime_error(std::string(py::str(message)));
  if (failure.kind == Failure::kMemory) {
    // Set by hand with the str itself, then carried through the C++ code by error_already_set,
    // which takes up the Python error now pending.
    PyErr_SetObject(PyExc_MemoryError, message.ptr());
    throw py::error_already_set();
  }
  const py::object base = py::reinterpret_borrow<py::object>(PyExc_OSError);
  py::object type = base;
  // OSError called with an error number and a text returns an object of the matching subclass:
  // ENOENT gives FileNotFoundError. This first object serves only to find the class. With error 0
  // the class stays OSError.
  if (failure.error != 0) type = py::type::of(base(failure.error, message));
  py::object exception = type(message);
  // errno alone: with strerror too, the text would be the system's rather than the program's.
  if (failure.error != 0) exception.attr("errno") = failure.error;
  PyErr_SetObject(type.ptr(), exception.ptr());
  throw py::error_already_set();
}

// While a network runs in one thread, the others may not touch any network: all share the
// network's globals.
void Unshared() {
  Failure failure;
  // Raise does not return, so the code after Unshared() can rely on no other thread being in a
  // run. That holds as long as the caller keeps the interpreter's lock, which another thread would
  // need to start one.
  if (RunningElsewhere(failure)) Raise(failure);
}

// A nonzero answer means that the user's filters turned the warning into an exception, which is
// then thrown. A caller must therefore be ready to be left at a call of Warn.
void Warn(PyObject* category, const std::string& text) {
  if (PyErr_WarnEx(category, std::string(py::str(Text(text))).c_str(), 2) != 0) throw py::error_already_set();
}

// --- values ----------------------------------------------------------------------------------------

// A whole number in [low, high], or ValueError naming what it is.
long WholeIn(const py::handle& value, long low, long high, const char* what) {
  // bool is a subclass of int in Python, so PyNumber_Index would take True as 1; the test has to
  // come first.
  if (py::isinstance<py::bool_>(value)) throw py::type_error(std::string(what) + " must be a whole number, not bool");
  // Takes ints and NumPy integers and refuses floats, 3.0 included, with Python's own TypeError,
  // which is passed on unchanged.
  const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!whole) throw py::error_already_set();
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
  // A number beyond 64 bits sets overflow and leaves v at -1, which could lie inside some range,
  // so overflow is asked first. Both bounds belong to the range: from 1 to 10, the values 1 and 10
  // pass and 0 and 11 raise ValueError.
  if (overflow != 0 || v < low || v > high) {
    throw py::value_error(std::string(what) + " must be from " + std::to_string(low) + " to " + std::to_string(high) +
                          ", not " + std::string(py::repr(value)));
  }
  return static_cast<long>(v);
}

uint16_t SeedOf(const py::handle& seed) {
  // None asks for a seed from the clock. The caller keeps the number that comes out, so a network
  // made this way can be made again from net.seed.
  if (seed.is_none()) return SeedOfTheClock();
  return static_cast<uint16_t>(WholeIn(seed, 0, kLargestSeed, "seed"));
}

// A layer's (columns, rows): a pair, or a whole number n for one column of n rows.
void LayerSize(const py::handle& value, int most, bool byUnits, const char* what, int16_t& columns, int16_t& rows) {
  // The two kinds of limit differ: with byUnits most bounds the product, otherwise it bounds each
  // side. The text says which and ends both messages about the shape.
  const std::string limit = byUnits ? " (columns * rows at most " + std::to_string(most) + ")"
                                    : " (each side from 1 to " + std::to_string(most) + ")";
  // One column is the default, so a plain number n gives (1, n).
  long c = 1, r = 0;
  if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
    if (pair.size() != 2) throw py::value_error(std::string(what) + " must be (columns, rows)" + limit);
    c = WholeIn(pair[0], 1, most, what);
    r = WholeIn(pair[1], 1, most, what);
  } else {
    r = WholeIn(value, 1, most, what);
  }
  // Each side has passed the limit by now, so the product of the two longs stays small. With at
  // most 10 units, (2, 5) passes and (4, 3) makes 12 and is refused, though both its sides are
  // below 10.
  if (byUnits && c * r > most) {
    throw py::value_error(std::string(what) + " must have at most " + std::to_string(most) + " units, not " +
                          std::to_string(c) + " * " + std::to_string(r));
  }
  // Written only once all checks have passed, so a refused size leaves the caller's two variables
  // as they were.
  columns = static_cast<int16_t>(c), rows = static_cast<int16_t>(r);
}

// Columns before rows, the order that LayerSize reads, so net.grid or data.grid can be given
// straight to a new Network.
py::tuple Pair(int16_t columns, int16_t rows) { return py::make_tuple(columns, rows); }

// A copy of values, in C order of shape, that cannot be written to (write-backs are explicit).
py::array_t<float> Snapshot(const float* values, std::vector<py::ssize_t> shape) {
  // NumPy gets memory of its own, so the array keeps its values when the network runs on or goes
  // away. The product of shape is the number of floats read from values, which must hold that
  // many.
  py::array_t<float> a(shape);
  std::memcpy(a.mutable_data(), values, sizeof(float) * static_cast<size_t>(a.size()));
  // A write into a copy would have no effect on the network; with the flag off NumPy raises an
  // error instead of letting it pass unnoticed.
  a.attr("setflags")(py::arg("write") = false);
  return a;
}

// An array-like as float32 of exactly this shape, or ValueError.
py::array_t<float, py::array::c_style | py::array::forcecast> Shaped(const py::handle& value,
                                                                     const std::vector<py::ssize_t>& shape,
                                                                     const char* what) {
  // Converts lists, doubles and arrays of another memory order to contiguous float32, which the
  // callers then copy or index as plain C memory. ensure() clears Python's error when it fails and
  // returns an empty object, so the TypeError below is the one seen.
  auto a = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(value);
  if (!a) throw py::type_error(std::string(what) + " must be an array of numbers");
  // The number of dimensions is compared first, and the loop stops at the first difference, so
  // a.shape(i) is never asked for a dimension that a lacks. Nothing is broadcast: an array of
  // shape (10,) does not pass for (1, 10).
  bool same = a.ndim() == static_cast<py::ssize_t>(shape.size());
  for (size_t i = 0; same && i < shape.size(); ++i) same = a.shape(static_cast<py::ssize_t>(i)) == shape[i];
  if (!same) {
    py::tuple want(shape.size());
    for (size_t i = 0; i < shape.size(); ++i) want[i] = shape[i];
    throw py::value_error(std::string(what) + " must have the shape " + std::string(py::str(want)) + ", not " +
                          std::string(py::str(py::getattr(a, "shape"))));
  }
  return a;
}

// Takes ownership of v as a NumPy array of this shape.
template <typename T>
py::array Own(std::vector<T>&& v, std::vector<py::ssize_t> shape) {
  // An empty vector may have no memory to point at, so NumPy makes the array itself; this is how a
  // result of no steps or points is returned.
  if (v.empty()) return py::array_t<T>(shape);
  // The vector moves to the heap without its elements being copied. The array points into it, and
  // the capsule, held as the array's base, deletes it when the last array or view that uses it is
  // gone. The product of shape has to be the vector's length.
  auto* kept = new std::vector<T>(std::move(v));
  const py::capsule owner(kept, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(shape, kept->data(), owner);
}

// --- the objects -----------------------------------------------------------------------------------

struct Network {
  PyNetwork net;
  Network() = default;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;
  // The destructor tells the rest of the program that net is going. Copying is deleted so that two
  // objects never do this for one PyNetwork; CopyOf makes a new object and assigns the state
  // instead.
  ~Network() { Forget(net); }
  // The way to a network's values for the code below. It first refuses while another thread runs,
  // then has Current bring this network's state up to date. The reference is to the live state:
  // code that writes through it calls Changed(net) afterwards.
  NetworkState& State() {
    Unshared();
    return Current(net);
  }
};

// Path is set only by ReadDataFrom. Data made from arrays or by random_data has none, which shows
// as None in Python and gives a run no data file name.
struct Data {
  SequenceData values;
  std::optional<std::string> path;
};

// The names of the parameters, the globals they are, and the texts of the program's menus.
struct Parameter {
  const char* name;
  float NetworkState::*field;
  const char* meaning;
};
// The one list of the parameters: lookup, attributes, iteration, repr and comparison all go
// through it, in this order. A row added here therefore appears in each of them, while the
// docstring of Parameters has to be extended by hand.
constexpr Parameter kParameters[] = {
    {"aval_activity", &NetworkState::Activity, "avalanche layer: activation decay (the fraction lost per step)"},
    {"aval_threshold", &NetworkState::Threshold, "avalanche layer: signal threshold"},
    {"aval_forgetting", &NetworkState::Forgetting, "avalanche layer: forgetting of the input weights"},
    {"aval_learning", &NetworkState::Gain, "avalanche layer: learning rate of the input weights"},
    {"out_activity", &NetworkState::Activity2, "output grid: activation decay"},
    {"out_threshold", &NetworkState::Threshold2, "output grid: signal threshold of the avalanche units"},
    {"out_forgetting", &NetworkState::Forgetting2, "output grid: forgetting of the grid weights"},
    {"out_learning", &NetworkState::Gain2, "output grid: learning rate of the grid weights"},
    {"noise_level", &NetworkState::noiseLevel, "amplitude of the uniform noise on the patterns while noise is on"},
};

// Returns a row of the constant table, so the reference stays valid and Update may keep a pointer
// to it. An unknown name becomes KeyError, as a Python mapping gives.
const Parameter& ParameterNamed(const std::string& name) {
  for (const Parameter& p : kParameters) {
    if (name == p.name) return p;
  }
  throw py::key_error(name);
}

// As the parameter menus take it: 0 <= value < 1 once stored in single precision.
float ParameterValue(const Parameter& p, const py::handle& value) {
  // Python's float() would read the text "0.5" as a number, so texts are refused before the
  // conversion.
  if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value))
    throw py::type_error(std::string(p.name) + " must be a number");
  const double v = py::cast<double>(py::float_(py::reinterpret_borrow<py::object>(value)));
  // The range is tested on the stored value, not on the one given: 0.99999999 is below 1 as a
  // double but rounds to 1.0 in single precision and is refused.
  const float f = static_cast<float>(v);
  // Written as a negated test so that NaN, for which both comparisons are false, is refused as
  // well.
  if (!(f >= 0.0f && f < 1.0f)) {
    throw py::value_error(std::string(p.name) + " takes a value with 0 <= value < 1, not " +
                          std::string(py::repr(value)));
  }
  return f;
}

// The parameters of one network, a mapping of names to values that writes through to it.
struct Parameters {
  py::object owner;  // the Network
  // owner is a counted Python reference, so a kept net.params holds its Network alive, and this
  // C++ reference is valid while the object exists.
  Network& Of() const { return owner.cast<Network&>(); }

  py::object Get(const std::string& name) const {
    const Parameter& p = ParameterNamed(name);
    // Read from the network at each call, not remembered, so the value follows changes made
    // elsewhere. It is returned as a float32 to show the number as it is stored.
    return py::module_::import("numpy").attr("float32")(Of().State().*p.field);
  }
  void Set(const std::string& name, const py::handle& value) const {
    // Name and value are settled before the state is fetched. A wrong one leaves the network
    // untouched, and a conversion that runs Python code is over by the time the reference is
    // taken.
    const Parameter& p = ParameterNamed(name);
    const float f = ParameterValue(p, value);
    Network& n = Of();
    n.State().*p.field = f;
    Changed(n.net);
  }
  // Every value checked before any is taken.
  void Update(const py::dict& values) const {
    // The first pass fills this list and may throw; the second only assigns. With one good and one
    // bad value the good one is not set either.
    std::vector<std::pair<const Parameter*, float>> taken;
    for (const auto& [key, value] : values) {
      const Parameter& p = ParameterNamed(py::cast<std::string>(key));
      taken.emplace_back(&p, ParameterValue(p, value));
    }
    Network& n = Of();
    NetworkState& s = n.State();
    for (const auto& [p, f] : taken) s.*(p->field) = f;
    // One notice for the whole group, after the last value is in.
    Changed(n.net);
  }
};

py::list ParameterNames() {
  py::list names;
  for (const Parameter& p : kParameters) names.append(p.name);
  return names;
}

// The position is runMode less one: the getter of mode subtracts 1, and the setter adds 1 to the
// position it finds.
const char* const kModes[] = {"continuous", "decay", "pass"};

// What a run gives back.
struct RunResult {
  int32_t sequences = 0;
  int64_t steps = 0;
  bool stopped = false;
  // Sequences count from 1, so 0 in this field and the next means that it did not happen; the
  // properties below turn 0 into None.
  int32_t overflow = 0;
  int32_t runaway = 0;
  // These stay None unless the run recorded its steps; RunOn fills the eight of them together. The
  // repr takes sequence as the sign that a trace is there.
  py::object sequence = py::none(), pattern = py::none(), clock = py::none(), winner = py::none();
  py::object input = py::none(), avalanche = py::none(), grid = py::none(), external = py::none();
  py::object curve = py::none();
  py::object repeats = py::none();  // (sequence, period) of the exact repeats skipped
};

// What a recall gives back.
struct RecallResult {
  int16_t steps = 0;
  double error = 0.0, errorCued = 0.0;
  // Steps count from 0, so a chain broken at the very first step is 0 and an intact one needs -1,
  // which Python sees as None.
  int16_t chainBrokenAt = -1;
  int16_t identifiedCount = 0;
  py::object errors, winners, runWinners, nearest, identified, grids;
};

// Brings a score into NumPy's terms. Only the first r.steps entries of its arrays count, so those
// are copied; the grids are moved, not copied, and must hold steps * columns * rows values, the
// steps one after another.
RecallResult RecallOf(const RecallScore& r, std::vector<float>&& grids, int16_t columns, int16_t rows) {
  RecallResult out;
  const py::ssize_t L = r.steps;
  out.steps = r.steps;
  out.error = r.error;
  out.errorCued = r.errorCued;
  out.chainBrokenAt = r.chainBrokenAt;
  out.identifiedCount = r.identified;
  out.errors = Own(std::vector<double>(r.errors, r.errors + L), {L});
  out.winners = Own(std::vector<int32_t>(r.winners, r.winners + L), {L});
  out.runWinners = Own(std::vector<int32_t>(r.runWinners, r.runWinners + L), {L});
  out.nearest = Own(std::vector<int32_t>(r.nearest, r.nearest + L), {L});
  // A std::vector<bool> packs its values as bits and has no array of bools for Own to pass on, so
  // this one is filled in place.
  py::array_t<bool> identified(L);
  for (py::ssize_t p = 0; p < L; ++p) identified.mutable_data()[p] = r.stepIdentified[p];
  out.identified = identified;
  out.grids = Own(std::move(grids), {L, columns, rows});
  return out;
}

// The learning curve as a NumPy structured array, a record a point.
py::object CurveArray(const std::vector<CurvePoint>& points) {
  const py::module_ np = py::module_::import("numpy");
  py::list fields;
  // Names and types in the order of the record. NumPy packs them without gaps, so one record takes
  // 4 + 8 + 8 + 4 + 4 = 28 bytes.
  for (const auto& [name, type] : {std::pair<const char*, const char*>{"sequence", "<i4"},
                                   {"recall_error", "<f8"},
                                   {"recall_error_cued", "<f8"},
                                   {"identified", "<i4"},
                                   {"chain_broken_at", "<i4"}})
    fields.append(py::make_tuple(name, type));
  const py::object dtype = np.attr("dtype")(fields);
  const py::ssize_t n = static_cast<py::ssize_t>(points.size());
  // The memory is not initialised, so each of the five fields must be assigned below, or it would
  // hold chance values.
  py::object curve = np.attr("empty")(n, py::arg("dtype") = dtype);
  // The points are taken apart into columns because NumPy fills a structured array field by field;
  // this way the layout of CurvePoint in memory does not matter.
  std::vector<int32_t> sequence, identified, chain;
  std::vector<double> error, cued;
  for (const CurvePoint& c : points) {
    sequence.push_back(c.sequence);
    error.push_back(c.error);
    cued.push_back(c.errorCued);
    identified.push_back(c.identified);
    chain.push_back(c.chainBrokenAt);
  }
  // Assigning to a field by its name copies the column into the records. The names must be those
  // of the dtype above, or NumPy raises an error. With no points, arrays of length 0 are assigned.
  curve.attr("__setitem__")("sequence", Own(std::move(sequence), {n}));
  curve.attr("__setitem__")("recall_error", Own(std::move(error), {n}));
  curve.attr("__setitem__")("recall_error_cued", Own(std::move(cued), {n}));
  curve.attr("__setitem__")("identified", Own(std::move(identified), {n}));
  curve.attr("__setitem__")("chain_broken_at", Own(std::move(chain), {n}));
  return curve;
}

// The callbacks of a run: Ctrl-C (a pending signal) and the stop callable, each with the
// interpreter's lock, which the steps between run without; the first error they meet stops the
// run and is raised once the run is tidied up (a KeyboardInterrupt as the run's Ctrl-C).
struct Callbacks {
  // One object serves one run: it lives in RunOn, and the run gets its address as the context, so
  // it must stay where it is until RunNetwork returns.
  py::object stop;
  std::exception_ptr error;
  PyThreadState* thread = nullptr;

  // Inside a handler: the error kept.
  Answer Failed() noexcept {
    // Taken first, so that the error is kept whatever the sorting below finds. RunOn throws it
    // again after the run.
    error = std::current_exception();
    try {
      // Throws the current exception once more only to sort it by type: KeyboardInterrupt is
      // answered as an interruption, anything else as a failure. It makes no difference whether a
      // signal or the stop callable raised it.
      throw;
    } catch (const py::error_already_set& e) {
      if (e.matches(PyExc_KeyboardInterrupt)) return Answer::kInterrupted;
    } catch (...) {
    }
    return Answer::kFailed;
  }

  static Answer Interrupted(void* context) noexcept {
    Callbacks& c = *static_cast<Callbacks*>(context);
    try {
      // Runs Python's handlers for signals that have arrived. By default Ctrl-C raises
      // KeyboardInterrupt there, which the call reports with a nonzero answer and the error set.
      if (PyErr_CheckSignals() == 0) return Answer::kGoOn;
      throw py::error_already_set();
    } catch (...) {
      return c.Failed();
    }
  }

  static Answer Stop(int32_t done, void* context) noexcept {
    Callbacks& c = *static_cast<Callbacks*>(context);
    try {
      // Both the call and the test of its result can raise: an array of several elements, for one,
      // has no single truth value. Both are inside the try, since an exception leaving a noexcept
      // function would end the process.
      return py::bool_(c.stop(done)) ? Answer::kStop : Answer::kGoOn;
    } catch (...) {
      return c.Failed();
    }
  }

  // Gives up the interpreter's lock and remembers the thread's state for Enter. Between the two
  // calls no Python object may be touched. They come in pairs, on the same thread, as Python
  // requires.
  static void Leave(void* context) noexcept { static_cast<Callbacks*>(context)->thread = PyEval_SaveThread(); }
  static void Enter(void* context) noexcept { PyEval_RestoreThread(static_cast<Callbacks*>(context)->thread); }
};

Data ReadDataFrom(const py::object& path) {
  // Comes before the path is even converted, so a call made during another thread's run is refused
  // at once.
  Unshared();
  Data d;
  const std::string name = PathOf(path);
  std::vector<std::string> warnings;
  Failure failure;
  const bool ok = ReadData(name, d.values, warnings, failure);
  // Warnings are given before the failure is raised, so a file that is refused still tells what
  // was noticed on the way. If a filter turns one into an exception, that exception is raised
  // instead.
  for (const std::string& w : warnings) Warn(PyExc_UserWarning, w);
  if (!ok) Raise(failure);
  // Kept as the bytes the file was opened with, not as the object given, so a later run names the
  // same file; path and repr decode it for Python.
  d.path = name;
  return d;
}

Data DataFromArrays(const py::handle& stimulus, const py::handle& patterns) {
  // Both become contiguous float32 in C order, which the two memcpy calls at the end rely on. An
  // object that cannot be converted gives an empty result here, and the TypeError follows.
  auto s = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(stimulus);
  auto p = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(patterns);
  if (!s || !p) throw py::type_error("stimulus and patterns must be arrays of numbers");
  // A flat stimulus means one column: the shape (10,) becomes (1, 10), as a plain number does for
  // a layer's size.
  if (s.ndim() == 1) s = s.reshape({py::ssize_t{1}, s.shape(0)});
  // The number of dimensions is tested first, because asking for a shape entry that is not there
  // would itself be an error. The other limits keep the copies below inside the arrays of
  // SequenceData.
  if (s.ndim() != 2 || s.shape(0) < 1 || s.shape(1) < 1 || s.shape(0) * s.shape(1) > kMaxInUnits)
    throw py::value_error("stimulus must have the shape (columns, rows) of at most 10 input units");
  if (p.ndim() != 3 || p.shape(0) < 1 || p.shape(0) > kMaxPatterns || p.shape(1) < 1 || p.shape(1) > 8 ||
      p.shape(2) < 1 || p.shape(2) > 8)
    throw py::value_error(
        "patterns must have the shape (count, columns, rows): 1 to 10 patterns of a grid of 1 to 8 "
        "by 1 to 8 cells, as a data file holds");
  Data d;
  SequenceData& v = d.values;
  v.inputColumns = static_cast<int16_t>(s.shape(0)), v.inputRows = static_cast<int16_t>(s.shape(1));
  v.patterns = static_cast<int16_t>(p.shape(0));
  v.gridColumns = static_cast<int16_t>(p.shape(1)), v.gridRows = static_cast<int16_t>(p.shape(2));
  std::memcpy(v.stimulus, s.data(), sizeof(float) * static_cast<size_t>(s.size()));
  // The patterns lie one behind another without gaps, each in the order x * rows + y. In an 8 by 8
  // grid, cell (3, 4) of the pattern with index 2 is value 2 * 64 + 3 * 8 + 4 = 156.
  std::memcpy(v.sequence, p.data(), sizeof(float) * static_cast<size_t>(p.size()));
  return d;
}

// The data of a call: a Data as it is, or a path read into keep.
const Data& DataOf(const py::object& data, std::optional<Data>& keep) {
  // The reference points into the Python object or into keep, so the caller must hold both for as
  // long as it uses the data; the callers declare keep before the call for that reason.
  if (py::isinstance<Data>(data)) return data.cast<const Data&>();
  if (!IsPath(data)) throw py::type_error("data must be an avalanche.Data (see read_data) or a data file's path");
  keep.emplace(ReadDataFrom(data));
  return *keep;
}

std::string DataRepr(const Data& d) {
  const SequenceData& v = d.values;
  std::string text = "<avalanche.Data inputs=(" + std::to_string(v.inputColumns) + ", " + std::to_string(v.inputRows) +
                     ") grid=(" + std::to_string(v.gridColumns) + ", " + std::to_string(v.gridRows) +
                     ") patterns=" + std::to_string(v.patterns);
  // Goes through Python's repr, which adds the quotes and escapes characters that cannot be shown.
  if (d.path) text += " path=" + std::string(py::repr(Text(*d.path)));
  return text + ">";
}

void SaveDataTo(const Data& d, const py::object& path) {
  Failure failure;
  // The path is converted to bytes first, so an object that is no path raises TypeError before
  // SaveData is called.
  if (!SaveData(PathOf(path), d.values, failure)) Raise(failure);
}

// The generator's seed: a whole number from 0 to 2^64 - 1.
uint64_t GeneratorSeed(const py::handle& seed) {
  if (py::isinstance<py::bool_>(seed)) throw py::type_error("seed must be a whole number, not bool");
  const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(seed.ptr()));
  if (!whole) throw py::error_already_set();
  // Read as an unsigned number because the upper half of the seeds does not fit the signed type
  // that WholeIn uses.
  const unsigned long long v = PyLong_AsUnsignedLongLong(whole.ptr());
  // The error's return value equals the largest valid seed, 2^64 - 1, so only a pending Python
  // error tells them apart. That error, for a negative or too large number, is cleared and
  // replaced by a ValueError that names the range.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    throw py::value_error("seed must be from 0 to 18446744073709551615, not " + std::string(py::repr(seed)));
  }
  return v;
}

// Takes anything Python's float() takes except texts. It does not look at the range, so density
// and the two values reach MakeData as they were given.
double NumberOf(const py::handle& value, const char* what) {
  if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value))
    throw py::type_error(std::string(what) + " must be a number");
  return py::cast<double>(py::float_(py::reinterpret_borrow<py::object>(value)));
}

Data RandomData(const py::object& inputs, const py::object& grid, const py::object& patterns, const py::object& seed,
                const py::object& density, const py::object& values, const py::object& stimulus) {
  RandomDataSpec spec;
  // The input layer is limited by its number of units and the grid by each side. Its limit is that
  // of data files, which is lower than the one a Network's grid has.
  LayerSize(inputs, kMaxInUnits, true, "inputs", spec.inputColumns, spec.inputRows);
  LayerSize(grid, kDataMaxGridSide, false, "grid", spec.gridColumns, spec.gridRows);
  spec.patterns = static_cast<int16_t>(WholeIn(patterns, 1, kMaxPatterns, "patterns"));
  spec.seed = GeneratorSeed(seed);
  spec.density = NumberOf(density, "density");
  const std::string valuesWanted = "values must be 'binary' or (low, high) with 0 <= low <= high <= 1, not ";
  // The word leaves spec.grey as it is by default, and a pair sets it. So (1, 1) still asks for
  // grey values, with both ends at 1.
  if (py::isinstance<py::str>(values)) {
    if (std::string(py::str(values)) != "binary") throw py::value_error(valuesWanted + std::string(py::repr(values)));
  } else if (py::isinstance<py::tuple>(values) || py::isinstance<py::list>(values)) {
    const py::sequence range = py::reinterpret_borrow<py::sequence>(values);
    if (range.size() != 2) throw py::value_error(valuesWanted + std::string(py::repr(values)));
    spec.grey = true;
    // The two ends are rounded to single precision here, before MakeData sees them.
    spec.low = static_cast<float>(NumberOf(range[0], "values' low"));
    spec.high = static_cast<float>(NumberOf(range[1], "values' high"));
  } else {
    throw py::type_error(valuesWanted + std::string(py::repr(values)));
  }
  // Something that is not a str matches neither word, so it ends in the same ValueError as an
  // unknown word. The values argument instead separates a wrong type, TypeError, from a wrong
  // content.
  const std::string how = py::isinstance<py::str>(stimulus) ? std::string(py::str(stimulus)) : std::string();
  if (how != "ones" && how != "random")
    throw py::value_error("stimulus must be 'ones' or 'random', not " + std::string(py::repr(stimulus)));
  spec.randomStimulus = how == "random";
  Data d;
  Failure failure;
  // The sequence is complete only when this succeeds; on a failure d is dropped and Python gets
  // the exception alone.
  if (!MakeData(spec, d.values, failure)) Raise(failure);
  return d;
}

// --- the arrays of a network ------------------------------------------------------------------------

// The grid weights with the avalanche unit first: [m, x, y] is the weight from unit m to cell (x, y).
py::array_t<float> GridWeights(const NetworkState& s) {
  const int mid = s.midSize, cells = s.outSize;
  std::vector<float> byUnit(static_cast<size_t>(mid * cells));
  for (int k = 0; k < cells; ++k) {
    // The network keeps the weights by cell and then by unit, and Python wants the unit first.
    // With 10 units and 64 cells, the weight from unit 2 to cell 5 moves from position 5 * 10 + 2
    // = 52 to 2 * 64 + 5 = 133.
    for (int m = 0; m < mid; ++m) byUnit[static_cast<size_t>(m * cells + k)] = s.weights2[k * mid + m];
  }
  // Snapshot copies once more, so the rearranged vector may end with this function.
  return Snapshot(byUnit.data(), {mid, s.x_out, s.y_out});
}

void SetGridWeights(Network& n, const py::handle& value) {
  NetworkState& s = n.State();
  const int mid = s.midSize, cells = s.outSize;
  const auto a = Shaped(value, {mid, s.x_out, s.y_out}, "grid_weights");
  const float* byUnit = a.data();
  for (int k = 0; k < cells; ++k) {
    // The reverse of GridWeights, with the same two index formulas, so an array that was read and
    // assigned back leaves the weights as they were. If one formula changes, the other has to
    // follow.
    for (int m = 0; m < mid; ++m) s.weights2[k * mid + m] = byUnit[m * cells + k];
  }
  Changed(n.net);
}

template <size_t N>
void SetArray(Network& n, float (NetworkState::*field)[N], const py::handle& value,
              const std::vector<py::ssize_t>& shape, const char* what) {
  NetworkState& s = n.State();
  const auto a = Shaped(value, shape, what);
  // Copies as many values as the shape has, which may be fewer than N; the slots behind them keep
  // what they held. The shape comes from the network's own sizes, so the copy ends within the part
  // in use.
  std::memcpy(s.*field, a.data(), sizeof(float) * static_cast<size_t>(a.size()));
  Changed(n.net);
}

std::string NetworkRepr(Network& n) {
  // Takes the network by a plain reference because State() is not const. It also means that even
  // printing a network raises RuntimeError while another thread runs.
  const NetworkState& s = n.State();
  const auto pair = [](int a, int b) { return "(" + std::to_string(a) + ", " + std::to_string(b) + ")"; };
  return "<avalanche.Network inputs=" + pair(s.x_in, s.y_in) + " avalanche=" + pair(s.x_mid, s.y_mid) +
         " grid=" + pair(s.x_out, s.y_out) + " clock=" + std::to_string(s.clockTime) +
         " cycles=" + std::to_string(s.numCycles) + " seed=" + std::to_string(n.net.seed) + ">";
}

std::unique_ptr<Network> CopyOf(Network& n) {
  // The new object gets a PyNetwork of its own, and the whole state is then assigned to it, the
  // generator's position and the settings included. Later changes to one do not reach the other.
  auto copy = std::make_unique<Network>();
  *copy->net.state = n.State();
  copy->net.seed = n.net.seed;
  return copy;
}

RunResult RunOn(Network& n, const py::object& dataArg, const py::object& sequences, const py::object& report,
                const py::object& trace, const py::object& stop, const py::object& record, const py::object& curveEvery,
                bool stopOnRunaway, bool skipRepeats) {
  Failure failure;
  // Asked before the arguments are looked at, so a refused run does not read a data file or give
  // its warnings.
  if (Busy(failure)) Raise(failure);
  // Declared here so that data read from a path lasts to the end of the function; data below may
  // refer into it.
  std::optional<Data> keep;
  const Data& data = DataOf(dataArg, keep);
  RunRequest request;
  request.sequences = static_cast<int32_t>(WholeIn(sequences, 1, INT32_MAX, "sequences"));
  // Left alone for None. A value of 0 cannot be given, so 0 in the request can stand for no curve,
  // which is how it is read after the run.
  if (!curveEvery.is_none())
    request.curveEvery = static_cast<int32_t>(WholeIn(curveEvery, 1, INT32_MAX, "curve_every"));
  request.stopOnRunaway = stopOnRunaway;
  request.skipRepeats = skipRepeats;
  // Data made from arrays has no file, and the request then names none.
  if (data.path) request.data = *data.path;
  if (!report.is_none()) request.report = PathOf(report);
  const bool toFile = IsPath(trace);
  if (toFile) request.traceFile = PathOf(trace);
  // A trace file is written as the run goes; the values are kept in memory only when asked.
  if (!record.is_none()) {
    // An explicit record decides alone. So trace=True keeps the values, trace="t.csv" only writes
    // them, trace="t.csv" with record=True does both, and trace=True with record=False does
    // neither.
    request.record = py::bool_(record);
  } else {
    request.record = !toFile && !trace.is_none() && py::bool_(trace);
  }
  Callbacks callbacks;
  if (!stop.is_none()) {
    // Tested now, so that a wrong stop is refused before the first step and not after a whole
    // sequence. The callback is entered in the request only when there is a callable to ask.
    if (!PyCallable_Check(stop.ptr())) throw py::type_error("stop must be a callable or None");
    callbacks.stop = stop;
    request.stop = Callbacks::Stop;
  }
  // Unlike stop, these three are given for each run: Ctrl-C must be seen and the lock released
  // whether or not the caller passed a callable.
  request.interrupted = Callbacks::Interrupted;
  request.leave = Callbacks::Leave;
  request.enter = Callbacks::Enter;
  request.context = &callbacks;

  // Noted before the run, because the steps taken are told from the clock alone.
  const int32_t clockBefore = n.State().clockTime;
  RunOutcome outcome;
  const bool ok = RunNetwork(n.net, data.values, request, outcome, failure);
  // The order matters when both exist: a failure of the run itself is raised first, and an error
  // kept from a callback only when the run reports none.
  if (!ok) Raise(failure);
  if (callbacks.error) std::rethrow_exception(callbacks.error);
  // In the order the batch runner says them: by sequence, the overflow first within one.
  const auto overflowed = [&] {
    if (outcome.overflow) {
      Warn(PyExc_RuntimeWarning,
           "the weights overflowed (a weight became infinite or NaN) at sequence " + std::to_string(outcome.overflow));
    }
  };
  // With runaway at sequence 3 and overflow at 5 the runaway is told first; with both at 4, or
  // overflow at 3 and runaway at 5, the overflow comes first. A runaway without an overflow also
  // takes this branch.
  if (outcome.runaway && (!outcome.overflow || outcome.runaway < outcome.overflow)) {
    Warn(PyExc_RuntimeWarning, outcome.runawayMessage);
    overflowed();
  } else {
    overflowed();
    if (outcome.runaway) Warn(PyExc_RuntimeWarning, outcome.runawayMessage);
  }

  // Fetched again after the run; the sizes of the layers give the traced arrays their second
  // dimension.
  const NetworkState& s = n.State();
  RunResult r;
  r.sequences = outcome.sequences;
  // Subtracted as unsigned numbers so that the count stays right if the clock passes the largest
  // int32. From 2147483647 to -2147483647 the clock has gone 2 steps, and the unsigned difference
  // is 2, where a signed one would overflow.
  r.steps = static_cast<uint32_t>(s.clockTime) - static_cast<uint32_t>(clockBefore);
  r.stopped = outcome.stopped;
  r.overflow = outcome.overflow;
  r.runaway = outcome.runaway;
  // Stays None when nothing was skipped; a skip is never reported from sequence 0, so that value
  // is free to mean none.
  if (outcome.repeatsSkippedFrom) r.repeats = py::make_tuple(outcome.repeatsSkippedFrom, outcome.repeatPeriod);
  // Depends on what was asked, not on how many points came back, so a curve that was requested is
  // an array and not None.
  if (request.curveEvery) r.curve = CurveArray(outcome.curve);
  if (request.record) {
    TraceRecord& t = outcome.trace;
    // The number of rows is read before the vectors are moved out of the record. Each vector goes
    // to NumPy without a copy, so a long trace is not held in memory twice.
    const py::ssize_t steps = static_cast<py::ssize_t>(t.steps);
    r.sequence = Own(std::move(t.sequence), {steps});
    r.pattern = Own(std::move(t.pattern), {steps});
    r.clock = Own(std::move(t.clock), {steps});
    r.winner = Own(std::move(t.winner), {steps});
    r.input = Own(std::move(t.input), {steps, s.inSize});
    r.avalanche = Own(std::move(t.avalanche), {steps, s.midSize});
    r.grid = Own(std::move(t.grid), {steps, s.outSize});
    r.external = Own(std::move(t.external), {steps, s.outSize});
  }
  return r;
}

// --- documentation ---------------------------------------------------------------------------------

const char* const kModuleDoc = R"(The avalanche network simulator's network, driven from Python.

The same network, data files, network files, report and trace as the program and
avalanche-batch: the same seed and steps give the same bits, and a run here writes the
same files, byte for byte, as the batch runner with the same options.

    import avalanche
    data = avalanche.read_data("examples/letters.dat")
    net = avalanche.Network(inputs=data.inputs, avalanche=10, grid=data.grid, seed=1)
    net.params.out_learning = 0.5
    run = net.run(data, sequences=30, trace=True)    # run.winner, run.grid ...
    net.training = False
    print(net.recall(data))                          # its errors, winners, chain ...
    net.save("letters.net")

Layers and arrays: each layer is a grid of columns by rows, and the unit in column x, row y has
the index x * rows + y; so a layer's activities come as an array of shape (columns, rows), and
a flat index over a layer's units is that of array.ravel().

Failures raise the program's messages: ValueError for bad values and for files whose contents
are refused, OSError (FileNotFoundError, PermissionError, ...) for files that cannot be opened
or written. Nothing is printed; a data file of more than ten patterns and weights that overflow
are told as warnings (UserWarning, RuntimeWarning).

Each Network keeps its own state, so any number of them can be used in turn, and one runs at a
time. A run gives up the interpreter lock while it steps, so other threads go on meanwhile; all
the networks share one set of the network's values, so while a run goes on, a call of the module
from another thread (a look at any Network, a read of a data file) raises RuntimeError("a network
is running in another thread: one call at a time"). The run's own stop callable may use any
network.)";

// Becomes the class's docstring. The signature and the defaults in it are plain text and have to
// follow the arguments of the constructor's binding below.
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

// The signature in the first line is written by hand, as the module switches off pybind11's own.
// Its defaults must agree with the py::arg values where run is bound.
const char* const kRunDoc =
    R"(run(data, sequences=1, report=None, trace=False, stop=None, record=None, curve_every=None, stop_on_runaway=False, skip_repeats=True) -> Run

Presents the sequence of data (an avalanche.Data, or a data file's path) `sequences` times, as
Run > Start and avalanche-batch do: each sequence starts from a cleared avalanche layer with the
stimulus applied, and each step updates the layers, picks the winner and, while training,
learns. data becomes the network's sequence (its sizes must match the network's).

sequences: 1 to 2147483647 (mode 'pass' runs one, whatever it says).
report: a report file's path: a report block for every step is appended to it.
trace: True keeps every step's values and returns them in the Run (the values --trace writes,
    bit for bit); a path writes the trace file there instead (CSV, replaced once the run is
    over), as --trace does, step by step without keeping the values in memory.
record: True keeps the values in the Run also with a trace file, False never; None (the
    default): with trace=True only.
stop: a callable, called after each sequence but the last with the number of sequences done;
    a true result ends the run there. It may look at and change the network (a changed
    setting takes effect from the next sequence).
curve_every: N (1 to 2147483647) draws the learning curve in Run.curve: after every N-th
    sequence and after the run's last (one a stop ended too), one recall on a copy of the
    network, as recall() makes it; the run itself is not changed by them (avalanche-batch
    --curve FILE --curve-every N writes the same points). None (the default): no curve.
stop_on_runaway: True ends the run after the sequence in which the network ran away (see
    Run.runaway_sequence), as avalanche-batch --stop-on-runaway does.
skip_repeats: without noise, report, trace, record, stop or curve_every, a run whose network,
    after a sequence, is bit for bit what it was 1 to 4 sequences before repeats that cycle to
    its end: True (the default) skips the rest of the cycles, the network ending exactly as the
    whole run leaves it (Run.repeats_skipped_from says where); False steps every sequence, as
    avalanche-batch --no-skip-repeats does.
No two of data, report and trace may name the same file (ValueError, before anything runs).

Ctrl-C stops the run within a few milliseconds, after the step it is seen in, and raises
KeyboardInterrupt; the network is then as after that step, and the report and the trace hold
every step taken. An error raised by stop ends the run after that sequence and is raised; memory
that runs out for the kept values ends it with MemoryError; a report or trace that cannot be
written ends it with OSError. Each of these leaves the report closed with every step taken and
any earlier trace file as it was. A weight that becomes infinite or NaN is told once by a
RuntimeWarning (and Run.overflow), and so is a network that runs away (Run.runaway_sequence);
the run goes on, unless stop_on_runaway says otherwise.)";

// Describes the fields in the terms Python sees, where RunResult's zeros have already become None.
const char* const kRunResultDoc = R"(What a run did, and with trace=True the values of every step.

sequences   the sequences run (the last one may have been cut short by a stop)
steps       the steps taken (clock after - clock before)
stopped     True when the stop callable ended the run
overflow    the sequence of this run (from 1) after which a weight was first infinite or NaN,
            or None
runaway_sequence
            the sequence of this run (from 1) after which the network first ran away: a weight
            (input, lateral, grid) or an activity of the three layers above 1e6 in magnitude,
            or infinite or NaN; or None
repeats_skipped_from
            (sequence, period) where exact repeats were skipped (see skip_repeats in
            Network.run), or None
curve       with curve_every=N (else None), the learning curve as a NumPy structured array, a
            record a point in the order of the run, its fields those of avalanche-batch's
            --curve file:
              sequence           int32: the sequence of this run after which it was taken
              recall_error       float64: the recall's error (see Network.recall)
              recall_error_cued  float64: its cued error, over steps 1..L-1 (nan for L = 1)
              identified         int32: the identified steps among the L - 1 cued ones
              chain_broken_at    int32: the first step whose winners left the run's, -1 intact
            run.curve["recall_error_cued"] is a float64 array, run.curve[-1] the last point;
            pandas.DataFrame(run.curve) makes a table of it.

With trace=True or record=True (else None), one entry per step, as the trace file's columns:
sequence    int32 (steps,): the sequence of this run, from 1
pattern     int32 (steps,): the step's pattern, from 1
clock       int32 (steps,): the clock time of the step (its report block's)
winner      int32 (steps,): the avalanche winner
input       float32 (steps, input units): the input layer's activities (columns in1..inN)
avalanche   float32 (steps, avalanche units): the avalanche layer's (av1..avM)
grid        float32 (steps, grid cells): the output grid's (out1..outK)
external    float32 (steps, grid cells): the external pattern as presented, noise included
            (ext1..extK)
A row's units are in the layer's index order (x * rows + y): row.reshape(columns, rows) gives
the layer's picture, e.g. run.grid.reshape(-1, *net.grid).)";

// Counts steps from 0, unlike the patterns of a Run, which count from 1; code that compares the
// two has to allow for it.
const char* const kRecallDoc = R"(One sequence of recall, scored step by step against the stored patterns.

net.recall(data=None) runs it on a copy of the network (its random generator included), with
training off and every other setting as it is; the network does not change. At each step p
(from 0) of the L steps, the grid is driven by the winner of the step before: step 0 has none,
so the first pattern is never cued, and steps 1 to L-1 are the cued ones. Each step is scored
against the stored pattern p (the data's, not the pattern as presented, which noise changes):

error       the mean of the steps' errors, summed in step order, step 0 included
            (avalanche-batch --recall's "recall error: R"; Network.recall_error gives it too)
error_cued  the mean of the errors of steps 1..L-1 ("recall error cued: C"); nan for L = 1
errors      float64 (L,): step p's error, the mean over the grid's cells of
            |grid activity - stored pattern p|, summed in double precision in cell order
winners     int32 (L,): the recall's winner at each step (units from 0)
run_winners int32 (L,): the winners of the network's last sequence (its win list; -1 none)
chain_broken_at
            the first step whose winner differs from the run's, or None when the chain is intact
            ("recall chain: intact", or "broken at step K")
nearest     int32 (L,): the stored pattern q of the least mean |grid - stored q| at each step
            (the lowest q on a tie; a nan mean is farther than any number)
identified  bool (L,): the step's error is a number and no stored pattern is nearer than its
            own (a repeated pattern ties with itself and counts); identified[1:].sum() of L - 1
            is the batch runner's "recall identified: I of M"
grids       float32 (L, columns, rows): the grid at each step, as grid_activity shows it:
            abs(r.grids - data.patterns).mean(axis=(1, 2)) gives errors to float32's precision
len(r) is L.)";

const char* const kDataDoc = R"(A training sequence: the input stimulus and up to ten external patterns.

Data(stimulus, patterns): from arrays: stimulus of shape (columns, rows) (or (rows,) for one
column) with at most 10 units; patterns of shape (count, columns, rows), 1 to 10 patterns of a
grid of 1 to 8 by 1 to 8 cells. Values are stored as float32. read_data(path) reads a data file,
data.save(path) writes one, random_data(...) makes random patterns by a documented rule.

inputs      (columns, rows) of the input layer
grid        (columns, rows) of the output grid
stimulus    float32 (columns, rows): the stimulus, [x, y] the value of column x, row y
patterns    float32 (count, columns, rows): the external patterns in order
path        the data file read, or None
len(data) is the number of patterns.)";

// Ends with an empty line because it is only the first half: the text of the rule is appended when
// the module is set up.
const char* const kRandomDataDoc =
    R"(random_data(inputs, grid, patterns, *, seed, density=0.5, values='binary', stimulus='ones') -> Data

A training sequence of random patterns, made by the rule below, so that a study can cite it and
a reimplementation of it makes the same bits. avalanche-batch --make-data FILE writes the same
sequence's data file for the same parameters (save it with data.save(path)).

inputs      the input layer: (columns, rows) with at most 10 units, or n for (1, n)
grid        the grid: (columns, rows), each 1 to 8, or n for (1, n)
patterns    how many patterns, 1 to 10
seed        the generator's seed, 0 to 2**64 - 1
density     the fraction of each pattern's cells that are lit, 0 to 1
values      'binary': lit cells are 1; (low, high) with 0 <= low <= high <= 1 (each rounded to
            float32): lit cells are grey values from low to high. Other cells are 0.
stimulus    'ones': every input unit 1; 'random': lit as a pattern is, by the same density and
            values

)";

}  // namespace

// Runs once, when Python first imports the module: it sets the texts, gets the network's memory
// and then registers the classes and functions. Run, Recall and Parameters have no constructor
// here, so Python gets them only from a network.
PYBIND11_MODULE(avalanche, m) {
  // Every docstring starts with its own signature, in Python's words.
  py::options options;
  // Without this pybind11 would put C++ flavoured signatures in front of the handwritten ones. The
  // setting lasts as long as the options object, that is, to the end of this function.
  options.disable_function_signatures();
  m.doc() = kModuleDoc;
  // The build's version and commit ("1.0+g0123456789ab", ".dirty" for a tree with changes).
  m.attr("__version__") = kAvalanchePythonVersion;
  // A build that has no commit text gives None, so a Python program can test for it plainly.
  m.attr("__commit__") = *kAvalancheCommit ? py::object(py::str(kAvalancheCommit)) : py::object(py::none());
  // Must succeed before a Network can be used, so a failure ends the import: pybind11 turns an
  // exception thrown here into an ImportError with this text.
  if (!GetMemory()) throw std::runtime_error("Not enough memory to execute program.");

  py::class_<Data>(m, "Data", kDataDoc)
      .def(py::init(&DataFromArrays), py::arg("stimulus"), py::arg("patterns"),
           "Data(stimulus, patterns): a sequence from arrays (see help(avalanche.Data))")
      .def_property_readonly(
          "inputs", [](const Data& d) { return Pair(d.values.inputColumns, d.values.inputRows); },
          "(columns, rows) of the input layer")
      .def_property_readonly(
          "grid", [](const Data& d) { return Pair(d.values.gridColumns, d.values.gridRows); },
          "(columns, rows) of the output grid")
      .def_property_readonly(
          "stimulus",
          [](const Data& d) {
            // The values are stored in the order x * rows + y, which is C order for the shape
            // (columns, rows), so the copy needs no rearranging. Each access makes a new array.
            return Snapshot(d.values.stimulus, {d.values.inputColumns, d.values.inputRows});
          },
          "float32 (columns, rows): the input stimulus; [x, y] is column x, row y")
      .def_property_readonly(
          "patterns",
          [](const Data& d) {
            // Only the patterns in use are shown: with 3 patterns of 8 by 8 cells the first 3 * 64
            // = 192 values are copied.
            return Snapshot(d.values.sequence, {d.values.patterns, d.values.gridColumns, d.values.gridRows});
          },
          "float32 (count, columns, rows): the external patterns, one per step")
      .def_property_readonly(
          "path", [](const Data& d) -> py::object { return d.path ? py::object(Text(*d.path)) : py::none(); },
          "the path of the data file read, or None")
      .def("save", &SaveDataTo, py::arg("path"),
           R"(save(path): writes the data file (.dat) that read_data and the program read back to the
same float32 values, bit for bit.

The header from the arrays' shapes, then the stimulus and each pattern row by row, each value
in the shortest decimal that reads back to the same float32. The file is replaced only once
the new one is whole. Values no data file can hold (NaN, infinities) raise ValueError before
anything is written; a file that cannot be written raises OSError with the file's name and the
system's reason, leaving any earlier file as it was.)")
      .def("__len__", [](const Data& d) { return d.values.patterns; })
      .def("__repr__", &DataRepr);

  // Puts the rule behind the description, so that help() shows both as one text and the rule
  // itself is kept in a single place.
  static const std::string randomDataDoc = std::string(kRandomDataDoc) + kRandomDataRule;
  // The arguments after the first three must be named. The seed among them has no default, so data
  // cannot be made at random without saying which seed was used.
  m.def("random_data", &RandomData, py::arg("inputs"), py::arg("grid"), py::arg("patterns"), py::kw_only(),
        py::arg("seed"), py::arg("density") = 0.5, py::arg("values") = "binary", py::arg("stimulus") = "ones",
        randomDataDoc.c_str());

  m.def("read_data", &ReadDataFrom, py::arg("path"),
        R"(read_data(path) -> Data

Reads a data file (.dat) as the program does: five whole numbers (the input layer's columns and
rows, the grid's columns and rows, the number of patterns), the stimulus and the patterns, row
by row. More than ten patterns: the first ten, with a UserWarning. A file that cannot be opened
raises OSError, one that is refused ValueError, with the program's message.)");

  // Has no constructor for Python: an object comes from net.params and holds that network, not the
  // values, so two objects from one network show the same numbers at any time.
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
             // A key of another type is simply not in the mapping; 5 in net.params is False rather
             // than an error.
             if (!py::isinstance<py::str>(key)) return false;
             const std::string name = py::cast<std::string>(key);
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
            // Each value is read by Get, in the table's order, so keys(), values() and items()
            // correspond position by position.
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
            if (!values.is_none()) all = py::dict(values);
            for (const auto& [k, v] : more) all[k] = v;
            // Everything given goes to Update in one dict, so a bad keyword also keeps the values
            // of the mapping from being set.
            self.Update(all);
          },
          py::arg("values") = py::none(),
          "update(values=None, **more): sets several parameters; all are checked before any is set")
      .def("__eq__",
           [](const Parameters& self, const py::object& other) {
             // Something without keys() is unequal, not an error. Another network's params has
             // keys() and item access, which is what dict() needs, so two networks' settings can
             // be compared directly.
             if (!py::hasattr(other, "keys")) return false;
             py::dict mine;
             for (const Parameter& p : kParameters) mine[p.name] = self.Get(p.name);
             // Compared as dicts: the order does not matter, and a mapping with a name too many or
             // too few is unequal.
             return mine.equal(py::dict(other));
           })
      .def("__repr__", [](const Parameters& self) {
        std::string text = "avalanche.Parameters({";
        bool first = true;
        for (const Parameter& p : kParameters) {
          // The first name goes without the comma, and each value is shown by NumPy's own repr, so
          // the form depends on the NumPy in use.
          text += (first ? "'" : ", '") + std::string(p.name) + "': " + std::string(py::repr(self.Get(p.name)));
          first = false;
        }
        return text + "})";
      });
  for (const Parameter& p : kParameters) {
    // A copy for the two lambdas below, which capture it by value because they are called long
    // after this loop has ended.
    const std::string name = p.name;
    // Gives each row an attribute that goes through the same Get and Set as net.params["name"], so
    // both ways have the same checks and write to the same place.
    parameters.def_property(
        p.name, [name](const Parameters& self) { return self.Get(name); },
        [name](const Parameters& self, const py::object& v) { self.Set(name, v); }, p.meaning);
  }

  // Its fields cannot be assigned from Python. The arrays belong to the result and not to the
  // network, so they keep their values when the network runs again.
  py::class_<RunResult>(m, "Run", kRunResultDoc)
      .def_readonly("sequences", &RunResult::sequences, "the sequences run (the last one may have been cut short)")
      .def_readonly("steps", &RunResult::steps, "the steps taken (clock after - clock before)")
      .def_readonly("stopped", &RunResult::stopped, "True when the stop callable ended the run")
      .def_property_readonly(
          "overflow",
          [](const RunResult& r) -> py::object { return r.overflow ? py::object(py::int_(r.overflow)) : py::none(); },
          "the sequence of this run (from 1) after which a weight was first infinite or NaN, or None")
      .def_property_readonly(
          "runaway_sequence",
          [](const RunResult& r) -> py::object { return r.runaway ? py::object(py::int_(r.runaway)) : py::none(); },
          "the sequence of this run (from 1) after which the network first ran away (a weight or an activity "
          "above 1e6 in magnitude, or not finite), or None")
      .def_readonly("repeats_skipped_from", &RunResult::repeats,
                    "(sequence, period): the sequence of this run after which its network was found to be the one "
                    "it was period sequences before, and from which the cycles were skipped; None when none were")
      .def_readonly("curve", &RunResult::curve,
                    "with curve_every=N, the learning curve: a NumPy structured array of (sequence, recall_error, "
                    "recall_error_cued, identified, chain_broken_at), a record a point; else None")
      .def_readonly("sequence", &RunResult::sequence, "int32 (steps,): each step's sequence of this run, from 1")
      .def_readonly("pattern", &RunResult::pattern, "int32 (steps,): each step's pattern, from 1")
      .def_readonly("clock", &RunResult::clock, "int32 (steps,): each step's clock time (its report block's)")
      .def_readonly("winner", &RunResult::winner, "int32 (steps,): each step's avalanche winner")
      .def_readonly("input", &RunResult::input, "float32 (steps, input units): the input layer's activities")
      .def_readonly("avalanche", &RunResult::avalanche,
                    "float32 (steps, avalanche units): the avalanche layer's activities")
      .def_readonly("grid", &RunResult::grid, "float32 (steps, grid cells): the output grid's activities")
      .def_readonly("external", &RunResult::external,
                    "float32 (steps, grid cells): the external pattern as presented, noise included")
      .def("__len__", [](const RunResult& r) { return r.steps; })
      .def("__repr__", [](const RunResult& r) {
        // The last five parts appear only when they apply, so a plain run shows just its sequences
        // and steps.
        return "<avalanche.Run sequences=" + std::to_string(r.sequences) + " steps=" + std::to_string(r.steps) +
               (r.stopped ? " stopped" : "") + (r.overflow ? " overflow=" + std::to_string(r.overflow) : "") +
               (r.runaway ? " runaway_sequence=" + std::to_string(r.runaway) : "") +
               (r.curve.is_none() ? "" : " curve") + (r.sequence.is_none() ? "" : " traced") + ">";
      });

  py::class_<RecallResult>(m, "Recall", kRecallDoc)
      .def_readonly("error", &RecallResult::error, "the mean of the steps' errors, step 0 included")
      .def_readonly("error_cued", &RecallResult::errorCued,
                    "the mean of the errors of the cued steps 1..L-1 (nan for one pattern)")
      .def_readonly("errors", &RecallResult::errors, "float64 (L,): each step's mean |grid - stored pattern|")
      .def_readonly("winners", &RecallResult::winners, "int32 (L,): the recall's winners")
      .def_readonly("run_winners", &RecallResult::runWinners,
                    "int32 (L,): the winners of the network's last sequence (-1: none)")
      .def_property_readonly(
          "chain_broken_at",
          [](const RecallResult& r) -> py::object {
            // Step 0 is a real answer here, so the test is for a negative value and not for 0.
            return r.chainBrokenAt < 0 ? py::none() : py::object(py::int_(r.chainBrokenAt));
          },
          "the first step whose winner differs from the run's, or None: the chain is intact")
      .def_readonly("nearest", &RecallResult::nearest, "int32 (L,): the stored pattern nearest to each step's grid")
      .def_readonly("identified", &RecallResult::identified,
                    "bool (L,): no stored pattern is nearer to the step's grid than its own")
      .def_readonly("grids", &RecallResult::grids, "float32 (L, columns, rows): the grid at each step")
      .def("__len__", [](const RecallResult& r) { return r.steps; })
      .def("__repr__", [](const RecallResult& r) {
        // Six digits with sign, point and exponent, such as -1.23457e-308, take 13 characters, so
        // 32 leave ample room; snprintf would cut a longer text rather than write past the end.
        char error[32], cued[32];
        std::snprintf(error, sizeof error, "%.6g", r.error);
        std::snprintf(cued, sizeof cued, "%.6g", r.errorCued);
        // The number after "of" is steps - 1, as step 0 has no winner before it to cue it. A
        // recall of one pattern thus shows "of 0".
        return "<avalanche.Recall steps=" + std::to_string(r.steps) + " error=" + error + " error_cued=" + cued +
               " chain=" +
               (r.chainBrokenAt < 0 ? std::string("intact") : "broken at " + std::to_string(r.chainBrokenAt)) +
               " identified=" + std::to_string(r.identifiedCount) + " of " + std::to_string(r.steps - 1) + ">";
      });

  py::class_<Network>(m, "Network", kNetworkDoc)
      .def(py::init([](const py::object& inputs, const py::object& avalanche, const py::object& grid,
                       const py::object& seed) {
             // Pairs of columns and rows for the input layer, the avalanche layer and the grid, in
             // that order, as NewNetwork receives them.
             int16_t sizes[6];
             LayerSize(inputs, kMaxInUnits, true, "inputs", sizes[0], sizes[1]);
             LayerSize(avalanche, kMaxMidUnits, true, "avalanche", sizes[2], sizes[3]);
             LayerSize(grid, kMaxGridSide, false, "grid", sizes[4], sizes[5]);
             // The sizes have been checked by now, so a wrong size raises its own error even while
             // another thread runs. From here on the shared values are used.
             Unshared();
             auto n = std::make_unique<Network>();
             // The seed is converted before NewNetwork is entered; if it is refused, the object
             // made on the line above is destroyed and Python gets only the error.
             NewNetwork(n->net, sizes, SeedOf(seed));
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
            // Settled before the file is opened, so a bad seed is told first, whatever the state
            // of the file.
            const uint16_t s = SeedOf(seed);
            auto n = std::make_unique<Network>();
            Failure failure;
            // A failure throws while the object is still owned here, so a network that was not
            // read to its end never reaches Python.
            if (!LoadNetwork(n->net, PathOf(path), s, failure)) Raise(failure);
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
            // Needed as a call of its own because n.net is handed over directly, without State(),
            // which would have made the check.
            Unshared();
            Failure failure;
            if (!SaveNetwork(n.net, PathOf(path), failure)) Raise(failure);
          },
          py::arg("path"),
          R"(save(path): writes the network file, byte for byte as the program does.

The file is replaced only once the new one is whole; a failure raises OSError with the
program's message and leaves any earlier file as it was.)")
      .def("run", &RunOn, py::arg("data"), py::arg("sequences") = 1, py::arg("report") = py::none(),
           py::arg("trace") = false, py::arg("stop") = py::none(), py::arg("record") = py::none(),
           py::arg("curve_every") = py::none(), py::arg("stop_on_runaway") = false, py::arg("skip_repeats") = true,
           kRunDoc)
      .def(
          "recall",
          [](Network& n, const py::object& dataArg) {
            Unshared();
            std::optional<Data> keep;
            // A null pointer means the network's own sequence. Otherwise the pointer leads into
            // the caller's Data or into keep, both of which last until the lambda returns.
            const Data* data = dataArg.is_none() ? nullptr : &DataOf(dataArg, keep);
            RecallScore score;
            std::vector<float> grids;
            Failure failure;
            // The address of grids asks for the picture of each step as well; they come back one
            // step after another and are given their shape by RecallOf.
            if (!RecallNetwork(n.net, data ? &data->values : nullptr, score, &grids, failure)) Raise(failure);
            const NetworkState& s = n.State();
            return RecallOf(score, std::move(grids), s.x_out, s.y_out);
          },
          py::arg("data") = py::none(),
          R"(recall(data=None) -> Recall

One sequence of recall on a copy of the network (its random generator included), training off
and every other setting as it is, scored step by step against the stored patterns: the error of
every step, the cued error without the uncued step 0, the winners against the run's, the nearest
stored pattern of each step (see help(avalanche.Recall)); avalanche-batch --recall prints the
same. data: the sequence to recall (an avalanche.Data or a path); None, the network's own (the
data of its last run). The network does not change.)")
      .def(
          "recall_error",
          [](Network& n, const py::object& dataArg) {
            Unshared();
            std::optional<Data> keep;
            const Data* data = dataArg.is_none() ? nullptr : &DataOf(dataArg, keep);
            RecallScore score;
            Failure failure;
            // Runs the same recall with a null pointer for the grids, since only the mean error is
            // wanted and the pictures need not be collected.
            if (!RecallNetwork(n.net, data ? &data->values : nullptr, score, nullptr, failure)) Raise(failure);
            return score.error;
          },
          py::arg("data") = py::none(),
          R"(recall_error(data=None) -> float

recall(data).error: the mean over the steps of one sequence of recall of the mean over the
grid's cells of |grid activity - stored pattern|, step 0 (never cued) included
(avalanche-batch --recall's "recall error: R"). 0 for a network that recalls its sequence
perfectly. See recall() for the whole score, and the cued error without step 0.)")
      .def(
          "initialize",
          [](Network& n) {
            // Needed here too, because n.net goes to InitializeNetwork without passing through
            // State().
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
            // 0 means not found, as the modes count from 1: 'continuous' gives 1, 'decay' 2 and
            // 'pass' 3.
            int16_t which = 0;
            for (int16_t i = 0; i < 3; ++i) {
              if (mode == kModes[i]) which = static_cast<int16_t>(i + 1);
            }
            // Thrown before the state is touched, so an unknown word leaves the mode as it was.
            // The words must match exactly, in lower case.
            if (!which) throw py::value_error("mode must be 'continuous', 'decay' or 'pass', not " + mode);
            n.State().runMode = which;
            Changed(n.net);
          },
          R"(the run mode: 'continuous' (run Continuously, the default), 'decay' (Decay all activity:
no stimulus, the avalanche layer at 0, only decay) or 'pass' (run one Pass: one sequence a run))")
      .def_property(
          "training", [](Network& n) { return n.State().trainOn != 0; },
          [](Network& n, bool on) {
            // Kept as 1 or 0; the getter takes any other value than 0 as on. The change has to be
            // announced like that of an array.
            n.State().trainOn = on ? 1 : 0;
            Changed(n.net);
          },
          "True while training (the default): the grid is driven by the patterns and the weights learn")
      .def_property(
          "noise", [](Network& n) { return n.State().noiseOn != 0; },
          [](Network& n, bool on) {
            // Only switches the noise. Its amplitude is a parameter of its own and keeps its value
            // while the noise is off.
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
            // Has all the slots whatever the length of the sequence; winList is copied whole, so
            // kWinListSlots must be the number of int16 values in it.
            py::array_t<int16_t> a(kWinListSlots);
            std::memcpy(a.mutable_data(), s.winList, sizeof s.winList);
            a.attr("setflags")(py::arg("write") = false);
            return a;
          },
          "int16 (10,): the winner of each step of the last sequence, -1 for none")
      .def_property(
          "seed", [](Network& n) { return n.net.seed; },
          [](Network& n, const py::object& seed) {
            // Converted first, so a refused seed changes nothing. None takes one from the clock,
            // and the getter then tells which.
            const uint16_t s = SeedOf(seed);
            // The two have different tasks: randomState is where the generator stands, and
            // net.seed remembers the number it was started from. They are set together so that
            // net.seed stays true.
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
            // The array holds one row of input units for each avalanche unit. With 10 input units,
            // [2, 3] is value 2 * 10 + 3 = 23, the same position that explain() gives as the cell.
            return Snapshot(s.weights1, {s.midSize, s.inSize});
          },
          [](Network& n, const py::handle& v) {
            const NetworkState& s = n.State();
            // The sizes of the network decide the shape, so an assignment can replace the weights
            // but cannot resize a layer.
            SetArray(n, &NetworkState::weights1, v, {s.midSize, s.inSize}, "input_weights");
          },
          R"(float32 (avalanche units, input units): [i, j] is the weight from input unit j to
avalanche unit i (units in their layer's index order, x * rows + y). A copy; assign an array of
the same shape to write it back.)")
      .def_property(
          "lateral_weights",
          [](Network& n) {
            const NetworkState& s = n.State();
            // Square, with the receiving unit first: [i, m] and [m, i] are two separate weights.
            return Snapshot(s.avalWts, {s.midSize, s.midSize});
          },
          [](Network& n, const py::handle& v) {
            const NetworkState& s = n.State();
            // Takes the whole square, the diagonal included, so an array that was read can be
            // assigned back without change.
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
            // Shown as columns by rows rather than as a flat list. In a layer of 2 columns and 5
            // rows, [1, 3] is the unit with index 1 * 5 + 3 = 8.
            return Snapshot(s.activity1, {s.x_in, s.y_in});
          },
          [](Network& n, const py::handle& v) {
            const NetworkState& s = n.State();
            // Needs two dimensions even for one column: a layer of 10 inputs made from a plain
            // number takes the shape (1, 10), and (10,) raises ValueError.
            SetArray(n, &NetworkState::activity1, v, {s.x_in, s.y_in}, "input_activity");
          },
          "float32 (columns, rows): the input layer's activities. A copy; assign to write back.")
      .def_property(
          "avalanche_activity",
          [](Network& n) {
            const NetworkState& s = n.State();
            // Indexed by column and row, while net.winner and win_list give flat indexes; ravel()
            // on this array brings the two together.
            return Snapshot(s.activity2, {s.x_mid, s.y_mid});
          },
          [](Network& n, const py::handle& v) {
            const NetworkState& s = n.State();
            // Writes the activities alone; the winner and the win list stay as the last step left
            // them.
            SetArray(n, &NetworkState::activity2, v, {s.x_mid, s.y_mid}, "avalanche_activity");
          },
          "float32 (columns, rows): the avalanche layer's activities. A copy; assign to write back.")
      .def_property(
          "grid_activity",
          [](Network& n) {
            const NetworkState& s = n.State();
            // The same order of cells as the patterns of a Data with an equal grid, so the two
            // arrays can be subtracted directly.
            return Snapshot(s.activity3, {s.x_out, s.y_out});
          },
          [](Network& n, const py::handle& v) {
            const NetworkState& s = n.State();
            // Sets the grid as the next step will find it. The external pattern is a separate
            // array and is not changed.
            SetArray(n, &NetworkState::activity3, v, {s.x_out, s.y_out}, "grid_activity");
          },
          "float32 (columns, rows): the output grid's activities. A copy; assign to write back.")
      .def_property_readonly(
          "external_pattern",
          [](Network& n) {
            const NetworkState& s = n.State();
            // Has no setter, unlike the activities. To present other patterns, a run is given
            // other data.
            return Snapshot(s.extPattern, {s.x_out, s.y_out});
          },
          "float32 (columns, rows): the external pattern as last presented (noise included). A copy.");
}
