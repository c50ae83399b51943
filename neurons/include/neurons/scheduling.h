/* The header moved to neurons/runtime/scheduling.h with the rest of its area; this path keeps working for
 * callers that include it by its first name. */
#include "neurons/runtime/scheduling.h"
