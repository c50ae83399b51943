// Batch learning over a clone set on POSIX worker threads, one per clone.
#include "neuron/detail/clone_batch.h"
#include "neurons/neuron/clones.h"

extern "C" {
// S is pasted into the names, and the adjacent literals join, so the name passed on carries the
// type suffix. The worker has the void *(void *) form of a POSIX start routine, which hides the
// argument's type: args must point to the clone_thread_args record of the same S.
#define DEFINE_CLONE_LEARNING(S, C)                                                                \
  size_t learning_cloneuronset_TYPE_##S(cloneuronset_TYPE_##S *set, const data_set_TYPE_##S *data, \
                                        stop_func_TYPE_##S stop) {                                 \
    return neurons::detail::learn_in_batches<clone_thread_args_TYPE_##S>(                          \
        set, data, stop, neurons::detail::start_posix_thread, "learning_cloneuronset_TYPE_" #S);   \
  }                                                                                                \
  void *run_learnCloneuronset_thread_TYPE_##S(void *args) {                                        \
    return neurons::detail::clone_worker<clone_thread_args_TYPE_##S>(args);                        \
  }
NEURONS_TENSOR_TYPES(DEFINE_CLONE_LEARNING)
#undef DEFINE_CLONE_LEARNING
}
