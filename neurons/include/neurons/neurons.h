/* The whole C interface of the neurons library. */
#ifndef NEURONS_NEURONS_H
#define NEURONS_NEURONS_H

#include "neurons/tools_t.h"
#include "neurons/list_t.h"
#include "neurons/dimension_t.h"
#include "neurons/permutation_t.h"
#include "neurons/tensor_t.h"
#include "neurons/neuron_t.h"
#include "neurons/runtime/errors.h"
#include "neurons/runtime/seed.h"
#include "neurons/version.h"
#include "neurons/neuron/functions.h"
#include "neurons/runtime/verbose.h"
#include "neurons/neuron/network_file.h"
#include "neurons/runtime/scheduling.h"
#include "neurons/runtime/pool.h"
#include "neurons/neuron/one_sample.h"
#include "neurons/neuron/batch_step.h"
#include "neurons/neuron/vector_forms.h"
#include "neurons/neuron/block_batch.h"
#include "neurons/neuron/optimizers.h"
#include "neurons/neuron/losses.h"

#endif /* NEURONS_NEURONS_H */
