/* The header moved to neurons/neuron/batch_step.h with the rest of its area; this path keeps working for
 * callers that include it by its first name. */
#include "neurons/neuron/batch_step.h"
