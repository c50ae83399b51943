/* The whole C interface of the neurons library. */
#ifndef NEURONS_NEURONS_H
#define NEURONS_NEURONS_H

#include "neurons/tools_t.h"
#include "neurons/list_t.h"
#include "neurons/dimension_t.h"
#include "neurons/permutation_t.h"
#include "neurons/tensor_t.h"
#include "neurons/neuron_t.h"
#include "neurons/errors.h"
#include "neurons/seed.h"
#include "neurons/version.h"
#include "neurons/functions.h"
#include "neurons/verbose.h"
#include "neurons/network_file.h"
#include "neurons/scheduling.h"
#include "neurons/one_sample.h"
#include "neurons/batch_step.h"

#endif /* NEURONS_NEURONS_H */
