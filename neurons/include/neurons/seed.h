/* The header moved to neurons/runtime/seed.h with the rest of its area; this path keeps working for
 * callers that include it by its first name. */
#include "neurons/runtime/seed.h"
