// The step explained, in Python: Network.explain(layer, index) and Network.explaining.
#pragma once
#include <pybind11/pybind11.h>

#include "network/capture.h"
#include "python/pynet.h"

// The explanation of a cell at the last step of the network in state, as a dict; ValueError or
// IndexError for a layer or an index it does not have, RuntimeError when no kept step made the
// network as it is.
pybind11::dict ExplainState(const NetworkState& state, const pybind11::handle& layer, const pybind11::handle& index);

extern const char* const kExplainDoc;
extern const char* const kExplainingDoc;

// For the module's Network (its State() brings the network's state up to date, its net takes the
// change).
template <class Net>
pybind11::dict ExplainOf(Net& n, const pybind11::handle& layer, const pybind11::handle& index) {
  return ExplainState(n.State(), layer, index);
}
template <class Net>
bool ExplainingOf(Net& n) {
  return n.State().keepingSteps != 0;
}
template <class Net>
void SetExplaining(Net& n, bool on) {
  n.State().keepingSteps = on ? 1 : 0;
  Changed(n.net);
}
