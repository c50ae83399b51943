// neurons.Tensor: a tensor of the library, its elements seen by numpy in place (buffer protocol),
// and the library's products on arrays: neurons.contract and neurons.outer.
#include <pybind11/stl.h>

#include "common.h"

#include <cstring>
#include <variant>

namespace neurons_python {

namespace {

// A tensor owned by the library's allocator, of either element type.
class Tensor {
 public:
  // The new object takes over t and frees it in its destructor, so the caller must not free t as
  // well. The pointer's type selects the element type for the object's whole life.
  explicit Tensor(tensor_TYPE_FLOAT *t) : held_(t) {}
  explicit Tensor(tensor_TYPE_DOUBLE *t) : held_(t) {}
  // A copy would hold the same pointer, and the two destructors would free one tensor twice.
  Tensor(const Tensor &) = delete;
  Tensor &operator=(const Tensor &) = delete;
  ~Tensor() {
    // The generic lambda lets overload resolution pick the free function that matches the element
    // type held.
    std::visit([](auto *t) { free_tensor_of(t); }, held_);
  }

  template <class T>
  static Tensor *zeros(const shape_t &shape) {
    // release() gives up the local owner's claim, so the dimension outlives this statement and
    // stays usable through t->dim.
    auto *t = Lib<T>::create_tensor(make_dim(shape).release());
    // dim->rank is the number of elements, not of axes: shape (2, 3, 4) has rank 24 and size 3, so
    // 96 bytes are cleared for float. All-zero bits are 0.0.
    std::memset(t->x, 0, t->dim->rank * sizeof(T));
    // pybind11 takes ownership of the raw pointer when a bound function returns it, and deletes
    // the Tensor with its Python object.
    return new Tensor(t);
  }

  // Here dim->perm holds the extents and dim->size counts them. The result is a copy, independent
  // of the tensor.
  shape_t shape() const {
    return std::visit(
        [](auto *t) { return shape_t(t->dim->perm, t->dim->perm + t->dim->size); }, held_);
  }
  bool is_double() const { return std::holds_alternative<tensor_TYPE_DOUBLE *>(held_); }
  void *data() const {
    return std::visit([](auto *t) { return static_cast<void *>(t->x); }, held_);
  }
  // Describes the elements without copying them: the pointer is the tensor's own storage, so the
  // description is good just as long as the tensor lives.
  py::buffer_info buffer() const {
    shape_t s = shape();
    std::vector<py::ssize_t> extents(s.begin(), s.end()), strides(s.size());
    py::ssize_t item = is_double() ? sizeof(double) : sizeof(float), step = item;
    // Strides are in bytes and are built from the last axis back, as C order needs. For float and
    // shape (2, 3, 4) they come out as 4, then 16, then 48, giving (48, 16, 4). Testing i before
    // decrementing it ends the loop at 0 without unsigned wraparound.
    for (size_t i = s.size(); i-- > 0;) {
      strides[i] = step;
      step *= extents[i];
    }
    return py::buffer_info(data(), item,
                           is_double() ? py::format_descriptor<double>::format()
                                       : py::format_descriptor<float>::format(),
                           static_cast<py::ssize_t>(s.size()), extents, strides);
  }

