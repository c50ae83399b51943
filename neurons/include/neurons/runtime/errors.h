/* The reason of the last failure, for callers that handle errors themselves, and the library's
 * contract on errors.
 *
 * neurons_last_error: the reason the most recent failing operation of the calling thread gave, as
 *   one short line naming the operation and, where there is one, the file and the system's cause;
 *   an empty text when nothing has failed on this thread yet. The text belongs to the library and
 *   stays valid until the next failing call on the same thread. Operations that succeed leave it
 *   as it is, so read it right after the failure it explains.
 *
 * The contract, which each header states for its own functions:
 * - Every operation that refuses or skips work sets neurons_last_error(), while the result the
 *   operation defines stays as it is: the lines some print on standard error are also their last
 *   error; the ones defined as silent (views and splits out of range, element-wise updates of
 *   unequal shapes, contracted extents that differ, a thread count of 0) set it and print nothing.
 * - The library's own additions return their failure instead, with the reason here, and never end
 *   the process: load_network_neurons_TYPE_<T> (NULL), save_network_neurons_TYPE_<T> (-1),
 *   neurons_run_TYPE_<T> (NULL), neurons_train_TYPE_<T> (-1),
 *   neurons_batch_step_cloneuronset_TYPE_<T> (-1) and the _try forms of tensor/text_try.h (-1). A
 *   network or set that would refuse or skip work (a function field left null, a product thread
 *   count of 0) is refused before anything is touched; a failed allocation inside them gives
 *   "<operation>: out of memory".
 * - No C++ exception leaves any function of the library.
 * - The process ends in these places only: a failed allocation in any other operation (one line on standard
 *   error beginning "neurons: cannot allocate", status 1), and the fatal file
 *   errors of tensor/text.h and neuron/dataset.h (a tensor file that cannot be written: status 1;
 *   a data or tensor file that cannot be read: status -1). */
#ifndef NEURONS_ERRORS_H
#define NEURONS_ERRORS_H

#include "neurons/tools_t.h"

NEURONS_BEGIN_C

NEURONS_API const char *neurons_last_error(void);

NEURONS_END_C

#endif /* NEURONS_ERRORS_H */
