/* The header moved to neurons/neuron/one_sample.h with the rest of its area; this path keeps working for
 * callers that include it by its first name. */
#include "neurons/neuron/one_sample.h"
