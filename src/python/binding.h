// What the Python module's bindings share: its Network and Data, failures raised as Python's
// exceptions, paths, checked values and arrays, and the function that binds each part.
#pragma once
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network/state.h"
#include "python/pynet.h"

namespace py = pybind11;

namespace binding {

// --- texts, paths, failures ------------------------------------------------------------------------

// The program's texts hold file names as the system gave them, in the file system's encoding.
py::str Text(const std::string& bytes);

// A path as Python gives it (str, bytes or os.PathLike), as the file system's bytes.
std::string PathOf(const py::handle& path);

// A path made absolute as os.path.abspath makes it, as the file system's bytes.
std::string AbsolutePath(const std::string& path);

bool IsPath(const py::handle& value);

// A failure as Python's exception of its kind: ValueError for bad values and files' contents,
// OSError (the subclass of its error number, e.g. FileNotFoundError) for files that could not be
// opened or written, with the program's message as its text and the error number as errno;
// RuntimeError while a run goes on, MemoryError when memory ran out.
[[noreturn]] void Raise(const Failure& failure);

// While a network runs in one thread, the others may not touch any network: all share the
// network's globals.
void Unshared();

void Warn(PyObject* category, const std::string& text);

// --- values ----------------------------------------------------------------------------------------

// A whole number in [low, high], or ValueError naming what it is.
long WholeIn(const py::handle& value, long low, long high, const char* what);

// A layer's (columns, rows): a pair, or a whole number n for one column of n rows.
void LayerSize(const py::handle& value, int most, bool byUnits, const char* what, int16_t& columns, int16_t& rows);

py::tuple Pair(int16_t columns, int16_t rows);

// A copy of values, in C order of shape, that cannot be written to (write-backs are explicit).
py::array_t<float> Snapshot(const float* values, std::vector<py::ssize_t> shape);

// --- the objects -----------------------------------------------------------------------------------

struct Network {
  PyNetwork net;
  Network() = default;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;
  ~Network() { Forget(net); }
  NetworkState& State() {
    Unshared();
    return Current(net);
  }
};

struct Data {
  SequenceData values;
  std::optional<std::string> path;
  std::string absolute;  // with path: the file's absolute path and its SHA-256 when it was read
  std::string sha256;
};

// The data of a call: a Data as it is, or a path read into keep.
const Data& DataOf(const py::object& data, std::optional<Data>& keep);

// --- the parts, bound in this order (a signature names the Python classes bound before it) -------

// Data, random_data, read_data (bind_data.cpp).
void BindData(py::module_& m);
// Parameters (bind_network.cpp).
void BindParameters(py::module_& m);
// Run and Recall, what a run and a recall give back (bind_run.cpp).
void BindRunResults(py::module_& m);
// Network (bind_network.cpp), its run, recall and recall_error bound by BindNetworkRuns.
void BindNetwork(py::module_& m);
void BindNetworkRuns(py::class_<Network>& network);

}  // namespace binding
