/* Networks: layers and layouts, forward and backward passes with learning-rate schedules,
 * construction, data sets, online learning and prediction, clone sets and batch learning.
 * One header per area under neuron/. */
#ifndef NEURONS_NEURON_T_H
#define NEURONS_NEURON_T_H

#include "neurons/neuron/layers.h"
#include "neurons/neuron/propagation.h"
#include "neurons/neuron/build.h"
#include "neurons/neuron/dataset.h"
#include "neurons/neuron/online.h"
#include "neurons/neuron/clones.h"

#endif /* NEURONS_NEURON_T_H */
