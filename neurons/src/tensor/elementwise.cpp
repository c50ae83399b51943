// Element-wise updates split over worker threads: the calling thread checks the shapes, then hands
// consecutive ranges of the output's positions to workers through the shared worker helper.
#include "neurons/tensor/elementwise.h"

#include "neurons/neuron/propagation.h"
#include "runtime/detail/last_error.h"
#include "runtime/detail/workers.h"
#include "tensor/detail/ordered_ops.h"

namespace {

using neurons::detail::run_workers;
using neurons::detail::work_range;
using neurons::detail::worker_routine;

// ---- workers: each walks its own range in increasing order ----

template <typename Record>
void *run_update1(void *arg) {
  // The argument must point to a Record of exactly the type this template is built with, because
  // the cast from void * checks nothing. The range bounds are absolute positions into x_out, not
  // offsets from the range's start.
  const auto *w = static_cast<const Record *>(arg);
  // The update is in place: element i is read and overwritten without touching another position,
  // so disjoint ranges can run at the same time without locks. func may be called from several
  // threads at once and must not depend on unguarded shared state.
  for (uint64_t i = w->begin; i < w->end; ++i) w->x_out[i] = w->func(w->x_out[i]);
  return nullptr;
}

// Writes x_out from one input. Position i is read before it is written and no other position is
// used, so the result is the same when x_in1 and x_out are the same array; arrays overlapping at a
// shift would read elements already overwritten.
template <typename Record>
void *run_update2(void *arg) {
  const auto *w = static_cast<const Record *>(arg);
  for (uint64_t i = w->begin; i < w->end; ++i) w->x_out[i] = w->func(w->x_in1[i]);
  return nullptr;
}

// Combines two inputs position by position. The order of the arguments is fixed, x_in1 first,
// which matters for a func that is not symmetric: with subtraction, 5 in x_in1 and 3 in x_in2 give
// 2, not -2.
template <typename Record>
void *run_update3(void *arg) {
  const auto *w = static_cast<const Record *>(arg);
  for (uint64_t i = w->begin; i < w->end; ++i) w->x_out[i] = w->func(w->x_in1[i], w->x_in2[i]);
  return nullptr;
}

// Here func_arg1 is itself a function, handed on to func unchanged for each element; this loop
// does not call it, so whether and on what it is evaluated is up to func.
template <typename Record>
void *run_update4(void *arg) {
  const auto *w = static_cast<const Record *>(arg);
  for (uint64_t i = w->begin; i < w->end; ++i)
    w->x_out[i] = w->func(w->x_in1[i], w->x_in2[i], w->func_arg1);
  return nullptr;
}

// The widest form: func gets three elements of the same position and two functions, func_arg1
// taking one value and func_arg2 taking two. The order of the arguments here has to match the
// elem_func5 signature.
template <typename Record>
void *run_update5(void *arg) {
  const auto *w = static_cast<const Record *>(arg);
  for (uint64_t i = w->begin; i < w->end; ++i)
    w->x_out[i] = w->func(w->x_in1[i], w->x_in2[i], w->x_in3[i], w->func_arg1, w->func_arg2);
  return nullptr;
}

// The gradient step the layers hand in, weight - gradient x rate, is computed here without a call
// per element: the same operations in the same operand order (the gradient first, as the step
// function takes it), so the same bits, NaNs included, wherever a worker's range begins or ends.
template <typename Record, auto weight_step>
void *run_update6(void *arg) {
  const auto *w = static_cast<const Record *>(arg);
  // The shortcut is picked by comparing function addresses, so another function with the same
  // formula still goes through the loop below, one call per element. For a weight of 1, a gradient
  // of 0.5 and a value of 0.1, the step gives 1 - 0.5 x 0.1 = 0.95.
  if (w->func == weight_step) {
    // The array starts are passed with absolute begin and end, as in the loop below; advancing the
    // pointers by begin as well would apply the offset twice.
    neurons::detail::ordered::step_arrays(w->x_out, w->x_in1, w->value, w->begin, w->end);
    return nullptr;
  }
  // For any other function x_out is both the first argument and the destination, so running the
  // same range twice would apply the update twice.
  for (uint64_t i = w->begin; i < w->end; ++i)
    w->x_out[i] = w->func(w->x_out[i], w->x_in1[i], w->value);
  return nullptr;
}

// ---- calling thread ----

// True when every input has out's shape; a mismatch leaves out unchanged, with nothing printed and
// the reason as the last error.
template <typename Tensor, typename... Inputs>
bool same_shapes(const Tensor *out, const Inputs *...inputs) {
  // The fold stops at the first input that differs, so one mismatch is enough to refuse the whole
  // update.
  if ((is_equal_dim(out->dim, inputs->dim) && ...)) return true;
  // The update functions return void, so the last error is how a caller can learn that nothing was
  // computed.
  neurons::detail::set_last_error(
      "element-wise update: an operand's shape differs from the "
      "output's, nothing computed");
  return false;
}

// Common end of the six updates: it estimates the work and starts the workers, with fill writing
// each worker's record from its range. Record must be the type that routine casts its argument
// back to; a mismatched pair would still compile, since routine takes a void *. Shapes must have
// been checked before this point.
template <typename Record, typename Tensor, typename Fill>
void update(const Tensor *out, uint64_t t, worker_routine routine, Fill fill) {
  // The estimate is the number of output elements times a fixed cost per element; it does not take
  // into account how expensive the given function is.
  const uint64_t work =
      neurons::detail::work_product(out->dim->rank, neurons::detail::element_visit_work);
  run_workers<Record>(t, out->dim->rank, work, routine, fill);
}

// With a single tensor there is no shape to compare, so this form starts the work directly.
template <typename Record, typename Tensor, typename F>
void update1(Tensor *out, F f, uint64_t t, worker_routine routine) {
  update<Record>(out, t, routine, [&](Record &w, work_range r) {
    // Records are filled by position, so the order of these values must follow the field order of
    // the record type. The pointers are the tensors' own, not copies, and the tensors must outlive
    // the workers.
    w = Record{out->x, r.begin, r.end, f};
  });
}

// The check comes before any worker starts, so a refused update cannot leave the output partly
// written. The same order holds in the forms below that take inputs.
template <typename Record, typename Tensor, typename F>
void update2(Tensor *out, const Tensor *a, F f, uint64_t t, worker_routine routine) {
  if (!same_shapes(out, a)) return;
  update<Record>(out, t, routine, [&](Record &w, work_range r) {
    w = Record{out->x, a->x, r.begin, r.end, f};
  });
}

template <typename Record, typename Tensor, typename F>
void update3(Tensor *out, const Tensor *a, const Tensor *b, F f, uint64_t t,
             worker_routine routine) {
  if (!same_shapes(out, a, b)) return;
  update<Record>(out, t, routine, [&](Record &w, work_range r) {
    w = Record{out->x, a->x, b->x, r.begin, r.end, f};
  });
}

// b is read at out's positions whatever its shape: only a is compared.
template <typename Record, typename Tensor, typename F, typename G>
void update4(Tensor *out, const Tensor *a, const Tensor *b, F f, G g, uint64_t t,
             worker_routine routine) {
  // Since b is left out of the check, it must hold at least as many elements as out: for an output
  // of 6 elements the workers read b at positions 0 to 5.
  if (!same_shapes(out, a)) return;
  update<Record>(out, t, routine, [&](Record &w, work_range r) {
    w = Record{out->x, a->x, b->x, r.begin, r.end, f, g};
  });
}

// All three inputs are compared with out, unlike in update4, where the second one is not. g and h
// are carried in the record for f to use and are not applied here.
template <typename Record, typename Tensor, typename F, typename G, typename H>
void update5(Tensor *out, const Tensor *a, const Tensor *b, const Tensor *c, F f, G g, H h,
             uint64_t t, worker_routine routine) {
  if (!same_shapes(out, a, b, c)) return;
  update<Record>(out, t, routine, [&](Record &w, work_range r) {
    w = Record{out->x, a->x, b->x, c->x, r.begin, r.end, f, g, h};
  });
}

// v is one scalar shared by the whole tensor and copied into each worker's record. The output is
// also an input, as its old elements are the first argument of f.
template <typename Record, typename Tensor, typename F, typename V>
void update6(Tensor *out, const Tensor *a, F f, V v, uint64_t t, worker_routine routine) {
  if (!same_shapes(out, a)) return;
  update<Record>(out, t, routine,
                 [&](Record &w, work_range r) { w = Record{out->x, a->x, r.begin, r.end, f, v}; });
}

}  // namespace

