// The module's runs: Network.run with its callbacks and what it gives back (Run: the trace's values,
// the learning curve), Network.recall and recall_error (Recall).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "network/recall.h"
#include "network/state.h"
#include "python/binding.h"
#include "python/pynet.h"

namespace binding {
namespace {

// Takes ownership of v as a NumPy array of this shape.
template <typename T>
py::array Own(std::vector<T>&& v, std::vector<py::ssize_t> shape) {
  // An empty vector may have a null data(), and there is no buffer to keep alive, so NumPy makes
  // its own array. The shape still holds: a trace of no steps over 5 units gives (0, 5).
  if (v.empty()) return py::array_t<T>(shape);
  // Moving the vector to the heap keeps its buffer where it is, so even a large trace is handed
  // over without copying its elements.
  auto* kept = new std::vector<T>(std::move(v));
  // The capsule is the array's base object: NumPy holds a reference to it, and the vector is
  // deleted when the last array or view over the buffer goes away.
  const py::capsule owner(kept, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  // Given a base, pybind11 wraps the pointer instead of copying from it. Nothing here compares the
  // sizes, so the product of shape must equal the vector's length, or Python would read past the
  // buffer.
  return py::array_t<T>(shape, kept->data(), owner);
}

// What a run gives back.
struct RunResult {
  // Filled by RunOn after the run and handed to Python by value. The counts are plain numbers,
  // while the optional parts are Python objects, so that None can stand for what was not asked
  // for.
  int32_t sequences = 0;
  int64_t steps = 0;
  bool stopped = false;
  // Sequences count from 1, so 0 is free to mean that it did not happen; the properties in
  // BindRunResults turn that 0 into None. The same holds for runaway.
  int32_t overflow = 0;
  int32_t runaway = 0;
  // These start as None rather than as null handles, because RunOn replaces them only when the run
  // kept its values, and Python may read them either way.
  py::object sequence = py::none(), pattern = py::none(), clock = py::none(), winner = py::none();
  py::object input = py::none(), avalanche = py::none(), grid = py::none(), external = py::none();
  py::object curve = py::none();
  py::object repeats = py::none();  // (sequence, period) of the exact repeats skipped
};

// What a recall gives back.
struct RecallResult {
  // Filled by RecallOf alone. steps is the L of the arrays' shapes and also what len() gives.
  int16_t steps = 0;
  double error = 0.0, errorCued = 0.0;
  // -1 means an intact chain, since 0 is a real step.
  int16_t chainBrokenAt = -1;
  int16_t identifiedCount = 0;
  // Unlike RunResult's objects, these start as null handles and not as None, so RecallOf has to
  // set every one before the result reaches Python.
  py::object errors, winners, runWinners, nearest, identified, grids;
};

// Copies the first L entries of each of the score's arrays into vectors that Python then owns, so
// the result does not depend on the score, a local of the caller. The grids, the largest part, are
// moved instead.
RecallResult RecallOf(const RecallScore& r, std::vector<float>&& grids, int16_t columns, int16_t rows) {
  RecallResult out;
  // Widened once to NumPy's index type, which the shapes below are made of.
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
  // std::vector<bool> packs its values into bits and has no data() to wrap, so Own cannot serve
  // here. The array is allocated first and filled element by element.
  py::array_t<bool> identified(L);
  for (py::ssize_t p = 0; p < L; ++p) identified.mutable_data()[p] = r.stepIdentified[p];
  out.identified = identified;
  // grids must hold L * columns * rows floats, step after step, with a cell at x * rows + y inside
  // its step. That is C order for this shape: with 4 rows, cell (2, 3) is element 11 of its step.
  out.grids = Own(std::move(grids), {L, columns, rows});
  return out;
}

// The learning curve as a NumPy structured array, a record a point.
py::object CurveArray(const std::vector<CurvePoint>& points) {
  // Builds the record type in NumPy itself, allocates the records, then fills them a field at a
  // time from plain column vectors. With no points the result is an array of length 0 that still
  // has its five fields.
  const py::module_ np = py::module_::import("numpy");
  py::list fields;
  // The first pair spells out its type so that the braced ones after it can be deduced. The types
  // must agree with the column vectors below: <i4 is a little-endian int32 and <f8 a float64.
  for (const auto& [name, type] : {std::pair<const char*, const char*>{"sequence", "<i4"},
                                   {"recall_error", "<f8"},
                                   {"recall_error_cued", "<f8"},
                                   {"identified", "<i4"},
                                   {"chain_broken_at", "<i4"}})
    fields.append(py::make_tuple(name, type));
  const py::object dtype = np.attr("dtype")(fields);
  const py::ssize_t n = static_cast<py::ssize_t>(points.size());
  // empty leaves the memory uninitialised, so each field named in the dtype needs its own
  // assignment below; a field added above without one would show garbage.
  py::object curve = np.attr("empty")(n, py::arg("dtype") = dtype);
  // One vector a field, because the array interleaves the fields record by record and a column
  // cannot be wrapped in place.
  std::vector<int32_t> sequence, identified, chain;
  std::vector<double> error, cued;
  for (const CurvePoint& c : points) {
    sequence.push_back(c.sequence);
    error.push_back(c.error);
    cued.push_back(c.errorCued);
    identified.push_back(c.identified);
    chain.push_back(c.chainBrokenAt);
  }
  // Assigning to a field name copies the whole column into the records. The array made by Own is a
  // temporary, freed with its vector once the copy is done.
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
  // A null handle when the caller gave no callable. RunOn then leaves request.stop unset, so Stop
  // is not called on it.
  py::object stop;
  // May hold a Python exception, whose release needs the interpreter's lock. The struct is a local
  // of RunOn, which starts and ends with the lock held.
  std::exception_ptr error;
  // Meaningful between Leave and the Enter that follows: the thread state one saved and the other
  // restores.
  PyThreadState* thread = nullptr;

  // Inside a handler: the error kept.
  Answer Failed() noexcept {
    // current_exception is null outside a handler, and the bare throw below would end the program
    // there, so this may be called only from a catch block.
    error = std::current_exception();
    try {
      // Rethrown just to learn its type. The exception is already kept in error, so the inner
      // handlers may swallow it; they must, because leaving a noexcept function by an exception
      // terminates the process.
      throw;
    } catch (const py::error_already_set& e) {
      // Tells Ctrl-C from other errors, so that the run can record how it ended. A
      // KeyboardInterrupt raised inside the stop callable takes this way too.
      if (e.matches(PyExc_KeyboardInterrupt)) return Answer::kInterrupted;
    } catch (...) {
    }
    return Answer::kFailed;
  }

  // A static function with a void pointer, so that it fits the plain function pointers of
  // RunRequest; context is the Callbacks that RunOn put there.
  static Answer Interrupted(void* context) noexcept {
    Callbacks& c = *static_cast<Callbacks*>(context);
    try {
      // Python's own signal handler only sets a flag; this call runs the Python-level handlers,
      // and it does so in the main thread alone. It returns non-zero with an exception set when a
      // handler raised, which for Ctrl-C is KeyboardInterrupt by default.
      if (PyErr_CheckSignals() == 0) return Answer::kGoOn;
      // error_already_set takes the pending exception out of the interpreter, leaving no error set
      // while the run winds up. Throwing it lets Failed keep it the same way as one from stop.
      throw py::error_already_set();
    } catch (...) {
      return c.Failed();
    }
  }

  static Answer Stop(int32_t done, void* context) noexcept {
    Callbacks& c = *static_cast<Callbacks*>(context);
    try {
      // The result is judged by Python's truth rules, so a callable that returns nothing lets the
      // run go on. An object whose truth test itself raises, such as an array of several elements,
      // ends in the handler like an error in the callable.
      return py::bool_(c.stop(done)) ? Answer::kStop : Answer::kGoOn;
    } catch (...) {
      return c.Failed();
    }
  }

  // Leave gives the lock up and Enter takes it back, so they must alternate, beginning with Leave.
  // No Python object may be touched between them. They are two separate calls, which is why the
  // thread state is kept in the struct and not in a scoped guard.
  static void Leave(void* context) noexcept { static_cast<Callbacks*>(context)->thread = PyEval_SaveThread(); }
  static void Enter(void* context) noexcept { PyEval_RestoreThread(static_cast<Callbacks*>(context)->thread); }
};

// Turns the Python arguments into a RunRequest, runs it, then raises, warns or packs the outcome
// into a RunResult. The arguments are checked before RunNetwork is called, so a bad one leaves the
// network as it was.
RunResult RunOn(Network& n, const py::object& dataArg, const py::object& sequences, const py::object& report,
                const py::object& trace, const py::object& stop, const py::object& record, const py::object& curveEvery,
                bool stopOnRunaway, const py::object& manifest, bool skipRepeats) {
  Failure failure;
  // Asked before the data is looked at, so a refused run does not read a data file first. Raise
  // does not return.
  if (Busy(failure)) Raise(failure);
  // Holds the Data read from a path, which the reference below may then point into, so it has to
  // outlive the whole run.
  std::optional<Data> keep;
  const Data& data = DataOf(dataArg, keep);
  RunRequest request;
  // The range check makes the cast to int32_t lossless: 0 or 2147483648 raises ValueError and True
  // raises TypeError.
  request.sequences = static_cast<int32_t>(WholeIn(sequences, 1, INT32_MAX, "sequences"));
  if (!curveEvery.is_none())
    request.curveEvery = static_cast<int32_t>(WholeIn(curveEvery, 1, INT32_MAX, "curve_every"));
  request.stopOnRunaway = stopOnRunaway;
  request.skipRepeats = skipRepeats;
  // Set only for data that came from a file; data made in Python leaves the request's name at its
  // default.
  if (data.path) request.data = *data.path;
  if (!report.is_none()) request.report = PathOf(report);
  // trace has two meanings, a file to write or a truth value, and its type decides:
  // trace="run.csv" names a file, trace=True asks for the values in memory.
  const bool toFile = IsPath(trace);
  if (toFile) request.traceFile = PathOf(trace);
  // A trace file is written as the run goes; the values are kept in memory only when asked.
  if (!record.is_none()) {
    // An explicit record overrules trace both ways: a trace file with record=True gives both, and
    // trace=True with record=False keeps nothing.
    request.record = py::bool_(record);
  } else {
    // The order matters: a path is ruled out before its truth is taken, since a non-empty string
    // is true and would otherwise keep the values as well.
    request.record = !toFile && !trace.is_none() && py::bool_(trace);
  }
  // request holds just a pointer to this, so it is declared here, in the scope of the RunNetwork
  // call, and not inside the block that fills it.
  RunProvenance provenance;
  if (!manifest.is_none()) {
    request.manifest = PathOf(manifest);
    request.provenance = &provenance;
    // The arguments are kept as the file system's bytes, so one that is not valid text survives
    // unchanged.
    for (const py::handle& arg : py::module_::import("sys").attr("argv")) provenance.commandLine.push_back(PathOf(arg));
    if (data.path) provenance.dataPath = data.absolute, provenance.dataSha256 = data.sha256;
    // Made absolute before the run starts, so a stop callable that changes the working directory
    // cannot alter what the manifest names.
    if (!request.report.empty()) provenance.report = AbsolutePath(request.report);
    if (!request.traceFile.empty()) provenance.trace = AbsolutePath(request.traceFile);
  }
  Callbacks callbacks;
  if (!stop.is_none()) {
    // Checked here so that a wrong argument is a TypeError at once, and not an error after the
    // first sequence.
    if (!PyCallable_Check(stop.ptr())) throw py::type_error("stop must be a callable or None");
    callbacks.stop = stop;
    request.stop = Callbacks::Stop;
  }
  request.interrupted = Callbacks::Interrupted;
  request.leave = Callbacks::Leave;
  request.enter = Callbacks::Enter;
  // Each of the four functions gets this pointer back as its context. The struct stays in place
  // until RunOn returns, after the last callback.
  request.context = &callbacks;

  // Copied before the run, because State() gives a reference to values that the run changes.
  const int32_t clockBefore = n.State().clockTime;
  RunOutcome outcome;
  const bool ok = RunNetwork(n.net, data.values, request, outcome, failure);
  // A failure of the run itself comes first; an error kept by a callback is raised only when
  // RunNetwork reports success.
  if (!ok) Raise(failure);
  // Rethrown with the lock held, so pybind11 gives Python the original exception: a ValueError
  // raised in stop reaches the caller as that ValueError.
  if (callbacks.error) std::rethrow_exception(callbacks.error);
  // In the order the batch runner says them: by sequence, the overflow first within one.
  const auto overflowed = [&] {
    // Shared by the two orders below, and does nothing when there was no overflow. Should the
    // warning filters turn a warning into an exception, Warn throws: the caller gets that instead
    // of a Run, and a second warning is not given.
    if (outcome.overflow) {
      Warn(PyExc_RuntimeWarning,
           "the weights overflowed (a weight became infinite or NaN) at sequence " + std::to_string(outcome.overflow));
    }
  };
  // Runaway at 3 and overflow at 5 tells the runaway first. With both at 4, or with an overflow
  // alone, the other branch runs and the overflow leads.
  if (outcome.runaway && (!outcome.overflow || outcome.runaway < outcome.overflow)) {
    Warn(PyExc_RuntimeWarning, outcome.runawayMessage);
    overflowed();
  } else {
    overflowed();
    if (outcome.runaway) Warn(PyExc_RuntimeWarning, outcome.runawayMessage);
  }

  const NetworkState& s = n.State();
  RunResult r;
  r.sequences = outcome.sequences;
  // Subtracted as unsigned so that a clock passing INT32_MAX still gives the right count, where a
  // signed subtraction would overflow. From 2147483640 to -2147483636 is 2147483660 - 2147483640 =
  // 20 steps.
  r.steps = static_cast<uint32_t>(s.clockTime) - static_cast<uint32_t>(clockBefore);
  r.stopped = outcome.stopped;
  r.overflow = outcome.overflow;
  r.runaway = outcome.runaway;
  if (outcome.repeatsSkippedFrom) r.repeats = py::make_tuple(outcome.repeatsSkippedFrom, outcome.repeatPeriod);
  // Asked of the request and not of the points, so a run that drew none still gives an empty array
  // rather than None.
  if (request.curveEvery) r.curve = CurveArray(outcome.curve);
  // The resolved flag, not trace, decides: with a trace file alone the objects stay None.
  if (request.record) {
    // A reference, so that the moves below empty the outcome's own vectors; outcome is not read
    // for the trace after this.
    TraceRecord& t = outcome.trace;
    const py::ssize_t steps = static_cast<py::ssize_t>(t.steps);
    r.sequence = Own(std::move(t.sequence), {steps});
    r.pattern = Own(std::move(t.pattern), {steps});
    r.clock = Own(std::move(t.clock), {steps});
    r.winner = Own(std::move(t.winner), {steps});
    // The flat vector holds a row a step, so it has steps * inSize values. The two grid arrays
    // below share outSize, as the external pattern has a value for each grid cell.
    r.input = Own(std::move(t.input), {steps, s.inSize});
    r.avalanche = Own(std::move(t.avalanche), {steps, s.midSize});
    r.grid = Own(std::move(t.grid), {steps, s.outSize});
    r.external = Own(std::move(t.external), {steps, s.outSize});
  }
  return r;
}

// The signature in the first line repeats the defaults given by py::arg in BindNetworkRuns.
// Nothing ties the two together, so a changed default has to be changed in both.
const char* const kRunDoc =
    R"(run(data, sequences=1, report=None, trace=False, stop=None, record=None, curve_every=None, stop_on_runaway=False, manifest=None, skip_repeats=True) -> Run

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
manifest: a path: the run's manifest is written there (JSON, replaced), in avalanche-batch
    --manifest's format and keys, after the run, and also after a run that failed: the version,
    the inputs' SHA-256 (the data file's, or the data file form of data made in Python; the
    network's .net form before the run), the parameters, the summary, the outputs and the
    outcome ("completed", "stopped" by stop, "stopped on runaway", "interrupted", "failed").
    Its "rerun" is the avalanche-batch arguments that repeat the run bit for bit, when the
    network is new from a seed or loaded from a file and unchanged since but for its settings
    (params, mode, training, noise), and the data was read from a file that has not changed
    since; otherwise "rerun" is null and "rerun_note" says why. A manifest that cannot be
    written raises OSError once the run is over.
skip_repeats: without noise, report, trace, record, stop or curve_every, a run whose network,
    after a sequence, is bit for bit what it was 1 to 4 sequences before repeats that cycle to
    its end: True (the default) skips the rest of the cycles, the network ending exactly as the
    whole run leaves it (Run.repeats_skipped_from says where); False steps every sequence, as
    avalanche-batch --no-skip-repeats does.
No two of data, report, trace and manifest may name the same file (ValueError, before anything
runs).

Ctrl-C stops the run within a few milliseconds, after the step it is seen in, and raises
KeyboardInterrupt; the network is then as after that step, and the report and the trace hold
every step taken. An error raised by stop ends the run after that sequence and is raised; memory
that runs out for the kept values ends it with MemoryError; a report or trace that cannot be
written ends it with OSError. Each of these leaves the report closed with every step taken and
any earlier trace file as it was. A weight that becomes infinite or NaN is told once by a
RuntimeWarning (and Run.overflow), and so is a network that runs away (Run.runaway_sequence);
the run goes on, unless stop_on_runaway says otherwise.)";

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

// Describes the values as Python sees them: chain_broken_at is None here where RecallResult holds
// -1, a conversion made by the property in BindRunResults.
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

}  // namespace

// Neither class gets a constructor, so Python obtains a Run or a Recall only from the network's
// methods. The attributes cannot be assigned to, though the arrays behind them are not made
// read-only here.
void BindRunResults(py::module_& m) {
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
        // Parts that do not apply are left out: 10 sequences of 20 steps with an overflow after
        // the 4th and values kept read "sequences=10 steps=200 overflow=4 traced". A kept sequence
        // array stands for the whole trace, as RunOn sets the eight together.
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
            // Tested against 0 by sign and not by truth, as for overflow: a chain broken at step 0
            // must give 0, not None. The cast gives both branches a common type.
            return r.chainBrokenAt < 0 ? py::none() : py::object(py::int_(r.chainBrokenAt));
          },
          "the first step whose winner differs from the run's, or None: the chain is intact")
      .def_readonly("nearest", &RecallResult::nearest, "int32 (L,): the stored pattern nearest to each step's grid")
      .def_readonly("identified", &RecallResult::identified,
                    "bool (L,): no stored pattern is nearer to the step's grid than its own")
      .def_readonly("grids", &RecallResult::grids, "float32 (L, columns, rows): the grid at each step")
      .def("__len__", [](const RecallResult& r) { return r.steps; })
      .def("__repr__", [](const RecallResult& r) {
        // Six significant digits take at most 13 characters, as in -1.23457e-308, so 32 bytes are
        // ample; an error that is not a number prints as nan.
        char error[32], cued[32];
        std::snprintf(error, sizeof error, "%.6g", r.error);
        std::snprintf(cued, sizeof cued, "%.6g", r.errorCued);
        // The count is out of steps - 1 because step 0 is not cued: 20 patterns read "of 19", and
        // a single one "of 0".
        return "<avalanche.Recall steps=" + std::to_string(r.steps) + " error=" + error + " error_cued=" + cued +
               " chain=" +
               (r.chainBrokenAt < 0 ? std::string("intact") : "broken at " + std::to_string(r.chainBrokenAt)) +
               " identified=" + std::to_string(r.identifiedCount) + " of " + std::to_string(r.steps - 1) + ">";
      });
}

