// Batch learning over a clone set: the worker that runs one sample per batch on its clone, and the
// coordinator that paces the workers, makes the averaged step and decides when to stop.
//
// Pacing: every worker has a start semaphore of its own, so no worker can take the start meant for
// another; all post one shared done semaphore. The coordinator writes the sample indexes and the
// shared weights only after it has collected one done per running worker, i.e. while every worker
// waits for its next start. The semaphores order those writes before the workers' reads.
//
// The thread starter is a parameter so that a worker that cannot be started can be exercised; the
// coordinator then runs that worker's sample itself in every batch and never joins it.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/detail/alloc.h"
#include "neuron/detail/clone_network_walk.h"
#include "runtime/detail/semaphore_wait.h"
#include "neurons/neuron/clones.h"
#include "neurons/runtime/verbose.h"

namespace neurons::detail {

#define NEURONS_DEFINE_CLONE_SET_STEPS(S, C)                \
  inline void average_into_base(cloneuronset_TYPE_##S *s) { \
    update_cloneuronesets_weight_in_base_TYPE_##S(s);       \
  }                                                         \
  inline C batch_error_of(const cloneuronset_TYPE_##S *s) { return clon_error_batch_TYPE_##S(s); }
NEURONS_TENSOR_TYPES(NEURONS_DEFINE_CLONE_SET_STEPS)
#undef NEURONS_DEFINE_CLONE_SET_STEPS

using thread_starter = int (*)(pthread_t *thread, void *(*body)(void *), void *arg);

inline int start_posix_thread(pthread_t *thread, void *(*body)(void *), void *arg) {
  return pthread_create(thread, nullptr, body, arg);
}

// One clone's error terms from the last layer down, each layer's gradient left in its own
// `weight_out`; the shared weights are read, never written.
template <typename Layer>
void clone_backward(Layer *clone) {
  for (auto *l = last_layer(clone); l != clone; l = l->previous) {
    calc_delta(l);
    if (l->func_prod != nullptr)
      l->func_prod(&l->weight_out, l->input, l->delta_out, l->nb_prod_thread);
  }
}

// One sample forward and backward on a clone.
template <typename Layer, typename Tensor>
void clone_gradient(Layer *clone, const Tensor *input, const Tensor *target) {
  load_sample(clone, input, target);
  forward_pass(clone);
  clone_backward(clone);
}

template <typename Args>
void run_clone_sample(Args *a) {
  const size_t k = a->index_data[a->id];
  clone_gradient(a->clone, a->data->input[k], a->data->target[k]);
}

template <typename Args>
void *clone_worker(void *record) {
  auto *a = static_cast<Args *>(record);
  while (!a->stop->load()) {
    semaphore_wait(a->sem_start);
    // the start that ends learning finds the flag set: its sample would only be discarded
    if (a->stop->load()) break;
    run_clone_sample(a);
    sem_post(a->sem_done);
  }
  sem_post(a->sem_done);
  return nullptr;
}

// Everything the coordinator shares with its workers, made before the first start and released
// after the last join.
template <typename Args>
struct clone_crew {
  size_t n = 0;
  sem_t done;
  sem_t *start = nullptr;   // one per worker
  size_t *index = nullptr;  // index[i]: the sample of worker i in the current batch
  neurons_atomic_flag stop{false};
  pthread_t *threads = nullptr;
  bool *running = nullptr;  // false: the thread was not created and is never joined
  Args **args = nullptr;
  size_t nb_running = 0;
};

template <typename Args, typename Set, typename Data>
void start_crew(clone_crew<Args> &crew, Set *set, const Data *data, thread_starter start_thread,
                const char *operation) {
  const size_t n = set->nb_clones;
  crew.n = n;
  sem_init(&crew.done, 0, 0);
  crew.start = alloc_array<sem_t>(n);
  crew.index = alloc_zeroed<size_t>(n);
  crew.threads = alloc_array<pthread_t>(n);
  crew.running = alloc_zeroed<bool>(n);
  crew.args = alloc_array<Args *>(n);
  for (size_t i = 0; i < n; ++i) sem_init(&crew.start[i], 0, 0);
  for (size_t i = 0; i < n; ++i) {
    Args *a = alloc_record<Args>();
    a->id = i;
    a->sem_start = &crew.start[i];
    a->sem_done = &crew.done;
    a->index_data = crew.index;
    a->stop = &crew.stop;
    a->clone = set->clones[i];
    a->data = data;
    crew.args[i] = a;
    const int rc = start_thread(&crew.threads[i], clone_worker<Args>, a);
    crew.running[i] = rc == 0;
    if (rc == 0) {
      ++crew.nb_running;
    } else {
      std::fprintf(stderr,
                   "%s: worker %zu not started (%s); its samples run on the calling thread\n",
                   operation, i, std::strerror(rc));
    }
  }
}

// One batch: the samples cursor, cursor + 1, ... (wrapping around the data set) on the clones in
// parallel; returns the cursor of the next batch.
template <typename Args>
size_t run_batch(clone_crew<Args> &crew, size_t cursor, size_t nb_data) {
  for (size_t i = 0; i < crew.n; ++i) {
    crew.index[i] = cursor;
    cursor = (cursor + 1) % nb_data;
  }
  for (size_t i = 0; i < crew.n; ++i)
    if (crew.running[i]) sem_post(&crew.start[i]);
  for (size_t i = 0; i < crew.n; ++i)
    if (!crew.running[i]) run_clone_sample(crew.args[i]);
  for (size_t k = 0; k < crew.nb_running; ++k) semaphore_wait(&crew.done);
  return cursor;
}

// The flag is already set: one more start wakes every worker still waiting, then each is joined.
template <typename Args>
void stop_crew(clone_crew<Args> &crew) {
  for (size_t i = 0; i < crew.n; ++i)
    if (crew.running[i]) sem_post(&crew.start[i]);
  for (size_t i = 0; i < crew.n; ++i) {
    if (crew.running[i]) pthread_join(crew.threads[i], nullptr);
    std::free(crew.args[i]);
  }
  for (size_t i = 0; i < crew.n; ++i) sem_destroy(&crew.start[i]);
  sem_destroy(&crew.done);
  std::free(crew.args);
  std::free(crew.running);
  std::free(crew.threads);
  std::free(crew.index);
  std::free(crew.start);
}

template <typename Args, typename Set, typename Data, typename Stop>
size_t learn_in_batches(Set *set, const Data *data, Stop stop, thread_starter start_thread,
                        const char *operation) {
  using T = decltype(set->base->learning_rate);
  size_t reps = 0;
  // With no sample or no clone a batch adds no repetition, and learning could never end.
  if (data == nullptr || data->nb_data == 0 || set->nb_clones == 0) {
    if (neurons_verbose()) std::printf("reps batch learning : %ld\n", static_cast<long>(reps));
    return reps;
  }
  clone_crew<Args> crew;
  start_crew(crew, set, data, start_thread, operation);
  size_t cursor = 0;
  T err = 0;
  while (!crew.stop.load()) {
    cursor = run_batch(crew, cursor, data->nb_data);
    average_into_base(set);
    err = running_error(err, batch_error_of(set));
    reps += crew.n;
    crew.stop.store(stop(err, reps));
  }
  if (neurons_verbose()) std::printf("reps batch learning : %ld\n", static_cast<long>(reps));
  stop_crew(crew);
  return reps;
}

}  // namespace neurons::detail