extern "C" {
// S is the suffix that selects the tensor, record and function types; C is the scalar type, used
// only for the value of the sixth update. C linkage allows no overloads, so each type needs its
// own names. Each run routine is paired with the update of the same number through the same record
// type, and run6 also fixes which step function takes the shortcut. A new form needs both halves
// here.
#define DEFINE_UPDATES(S, C)                                                                       \
  void *run1UpdatCalcfunc_thread_TYPE_##S(void *arg) {                                             \
    return run_update1<arg_update1_thread_TYPE_##S>(arg);                                          \
  }                                                                                                \
  void *run2UpdatCalcfunc_thread_TYPE_##S(void *arg) {                                             \
    return run_update2<arg_update2_thread_TYPE_##S>(arg);                                          \
  }                                                                                                \
  void *run3UpdatCalcfunc_thread_TYPE_##S(void *arg) {                                             \
    return run_update3<arg_update3_thread_TYPE_##S>(arg);                                          \
  }                                                                                                \
  void *run4UpdatCalcfunc_thread_TYPE_##S(void *arg) {                                             \
    return run_update4<arg_update4_thread_TYPE_##S>(arg);                                          \
  }                                                                                                \
  void *run5UpdatCalcfunc_thread_TYPE_##S(void *arg) {                                             \
    return run_update5<arg_update5_thread_TYPE_##S>(arg);                                          \
  }                                                                                                \
  void *run6UpdatCalcfunc_thread_TYPE_##S(void *arg) {                                             \
    return run_update6<arg_update6_thread_TYPE_##S, func_only_weight_in_TYPE_##S>(arg);            \
  }                                                                                                \
  void update_1tensor_func_TYPE_##S(tensor_TYPE_##S *out, elem_func1_TYPE_##S f, uint64_t t) {     \
    update1<arg_update1_thread_TYPE_##S>(out, f, t, run1UpdatCalcfunc_thread_TYPE_##S);            \
  }                                                                                                \
  void update_2tensor_func_TYPE_##S(tensor_TYPE_##S *out, const tensor_TYPE_##S *a,                \
                                    elem_func1_TYPE_##S f, uint64_t t) {                           \
    update2<arg_update2_thread_TYPE_##S>(out, a, f, t, run2UpdatCalcfunc_thread_TYPE_##S);         \
  }                                                                                                \
  void update_3tensor_func_TYPE_##S(tensor_TYPE_##S *out, const tensor_TYPE_##S *a,                \
                                    const tensor_TYPE_##S *b, elem_func2_TYPE_##S f, uint64_t t) { \
    update3<arg_update3_thread_TYPE_##S>(out, a, b, f, t, run3UpdatCalcfunc_thread_TYPE_##S);      \
  }                                                                                                \
  void update_4tensor_func_TYPE_##S(tensor_TYPE_##S *out, const tensor_TYPE_##S *a,                \
                                    const tensor_TYPE_##S *b, elem_func4_TYPE_##S f,               \
                                    elem_func1_TYPE_##S g, uint64_t t) {                           \
    update4<arg_update4_thread_TYPE_##S>(out, a, b, f, g, t, run4UpdatCalcfunc_thread_TYPE_##S);   \
  }                                                                                                \
  void update_5tensor_func_TYPE_##S(tensor_TYPE_##S *out, const tensor_TYPE_##S *a,                \
                                    const tensor_TYPE_##S *b, const tensor_TYPE_##S *c,            \
                                    elem_func5_TYPE_##S f, elem_func1_TYPE_##S g,                  \
                                    elem_func2_TYPE_##S h, uint64_t t) {                           \
    update5<arg_update5_thread_TYPE_##S>(out, a, b, c, f, g, h, t,                                 \
                                         run5UpdatCalcfunc_thread_TYPE_##S);                       \
  }                                                                                                \
  void update_6tensor_func_TYPE_##S(tensor_TYPE_##S *out, const tensor_TYPE_##S *a,                \
                                    elem_func3_TYPE_##S f, C v, uint64_t t) {                      \
    update6<arg_update6_thread_TYPE_##S>(out, a, f, v, t, run6UpdatCalcfunc_thread_TYPE_##S);      \
  }
// Expands the whole set once for each type pair in the list, so a type added there must also have
// its records, function types and step function declared.
NEURONS_TENSOR_TYPES(DEFINE_UPDATES)
#undef DEFINE_UPDATES
}