 private:
  static void free_tensor_of(tensor_TYPE_FLOAT *t) { free_tensor_TYPE_FLOAT(t); }
  static void free_tensor_of(tensor_TYPE_DOUBLE *t) { free_tensor_TYPE_DOUBLE(t); }
  // The active alternative is the one record of the element type; is_double() reads it, and there
  // is no separate flag to keep in step.
  std::variant<tensor_TYPE_FLOAT *, tensor_TYPE_DOUBLE *> held_;
};

// Takes whatever numpy accepts as a dtype, such as a string or a type object. Unlike
// array_is_double, it refuses integer types: an explicit request is not silently changed to
// float64.
bool wants_double(py::handle dtype) {
  py::dtype d = py::dtype::from_args(py::reinterpret_borrow<py::object>(dtype));
  if (d.is(py::dtype::of<float>()) || d.equal(py::dtype::of<float>())) return false;
  if (d.equal(py::dtype::of<double>())) return true;
  throw py::value_error("dtype: the library computes in float32 or float64, not " +
                        std::string(py::str(d)));
}

// float64 when the array holds anything but float32 (integers become float64, as numpy does).
bool array_is_double(py::handle obj) {
  // A Tensor answers from its own record, with no numpy array built for it.
  if (py::isinstance<Tensor>(obj)) return obj.cast<const Tensor &>().is_double();
  // ensure() returns an empty handle and clears the Python error on failure, hence the test that
  // follows.
  py::array a = py::array::ensure(obj);
  if (!a) throw py::type_error("expected an array of numbers");
  return !a.dtype().equal(py::dtype::of<float>());
}

// Refuses zero-dimensional arrays and empty axes before a library dimension is made from the
// shape.
shape_t checked_shape(const py::array &a, const char *what) {
  shape_t s = array_shape(a);
  if (s.empty()) throw py::value_error(std::string(what) + ": a tensor has at least one axis");
  for (size_t e : s)
    if (e == 0)
      throw py::value_error(std::string(what) + ": every extent must be at least 1, not shape " +
                            shape_text(s));
  return s;
}

// The count arrives signed so that a negative value is caught here; converted to size_t first, it
// would become a huge one.
size_t checked_threads(long threads, const char *what) {
  if (threads < 1 || threads > 4096)
    throw py::value_error(std::string(what) + ": threads must be from 1 to 4096, not " +
                          std::to_string(threads));
  return static_cast<size_t>(threads);
}

template <class T>
Tensor *contract_as(py::handle a_obj, py::handle b_obj, long axes, size_t threads) {
  // a and b must outlive the borrowed tensors below, which use their elements in place. Declared
  // first, they are destroyed last.
  auto a = library_array<T>(a_obj, "contract: a");
  auto b = library_array<T>(b_obj, "contract: b");
  shape_t sa = checked_shape(a, "contract: a"), sb = checked_shape(b, "contract: b");
  long p = static_cast<long>(sa.size()), q = static_cast<long>(sb.size());
  // The last test refuses a contraction that uses up both shapes: (3) with (3) over 1 axis leaves
  // 0 axes, while (2, 3) with (3) leaves 1. The upper bound also keeps the indices in the next
  // loop in range.
  if (axes < 1 || axes > std::min(p, q) || (p - axes) + (q - axes) < 1)
    throw py::value_error("contract: axes must be from 1 to " + std::to_string(std::min(p, q)) +
                          " and leave at least one axis, not " + std::to_string(axes) +
                          " for shapes " + shape_text(sa) + " and " + shape_text(sb));
  // With shapes (2, 3, 4) and (3, 4, 5) and axes 2, this compares 3 with 3 and 4 with 4.
  for (long k = 0; k < axes; ++k)
    if (sa[p - axes + k] != sb[k])
      throw py::value_error("contract: the contracted extents differ: the last " +
                            std::to_string(axes) + " of " + shape_text(sa) + " and the first " +
                            std::to_string(axes) + " of " + shape_text(sb));
  // The free extents are multiplied in floating point, because a size_t product could wrap and
  // pass the check. The shapes above give 2 * 5 = 10 elements.
  long double count = 1;
  for (long k = 0; k < p - axes; ++k) count *= sa[k];
  for (long k = axes; k < q; ++k) count *= sb[k];
  check_fits(count, sizeof(T), "contract: the result");
  borrowed_tensors<T> ta(a.mutable_data(), 1, sa), tb(b.mutable_data(), 1, sb);
  // Starting from null lets the test after the call recognise a failure: no tensor was stored.
  typename Lib<T>::tensor *out = nullptr;
  Lib<T>::contract(&out, ta.pointers[0], tb.pointers[0], static_cast<uint64_t>(axes), threads);
  if (!out) raise_library_error("contract");
  return new Tensor(out);
}

template <class T>
Tensor *outer_as(py::handle a_obj, py::handle b_obj, size_t threads) {
  auto a = library_array<T>(a_obj, "outer: a");
  auto b = library_array<T>(b_obj, "outer: b");
  shape_t sa = checked_shape(a, "outer: a"), sb = checked_shape(b, "outer: b");
  // The cast comes before the multiplication, so the product is formed in long double and cannot
  // wrap. Shapes (2, 3) and (4) give 24 elements.
  check_fits(static_cast<long double>(a.size()) * b.size(), sizeof(T), "outer: the result");
  borrowed_tensors<T> ta(a.mutable_data(), 1, sa), tb(b.mutable_data(), 1, sb);
  typename Lib<T>::tensor *out = nullptr;
  Lib<T>::product(&out, ta.pointers[0], tb.pointers[0], threads);
  if (!out) raise_library_error("outer");
  return new Tensor(out);
}

template <class T>
Tensor *copy_as(py::handle obj) {
  auto a = library_array<T>(obj, "Tensor");
  shape_t s = checked_shape(a, "Tensor");
  auto *t = Lib<T>::create_tensor(make_dim(s).release());
  // One flat copy is enough only if library_array returns contiguous elements in C order. The new
  // tensor shares nothing with the source array.
  std::memcpy(t->x, a.data(), t->dim->rank * sizeof(T));
  return new Tensor(t);
}

}  // namespace

void bind_tensors(py::module_ &m) {
  // The class is registered ahead of the functions, so the signatures pybind11 generates for them
  // can name Tensor.
  py::class_<Tensor>(m, "Tensor", py::buffer_protocol(), R"(A tensor of the library.

Tensor(data, dtype=None) copies an array (float32 stays float32, anything else becomes float64
unless dtype says otherwise); Tensor.zeros(shape, dtype="float32") makes one of zeros.
numpy.asarray(tensor) (or tensor.numpy()) is a view of its elements, not a copy: writing to it
writes to the tensor, and the view keeps the tensor alive.)")
      .def(py::init([](py::handle data, py::object dtype) {
             // The data decides the element type only when dtype is None; a given dtype overrides
             // it, so float64 data with "float32" goes through copy_as<float>.
             bool dbl = dtype.is_none() ? array_is_double(data) : wants_double(dtype);
             return dbl ? copy_as<double>(data) : copy_as<float>(data);
           }),
           py::arg("data"), py::arg("dtype") = py::none())
      .def_static(
          "zeros",
          [](const shape_t &shape, py::object dtype) {
            // These checks mirror checked_shape, which needs an array and so cannot be used on a
            // bare shape.
            if (shape.empty()) throw py::value_error("Tensor.zeros: a tensor has at least one axis");
            for (size_t e : shape)
              if (e == 0)
                throw py::value_error("Tensor.zeros: every extent must be at least 1, not shape " +
                                      shape_text(shape));
            bool dbl = wants_double(dtype);
            long double count = 1;
            for (size_t e : shape) count *= e;
            // The size is checked before zeros() runs, since that allocates and writes the whole
            // block at once.
            check_fits(count, dbl ? sizeof(double) : sizeof(float), "Tensor.zeros");
            return dbl ? Tensor::zeros<double>(shape) : Tensor::zeros<float>(shape);
          },
          py::arg("shape"), py::arg("dtype") = "float32")
      .def_buffer([](Tensor &t) { return t.buffer(); })
      .def_property_readonly("shape",
                             [](const Tensor &t) { return py::tuple(py::cast(t.shape())); })
      .def_property_readonly("dtype",
                             [](const Tensor &t) {
                               return t.is_double() ? py::dtype::of<double>()
                                                    : py::dtype::of<float>();
                             })
      .def("numpy", [](py::object self) { return py::array(py::buffer(self)); },
           "A view of the elements (no copy).")
      .def("__repr__", [](py::object self) {
        const Tensor &t = self.cast<const Tensor &>();
        return "neurons.Tensor(shape=" + shape_text(t.shape()) +
               ", dtype=" + (t.is_double() ? "float64" : "float32") + ")";
      });

  m.def(
      "contract",
      [](py::handle a, py::handle b, long axes, long threads) {
        size_t t = checked_threads(threads, "contract");
        // The library's product takes both operands in one element type, so a single non-float32
        // operand moves both to double: float32 with int64 runs as contract_as<double>.
        return array_is_double(a) || array_is_double(b) ? contract_as<double>(a, b, axes, t)
                                                        : contract_as<float>(a, b, axes, t);
      },
      py::arg("a"), py::arg("b"), py::arg("axes") = 1, py::arg("threads") = 1,
      R"(The contraction of a's last `axes` axes with b's first `axes` axes, as a new Tensor:
R(f, g) = sum over k of a(f, k) * b(k, g), summed in increasing k on `threads` worker threads,
the same bits for any thread count. Arrays already in float32 or float64 and in C order are read
in place. float32 when both are float32, float64 otherwise.)");
  m.def(
      "outer",
      [](py::handle a, py::handle b, long threads) {
        // Threads are checked before either array is looked at, so a bad count is reported without
        // the cost of a conversion.
        size_t t = checked_threads(threads, "outer");
        return array_is_double(a) || array_is_double(b) ? outer_as<double>(a, b, t)
                                                        : outer_as<float>(a, b, t);
      },
      py::arg("a"), py::arg("b"), py::arg("threads") = 1,
      "The outer product of a and b (a's axes, then b's) as a new Tensor.");
}

}  // namespace neurons_python