void BindNetworkRuns(py::class_<Network>& network) {
  network
      .def("run", &RunOn, py::arg("data"), py::arg("sequences") = 1, py::arg("report") = py::none(),
           py::arg("trace") = false, py::arg("stop") = py::none(), py::arg("record") = py::none(),
           py::arg("curve_every") = py::none(), py::arg("stop_on_runaway") = false, py::arg("manifest") = py::none(),
           py::arg("skip_repeats") = true, kRunDoc)
      .def(
          "recall",
          [](Network& n, const py::object& dataArg) {
            // Comes before the data is read and the recall runs, so a call made while another
            // thread runs a network is turned away with nothing done.
            Unshared();
            std::optional<Data> keep;
            // A null pointer stands for the network's own sequence. Otherwise it points into the
            // caller's object or into keep, both of which outlive the recall.
            const Data* data = dataArg.is_none() ? nullptr : &DataOf(dataArg, keep);
            RecallScore score;
            std::vector<float> grids;
            Failure failure;
            // Passing the address of grids asks for the grid of each step as well; recall_error
            // passes null there and so spares that memory.
            if (!RecallNetwork(n.net, data ? &data->values : nullptr, score, &grids, failure)) Raise(failure);
            // Read after the recall, just for the grid's two sides, which RecallOf needs to shape
            // the flat grids.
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
            // The same recall as above without the grids; the whole score is worked out and one
            // number of it returned.
            if (!RecallNetwork(n.net, data ? &data->values : nullptr, score, nullptr, failure)) Raise(failure);
            return score.error;
          },
          py::arg("data") = py::none(),
          R"(recall_error(data=None) -> float

recall(data).error: the mean over the steps of one sequence of recall of the mean over the
grid's cells of |grid activity - stored pattern|, step 0 (never cued) included
(avalanche-batch --recall's "recall error: R"). 0 for a network that recalls its sequence
perfectly. See recall() for the whole score, and the cued error without step 0.)");
}

}  // namespace binding
