// The version the library was built with, for callers that check it at run time.
#include "neurons/version.h"

extern "C" const char *neurons_version(void) { return NEURONS_VERSION_STRING; }
