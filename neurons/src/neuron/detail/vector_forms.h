// The table of the callers' vector forms (neurons/neuron/vector_forms.h), and the row loops of
// the batched paths: each applies one layer function to a row of elements as the library's
// standard function inline, as the caller's vector form, or as the caller's function called per
// element in order, whichever the function is.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <type_traits>

#include "neuron/detail/standard_functions.h"
#include "tensor/detail/vector_exp.h"

namespace neurons::detail {

// Pairs of a scalar function and its vector form, filled by registration and read by the batched
// paths; a slot once taken keeps its scalar function (a removed form leaves it null), so readers
// never see a pair half written.
template <typename Scalar, typename Vector>
struct vector_form_table {
  static constexpr size_t capacity = 64;
  std::atomic<Scalar> scalar[capacity] = {};
  std::atomic<Vector> vector[capacity] = {};
  std::atomic<size_t> used{0};
  std::mutex writing;  // registrations from several threads take turns; readers never wait

  Vector find(Scalar f) const {
    const size_t n = used.load(std::memory_order_acquire);
    for (size_t i = 0; i < n; ++i)
      if (scalar[i].load(std::memory_order_relaxed) == f)
        return vector[i].load(std::memory_order_acquire);
    return nullptr;
  }

  // false when the table is full
  bool set(Scalar f, Vector v) {
    const std::lock_guard<std::mutex> lock(writing);
    const size_t n = used.load(std::memory_order_acquire);
    for (size_t i = 0; i < n; ++i)
      if (scalar[i].load(std::memory_order_relaxed) == f) {
        vector[i].store(v, std::memory_order_release);
        return true;
      }
    if (v == nullptr) return true;
    if (n == capacity) return false;
    scalar[n].store(f, std::memory_order_relaxed);
    vector[n].store(v, std::memory_order_relaxed);
    used.store(n + 1, std::memory_order_release);
    return true;
  }
};

template <typename T>
using activation_forms = vector_form_table<T (*)(T), void (*)(const T *, T *, size_t)>;
template <typename T>
using loss_forms = vector_form_table<T (*)(T, T), void (*)(const T *, const T *, T *, size_t)>;

template <typename T>
activation_forms<T> &activation_vector_forms() {
  static activation_forms<T> table;
  return table;
}

template <typename T>
loss_forms<T> &loss_vector_forms() {
  static loss_forms<T> table;
  return table;
}

// Whether f is one of the library's standard functions, which with_function runs inline.
template <typename F>
bool is_standard(F f) {
  bool inline_form = true;
  with_function(f, [&](auto g) {
    if constexpr (std::is_same_v<decltype(g), F>) inline_form = false;
  });
  return inline_form;
}

// One layer function resolved once for a whole batch: the library's standard function is run
// inline, a registered vector form on the row, anything else per element in order.
template <typename T>
class row_function {
 public:
  explicit row_function(T (*f)(T)) : f_(f), vector_(activation_vector_forms<T>().find(f)) {}

  // the caller's function with no vector form: called once per element
  bool per_element() const { return vector_ == nullptr && !is_standard(f_); }
  T (*scalar() const)(T) { return f_; }

  // y[i] := f(x[i]) for i < n; y does not overlap x
  void operator()(const T *x, T *y, size_t n) const {
    if (vector_ != nullptr) return vector_(x, y, n);
    if constexpr (std::is_same_v<T, float>) {
      // the sigmoid family of floats through the exponential eight at a time, with the bits of
      // the scalar forms (tensor/detail/vector_exp.h)
      using fns = standard_functions<T>;
      if (f_ == fns::sigmoid || f_ == fns::dsoftplus) return sigmoid_block(x, y, n);
      if (f_ == fns::dsigmoid) return dsigmoid_block(x, y, n);
      if (f_ == fns::dtanh) {
        exp_minus_abs_block(x, y, n);
        for (size_t i = 0; i < n; ++i) {
          const T e = y[i] * y[i];
          y[i] = T(4) * e / ((T(1) + e) * (T(1) + e));
        }
        return;
      }
    }
    with_function(f_, [&](auto g) {
      for (size_t i = 0; i < n; ++i) y[i] = g(x[i]);
    });
  }

 private:
  T (*f_)(T);
  void (*vector_)(const T *, T *, size_t);
};

template <typename T>
class row_loss_function {
 public:
  explicit row_loss_function(T (*f)(T, T)) : f_(f), vector_(loss_vector_forms<T>().find(f)) {}

  bool per_element() const { return vector_ == nullptr && !is_standard(f_); }
  T (*scalar() const)(T, T) { return f_; }

  // y[i] := f(target[i], output[i]) for i < n; y overlaps neither
  void operator()(const T *target, const T *output, T *y, size_t n) const {
    if (vector_ != nullptr) return vector_(target, output, y, n);
    with_function(f_, [&](auto g) {
      for (size_t i = 0; i < n; ++i) y[i] = g(target[i], output[i]);
    });
  }

 private:
  T (*f_)(T, T);
  void (*vector_)(const T *, const T *, T *, size_t);
};

}  // namespace neurons::detail
