// The module's Data: a training sequence from arrays (Data), read from a data file (read_data),
// written to one (Data.save), made at random (random_data).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "files/data_writer.h"
#include "files/random_data.h"
#include "python/binding.h"
#include "python/pynet.h"
#include "run/manifest.h"

namespace binding {
namespace {

Data ReadDataFrom(const py::object& path) {
  Unshared();
  Data d;
  const std::string name = PathOf(path);
  std::vector<std::string> warnings;
  Failure failure;
  const bool ok = ReadData(name, d.values, warnings, failure);
  for (const std::string& w : warnings) Warn(PyExc_UserWarning, w);
  if (!ok) Raise(failure);
  d.path = name;
  d.absolute = AbsolutePath(name);
  Sha256OfFile(name, d.sha256);
  return d;
}

Data DataFromArrays(const py::handle& stimulus, const py::handle& patterns) {
  auto s = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(stimulus);
  auto p = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(patterns);
  if (!s || !p) throw py::type_error("stimulus and patterns must be arrays of numbers");
  if (s.ndim() == 1) s = s.reshape({py::ssize_t{1}, s.shape(0)});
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
  std::memcpy(v.sequence, p.data(), sizeof(float) * static_cast<size_t>(p.size()));
  return d;
}

std::string DataRepr(const Data& d) {
  const SequenceData& v = d.values;
  std::string text = "<avalanche.Data inputs=(" + std::to_string(v.inputColumns) + ", " + std::to_string(v.inputRows) +
                     ") grid=(" + std::to_string(v.gridColumns) + ", " + std::to_string(v.gridRows) +
                     ") patterns=" + std::to_string(v.patterns);
  if (d.path) text += " path=" + std::string(py::repr(Text(*d.path)));
  return text + ">";
}

void SaveDataTo(const Data& d, const py::object& path) {
  Failure failure;
  if (!SaveData(PathOf(path), d.values, failure)) Raise(failure);
}

// The generator's seed: a whole number from 0 to 2^64 - 1.
uint64_t GeneratorSeed(const py::handle& seed) {
  if (py::isinstance<py::bool_>(seed)) throw py::type_error("seed must be a whole number, not bool");
  const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(seed.ptr()));
  if (!whole) throw py::error_already_set();
  const unsigned long long v = PyLong_AsUnsignedLongLong(whole.ptr());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    throw py::value_error("seed must be from 0 to 18446744073709551615, not " + std::string(py::repr(seed)));
  }
  return v;
}

double NumberOf(const py::handle& value, const char* what) {
  if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value))
    throw py::type_error(std::string(what) + " must be a number");
  return py::cast<double>(py::float_(py::reinterpret_borrow<py::object>(value)));
}

Data RandomData(const py::object& inputs, const py::object& grid, const py::object& patterns, const py::object& seed,
                const py::object& density, const py::object& values, const py::object& stimulus) {
  RandomDataSpec spec;
  LayerSize(inputs, kMaxInUnits, true, "inputs", spec.inputColumns, spec.inputRows);
  LayerSize(grid, kDataMaxGridSide, false, "grid", spec.gridColumns, spec.gridRows);
  spec.patterns = static_cast<int16_t>(WholeIn(patterns, 1, kMaxPatterns, "patterns"));
  spec.seed = GeneratorSeed(seed);
  spec.density = NumberOf(density, "density");
  const std::string valuesWanted = "values must be 'binary' or (low, high) with 0 <= low <= high <= 1, not ";
  if (py::isinstance<py::str>(values)) {
    if (std::string(py::str(values)) != "binary") throw py::value_error(valuesWanted + std::string(py::repr(values)));
  } else if (py::isinstance<py::tuple>(values) || py::isinstance<py::list>(values)) {
    const py::sequence range = py::reinterpret_borrow<py::sequence>(values);
    if (range.size() != 2) throw py::value_error(valuesWanted + std::string(py::repr(values)));
    spec.grey = true;
    spec.low = static_cast<float>(NumberOf(range[0], "values' low"));
    spec.high = static_cast<float>(NumberOf(range[1], "values' high"));
  } else {
    throw py::type_error(valuesWanted + std::string(py::repr(values)));
  }
  const std::string how = py::isinstance<py::str>(stimulus) ? std::string(py::str(stimulus)) : std::string();
  if (how != "ones" && how != "random")
    throw py::value_error("stimulus must be 'ones' or 'random', not " + std::string(py::repr(stimulus)));
  spec.randomStimulus = how == "random";
  Data d;
  Failure failure;
  if (!MakeData(spec, d.values, failure)) Raise(failure);
  return d;
}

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

const Data& DataOf(const py::object& data, std::optional<Data>& keep) {
  if (py::isinstance<Data>(data)) return data.cast<const Data&>();
  if (!IsPath(data)) throw py::type_error("data must be an avalanche.Data (see read_data) or a data file's path");
  keep.emplace(ReadDataFrom(data));
  return *keep;
}

void BindData(py::module_& m) {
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
            return Snapshot(d.values.stimulus, {d.values.inputColumns, d.values.inputRows});
          },
          "float32 (columns, rows): the input stimulus; [x, y] is column x, row y")
      .def_property_readonly(
          "patterns",
          [](const Data& d) {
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

  static const std::string randomDataDoc = std::string(kRandomDataDoc) + kRandomDataRule;
  m.def("random_data", &RandomData, py::arg("inputs"), py::arg("grid"), py::arg("patterns"), py::kw_only(),
        py::arg("seed"), py::arg("density") = 0.5, py::arg("values") = "binary", py::arg("stimulus") = "ones",
        randomDataDoc.c_str());

  m.def("read_data", &ReadDataFrom, py::arg("path"),
        R"(read_data(path) -> Data

Reads a data file (.dat) as the program does: five whole numbers (the input layer's columns and
rows, the grid's columns and rows, the number of patterns), the stimulus and the patterns, row
by row. More than ten patterns: the first ten, with a UserWarning. A file that cannot be opened
raises OSError, one that is refused ValueError, with the program's message.)");
}

}  // namespace binding
