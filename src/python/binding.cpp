// What the Python module's bindings share: failures raised as Python's exceptions, warnings,
// texts and paths, checked values, arrays.
#include "python/binding.h"

#include <cstring>
#include <string>
#include <vector>

namespace binding {

py::str Text(const std::string& bytes) {
  // Decodes as os.fsdecode does, so on Linux a byte that is not valid in the encoding becomes a
  // lone surrogate, and fsencode in PathOf turns it back into the same byte.
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (!text) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

std::string PathOf(const py::handle& path) {
  // fsencode raises TypeError for anything but a str, bytes or os.PathLike, and that error passes
  // to the caller.
  const py::bytes bytes = py::module_::import("os").attr("fsencode")(path);
  return std::string(bytes);
}

std::string AbsolutePath(const std::string& path) {
  const py::bytes bytes = py::module_::import("os").attr("path").attr("abspath")(py::bytes(path));
  return std::string(bytes);
}

bool IsPath(const py::handle& value) {
  // None, booleans and numbers are not paths, which lets RunOn tell trace=True from a file name.
  // pathlib objects are caught by the last test.
  return py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
         py::isinstance(value, py::module_::import("os").attr("PathLike"));
}

[[noreturn]] void Raise(const Failure& failure) {
  const py::str message = Text(failure.message);
  if (failure.kind == Failure::kBadData) throw py::value_error(std::string(py::str(message)));
  if (failure.kind == Failure::kBusy) throw std::runtime_error(std::string(py::str(message)));
  if (failure.kind == Failure::kMemory) {
    PyErr_SetObject(PyExc_MemoryError, message.ptr());
    throw py::error_already_set();
  }
  const py::object base = py::reinterpret_borrow<py::object>(PyExc_OSError);
  py::object type = base;
  // Called with a number and a text, OSError picks the subclass itself: ENOENT gives
  // FileNotFoundError. This instance serves only to learn that type; the one raised is built from
  // the message alone.
  if (failure.error != 0) type = py::type::of(base(failure.error, message));
  py::object exception = type(message);
  // errno alone: with strerror too, the text would be the system's rather than the program's.
  if (failure.error != 0) exception.attr("errno") = failure.error;
  PyErr_SetObject(type.ptr(), exception.ptr());
  throw py::error_already_set();
}

void Unshared() {
  Failure failure;
  if (RunningElsewhere(failure)) Raise(failure);
}

void Warn(PyObject* category, const std::string& text) {
  // Non-zero means that the warning filters made an exception of it, which is then already set.
  if (PyErr_WarnEx(category, std::string(py::str(Text(text))).c_str(), 2) != 0) throw py::error_already_set();
}

long WholeIn(const py::handle& value, long low, long high, const char* what) {
  // bool is a subclass of int, so without this test True would pass as 1.
  if (py::isinstance<py::bool_>(value)) throw py::type_error(std::string(what) + " must be a whole number, not bool");
  // Takes whatever has __index__, NumPy integers included, and refuses 3.0 with a TypeError
  // instead of truncating it.
  const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!whole) throw py::error_already_set();
  int overflow = 0;
  // A number too large for long long sets the flag and raises nothing, so it gets the same
  // ValueError as one just out of range.
  const long long v = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
  if (overflow != 0 || v < low || v > high) {
    throw py::value_error(std::string(what) + " must be from " + std::to_string(low) + " to " + std::to_string(high) +
                          ", not " + std::string(py::repr(value)));
  }
  return static_cast<long>(v);
}

void LayerSize(const py::handle& value, int most, bool byUnits, const char* what, int16_t& columns, int16_t& rows) {
  const std::string limit = byUnits ? " (columns * rows at most " + std::to_string(most) + ")"
                                    : " (each side from 1 to " + std::to_string(most) + ")";
  long c = 1, r = 0;
  if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
    if (pair.size() != 2) throw py::value_error(std::string(what) + " must be (columns, rows)" + limit);
    c = WholeIn(pair[0], 1, most, what);
    r = WholeIn(pair[1], 1, most, what);
  } else {
    r = WholeIn(value, 1, most, what);
  }
  // Each side may pass alone and the product still be too large: with most = 200, (20, 10) fits
  // and (20, 11) makes 220.
  if (byUnits && c * r > most) {
    throw py::value_error(std::string(what) + " must have at most " + std::to_string(most) + " units, not " +
                          std::to_string(c) + " * " + std::to_string(r));
  }
  // Lossless as long as the caller's most is no more than 32767.
  columns = static_cast<int16_t>(c), rows = static_cast<int16_t>(r);
}

py::tuple Pair(int16_t columns, int16_t rows) { return py::make_tuple(columns, rows); }

py::array_t<float> Snapshot(const float* values, std::vector<py::ssize_t> shape) {
  py::array_t<float> a(shape);
  std::memcpy(a.mutable_data(), values, sizeof(float) * static_cast<size_t>(a.size()));
  // Set after the copy, since mutable_data refuses an array that is read-only.
  a.attr("setflags")(py::arg("write") = false);
  return a;
}

}  // namespace binding
