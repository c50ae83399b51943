#ifndef NEURONS_NEURON_BUILD_H
#define NEURONS_NEURON_BUILD_H

#include "neurons/tensor_t.h"

NEURONS_BEGIN_C

NEURONS_END_C

#endif /* NEURONS_NEURON_BUILD_H */
