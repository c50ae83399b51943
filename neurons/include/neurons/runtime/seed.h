/* Seeding the library's random numbers, so that a run can be repeated.
 *
 * neurons_seed: seeds the generator behind xrand and frand with the given value. Once it has been
 *   called, the first xrand no longer seeds from the clock; calling it again restarts the sequence.
 *   A process that never calls it keeps the clock seed of the first xrand.
 *
 * Errors: none; nothing here allocates. */
#ifndef NEURONS_SEED_H
#define NEURONS_SEED_H

#include "neurons/tools_t.h"

NEURONS_BEGIN_C

NEURONS_API void neurons_seed(unsigned seed);

NEURONS_END_C

#endif /* NEURONS_SEED_H */
