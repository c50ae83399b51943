/* Where threaded products, contractions and element-wise updates run.
 *
 * Every threaded operation measures its work in units: one per multiply-add of a contraction,
 * product of an outer product or element of an element-wise update. Work below the inline limit is
 * computed on the calling thread in one pass, in the order the workers' ranges follow one another,
 * instead of starting a thread for each worker; the results are the same bit for bit. Work at or above
 * the limit starts one thread per worker, except for a single worker, which always runs on the
 * calling thread.
 *
 * neurons_set_inline_limit: sets the limit for the whole process. 0 starts per-call threads for
 *   every operation; SIZE_MAX runs every operation on the calling thread.
 * neurons_inline_limit: the limit in force. Before any call of the setter it is the value of the
 *   environment variable NEURONS_INLINE_LIMIT (a decimal count, read once), or the built-in
 *   default of 4194304 units when the variable is unset; a value that is not a decimal count is reported on
 *   standard error in one line and the default is used.
 *
 * Errors: none returned; the environment variable's refusal is its line on standard error.
 * Nothing here allocates. */
#ifndef NEURONS_SCHEDULING_H
#define NEURONS_SCHEDULING_H

#include "neurons/tools_t.h"

NEURONS_BEGIN_C

NEURONS_API void neurons_set_inline_limit(size_t limit);
NEURONS_API size_t neurons_inline_limit(void);

NEURONS_END_C

#endif /* NEURONS_SCHEDULING_H */
