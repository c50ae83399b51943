/* Clone sets and batch learning: one base network trained on several samples at a time, each
 * sample run on a clone of the base by a worker thread of its own.
 *
 * cloneuronset_TYPE_<T>: `nb_clones` clones of `base`, built from `config`. A clone owns its
 * inputs, activations, error terms and weight gradients but uses the base's `weight_in` tensors
 * themselves. The set owns `config` (taken over at creation), the `clones` array and every clone
 * chain; the base stays with its owner and must outlive the set.
 *
 * clone_thread_args_TYPE_<T>: the record of one worker, made and released by the coordinator.
 * `sem_start` points to this worker's own start semaphore, `sem_done` to the done semaphore all
 * workers share, `index_data` to the shared array whose entry `id` names this worker's sample,
 * and `stop` to the shared stop flag. The record holds pointers because a copied semaphore or
 * atomic is not the same object.
 *
 * create_cloneuronset_from_base_conf_TYPE_<T>(base, config, n): builds n clones from config (the
 *   layout the base was built from; the set takes it over) and links them to the base. The base
 *   must be complete first: the clones copy its functions, thread counts and rates once, here.
 * link_cloneuronset_weight_in_funcs_params_from_base_TYPE_<T>(set): on every clone layer, the base
 *   layer's `weight_in`, function fields, rates, schedule, thread counts and index.
 * learning_cloneuronset_TYPE_<T>(set, data, stop): batch learning. Each batch takes the next
 *   nb_clones samples in order (wrapping around the data set), runs one on each clone in
 *   parallel, averages the clones' gradients into one step on the shared weights, and asks
 *   stop(running error, reps) with the running rule of the sample-wise online loop applied to the
 *   batch error. Prints "reps batch learning : <reps>" and returns reps. Every worker is started
 *   and joined within the call; a worker that cannot be started has its samples done on the
 *   calling thread (one line on standard error). An empty data set or a set of no clones trains
 *   nothing: the closing line is printed with 0 and 0 is returned.
 * run_learnCloneuronset_thread_TYPE_<T>(args): a worker's body (args is its record): until the
 *   stop flag is set, wait for its start, run its sample forward and backward on its clone
 *   leaving the gradient in the clone's `weight_out`, and post done. Returns null.
 * update_cloneuronesets_weight_in_base_TYPE_<T>(set): on every weighted base layer,
 *   weight_in[p] -= learning_rate x (sum over clones of weight_out[p]) / nb_clones, clones summed
 *   in order.
 * clon_error_batch_TYPE_<T>(set): mean of func_loss over every output of every clone's last layer.
 * free_cloneuronset_TYPE_<T>(set): unlinks and releases every clone, then the array, the layout and
 *   the record; the base and its weights are left intact. Accepts null.
 * copy_weight_in_neurons_TYPE_<T>(dst, src): copies every `weight_in` of src into dst's layer of
 *   the same index while both chains have layers; a layer pair whose weights are missing or of
 *   different element counts is skipped.
 *
 * Errors: a layer without a gradient in the averaging prints its line and sets
 * neurons_last_error(); a worker thread that cannot be created runs on the calling thread;
 * nothing returns an error. Clone sets allocate: the process ends when memory runs out (see
 * runtime/errors.h). The batch step of neuron/batch_step.h checks the set first and returns -1
 * instead. */
#ifndef NEURONS_NEURON_CLONES_H
#define NEURONS_NEURON_CLONES_H

#include <semaphore.h>

#ifdef __cplusplus
#include <atomic>
/* The stop flag of the workers; the C and C++ atomic booleans share one representation. */
typedef std::atomic<bool> neurons_atomic_flag;
#else
#include <stdatomic.h>
typedef atomic_bool neurons_atomic_flag;
#endif

#include "neurons/neuron/online.h"

NEURONS_BEGIN_C

#define NEURONS_DECLARE_CLONE_RECORDS(S, C)   \
  typedef struct cloneuronset_TYPE_##S {      \
    size_t nb_clones;                         \
    config_layers *config;                    \
    neurons_TYPE_##S *base;                   \
    neurons_TYPE_##S **clones;                \
  } cloneuronset_TYPE_##S;                    \
  typedef struct clone_thread_args_TYPE_##S { \
    size_t id;                                \
    sem_t *sem_start;                         \
    sem_t *sem_done;                          \
    size_t *index_data;                       \
    neurons_atomic_flag *stop;                \
    neurons_TYPE_##S *clone;                  \
    const data_set_TYPE_##S *data;            \
  } clone_thread_args_TYPE_##S;
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_CLONE_RECORDS)
#undef NEURONS_DECLARE_CLONE_RECORDS

#define NEURONS_DECLARE_CLONES(S, C)                                                          \
  NEURONS_API cloneuronset_TYPE_##S *create_cloneuronset_from_base_conf_TYPE_##S(             \
      neurons_TYPE_##S *base, config_layers *config, size_t nb_clones);                       \
  NEURONS_API void link_cloneuronset_weight_in_funcs_params_from_base_TYPE_##S(               \
      cloneuronset_TYPE_##S *set);                                                            \
  NEURONS_API size_t learning_cloneuronset_TYPE_##S(                                          \
      cloneuronset_TYPE_##S *set, const data_set_TYPE_##S *data, stop_func_TYPE_##S stop);    \
  NEURONS_API void *run_learnCloneuronset_thread_TYPE_##S(void *args);                        \
  NEURONS_API void update_cloneuronesets_weight_in_base_TYPE_##S(cloneuronset_TYPE_##S *set); \
  NEURONS_API C clon_error_batch_TYPE_##S(const cloneuronset_TYPE_##S *set);                  \
  NEURONS_API void free_cloneuronset_TYPE_##S(cloneuronset_TYPE_##S *set);                    \
  NEURONS_API void copy_weight_in_neurons_TYPE_##S(neurons_TYPE_##S *dst,                     \
                                                   const neurons_TYPE_##S *src);
NEURONS_TENSOR_TYPES(NEURONS_DECLARE_CLONES)
#undef NEURONS_DECLARE_CLONES

NEURONS_END_C

#endif /* NEURONS_NEURON_CLONES_H */
