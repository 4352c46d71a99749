// The Python module `avalanche`: networks, data and runs as Python objects with NumPy arrays; its
// entry binds each part (binding.h).
#include <pybind11/pybind11.h>

#include <stdexcept>

#include "network/state.h"
#include "python/binding.h"
#include "version/version.h"

namespace {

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

}  // namespace

PYBIND11_MODULE(avalanche, m) {
  // Every docstring starts with its own signature, in Python's words.
  py::options options;
  options.disable_function_signatures();
  m.doc() = kModuleDoc;
  // The build's version and commit ("1.0+g0123456789ab", ".dirty" for a tree with changes).
  m.attr("__version__") = kAvalanchePythonVersion;
  m.attr("__commit__") = *kAvalancheCommit ? py::object(py::str(kAvalancheCommit)) : py::object(py::none());
  if (!GetMemory()) throw std::runtime_error("Not enough memory to execute program.");

  binding::BindData(m);
  binding::BindParameters(m);
  binding::BindRunResults(m);
  binding::BindNetwork(m);
}
