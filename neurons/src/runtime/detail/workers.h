// The one place that starts worker threads. An operation split over t workers hands this helper the
// number of work units W, the worker routine and a function that fills one worker's record from
// its range; the helper gives worker k the range [k * W / t, (k + 1) * W / t) (the last one ends at
// W), creates the workers in order, joins them in order and frees each record after its join. A
// worker that cannot be created has its range computed by the calling thread once every creation
// has been tried, so the result is complete whatever the system allows. With t = 0 nothing runs.
// A worker whose range is empty has nothing to compute: it runs on the calling thread instead of
// paying for a thread (small layers split over many workers leave most ranges empty).
//
// Work below the inline limit (see neurons/runtime/scheduling.h), and any work for a single worker,
// starts no thread at all (one worker on a thread of its own only adds the start to the same
// sequential work): the calling thread fills one record with the whole range [0, W) and runs the
// routine on it once. Every routine computes each position of its range independently and in
// increasing order, so this is the workers' ranges one after another, as one piece: the same
// bits, without cutting the work (a product cut into pieces reads its operands piece by piece,
// which streams from memory less well than one pass).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/detail/alloc.h"
#include "runtime/detail/last_error.h"

namespace neurons::detail {

using worker_routine = void *(*)(void *);

struct work_range {
  uint64_t begin;
  uint64_t end;
};

// Range of worker k of t over w units, multiplication before division; the last worker ends at w.
inline work_range split_range(uint64_t k, uint64_t w, uint64_t t) {
  const uint64_t end = (k + 1 == t) ? w : (k + 1) * w / t;
  return {k * w / t, end};
}

// Work units: one multiply-add of a contraction, one product of an outer product, or one element
// of an element-wise update (a call through the caller's function, or the inline form of a
// standard one) is one unit. The default limit is where a thread per worker began to pay in the
// measurements of bench_products' crossover table, on 2 cores and on 15 (vectors times matrices
// between 1M and 4M multiply-adds, square products past 4M or 7M). Updates once counted 16 units
// an element, which started threads for the weight step of a 512-wide layer; in training
// (bench_learning's step rows, online steps of widths 16 to 1024) every such step was 1.3 to 30
// times slower with those threads than on the calling thread, so an update now weighs as much
// as a multiply-add and every step of a layer up to 1024 wide runs on the calling thread.
inline constexpr uint64_t element_visit_work = 1;
inline constexpr size_t default_inline_limit = size_t{1} << 22;

// The limit in force (neurons_inline_limit).
size_t inline_limit();

// a * b, or UINT64_MAX when the product does not fit: work counts only compare with the limit.
inline uint64_t work_product(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

// Runs routine on records[0 .. t-1] as described above, each on a thread of its own when busy[k],
// else on the calling thread; then frees every record and the two arrays. The threads start with
// the default attributes, or with stacks of stack_bytes when that is not 0 (see run_workers).
void run_worker_records(worker_routine routine, void **records, bool *busy, uint64_t t,
                        size_t stack_bytes = 0);

// Splits w units over t workers; fill(record, range) sets a worker's record from its range. Below
// the inline limit `work` runs one record over all of w on the calling thread; otherwise one
// zeroed Record is allocated per worker and the workers run as described above. A routine known
// to need little stack may ask for stacks of stack_bytes (the contractions cut into a grid do, see
// kernel_stack_bytes in tensor/threaded.cpp).
template <typename Record, typename Fill>
void run_workers(uint64_t t, uint64_t w, uint64_t work, worker_routine routine, Fill fill,
                 size_t stack_bytes = 0) {
  if (t == 0) {
    // defined as computing nothing; the caller learns why from the last error
    set_last_error("a thread count of 0: nothing computed");
    return;
  }
  if (t == 1 || work < inline_limit()) {
    if (w == 0) return;  // an empty range computes nothing
    Record record{};
    fill(record, work_range{0, w});
    routine(&record);
    return;
  }
  void **records = alloc_array<void *>(t);
  bool *busy = alloc_array<bool>(t);
  for (uint64_t k = 0; k < t; ++k) {
    auto *record = alloc_record<Record>();
    const work_range range = split_range(k, w, t);
    fill(*record, range);
    records[k] = record;
    busy[k] = range.begin < range.end;
  }
  run_worker_records(routine, records, busy, t, stack_bytes);
}

}  // namespace neurons::detail
