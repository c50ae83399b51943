/* The reason of the last failure, for callers that handle errors themselves.
 *
 * neurons_last_error: the reason the most recent failing operation of the calling thread gave, as one
 *   short line naming the operation and, where there is one, the file and the system's cause; an
 *   empty text when nothing has failed on this thread yet. The text belongs to the library and stays
 *   valid until the next failing call on the same thread. Operations that succeed leave it as it is. */
#ifndef NEURONS_ERRORS_H
#define NEURONS_ERRORS_H

#include "neurons/tools_t.h"

NEURONS_BEGIN_C

NEURONS_API const char *neurons_last_error(void);

NEURONS_END_C

#endif /* NEURONS_ERRORS_H */
