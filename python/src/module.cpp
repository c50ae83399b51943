// The compiled part of the Python package `neurons`: the error type, the seed, tensors, networks
// and the driving environments (submodule drive).
#include "common.h"

#include <unistd.h>

#include <cstring>

namespace neurons_python {

namespace {
// Null until the module initialiser fills it, so raise_library_error has a type to raise only
// after that point.
PyObject *library_error_type = nullptr;
}

// Returns an owned copy of the reason, so later library calls cannot change it. A null or empty
// reason gives the fallback.
std::string last_error_or(const char *fallback) {
  const char *reason = neurons_last_error();
  return reason && *reason ? std::string(reason) : std::string(fallback);
}

// Call this straight after the library call that failed, while its reason is still the last one.
// It always throws, so callers need no return after it.
void raise_library_error(const std::string &operation) {
  PyErr_SetString(library_error_type, last_error_or((operation + ": refused").c_str()).c_str());
  throw py::error_already_set();
}

std::string shape_text(const shape_t &shape) {
  std::string text = "(";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(shape[i]);
  }
  // One axis of 3 gives "(3,)", as Python writes a one-element tuple; no axes give "()".
  if (shape.size() == 1) text += ",";
  return text + ")";
}

shape_t array_shape(const py::array &a) {
  shape_t shape(static_cast<size_t>(a.ndim()));
  for (size_t i = 0; i < shape.size(); ++i) shape[i] = static_cast<size_t>(a.shape(i));
  return shape;
}

dim_ptr make_dim(const shape_t &shape) {
  dim_ptr d(init_copy_dim(shape.data(), shape.size()));
  updateRankDim(d.get());
  return d;
}

// The count is a long double because a product of extents can exceed size_t. If sysconf cannot
// tell the memory size, the limit falls back to 2^40 bytes.
void check_fits(long double elements, size_t item, const std::string &what) {
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  long double memory = pages > 0 && page > 0 ? static_cast<long double>(pages) * page : 0x1p40L;
  if (elements * item > memory)
    throw py::value_error(what + ": " + std::to_string(static_cast<double>(elements)) +
                          " values would not fit in this machine's memory");
}

}  // namespace neurons_python

PYBIND11_MODULE(_neurons, m) {
  using namespace neurons_python;
  m.doc() = "The compiled part of the neurons package; use it through `import neurons`.";
  // Created before the bindings are registered, so that anything they raise already finds the
  // type.
  library_error_type = PyErr_NewExceptionWithDoc(
      "neurons.Error",
      "A refusal of the neurons library; the message is the library's reason "
      "(neurons_last_error()).",
      PyExc_RuntimeError, nullptr);
  m.add_object("Error", py::handle(library_error_type));
  m.attr("__version__") = neurons_version();
  m.def(
      "seed", [](unsigned value) { neurons_seed(value); }, py::arg("value"),
      "Seeds the library's random numbers (the starting weights of the networks built after it), "
      "so that a run can be repeated.");
  bind_tensors(m);
  bind_networks(m);
  py::module_ drive = m.def_submodule("drive", "Driving environments (see neurons.drive).");
  bind_drive(drive);
}
