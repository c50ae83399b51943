/* Quiet learning, for callers that keep standard output for themselves.
 *
 * neurons_set_verbose(on): with 0, the learning loops print nothing on standard output (the line
 *   each online, sample-wise and batch learning run prints when it ends); any other value prints
 *   them as by default. The setting is process-wide and read atomically, so it may change while
 *   other threads learn. Dumps and printouts the caller asks for (networks, tensors, predictions,
 *   data sets) and the one-line reasons on standard error are not affected.
 * neurons_verbose(): the current setting: 1 (the default) or 0.
 *
 * Errors: none; nothing here allocates. */
#ifndef NEURONS_VERBOSE_H
#define NEURONS_VERBOSE_H

#include "neurons/tools_t.h"

NEURONS_BEGIN_C

NEURONS_API void neurons_set_verbose(int on);
NEURONS_API int neurons_verbose(void);

NEURONS_END_C

#endif /* NEURONS_VERBOSE_H */
