/* Compiled as C11: every public header must be valid C, and the library must link from C. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "neurons/neurons.h"
/* Headers that moved into their area's folder still build from their first paths. */
#include "neurons/batch_step.h"
#include "neurons/errors.h"
#include "neurons/functions.h"
#include "neurons/network_file.h"
#include "neurons/one_sample.h"
#include "neurons/scheduling.h"
#include "neurons/seed.h"
#include "neurons/verbose.h"

int main(void) {
  size_t extents[] = {2, 3, 4};
  dimension *d = init_copy_dim(extents, 3);
  tensor_TYPE_FLOAT *t = CREATE_TENSOR_TYPE_FLOAT(d);
  int ok = t != NULL && t->dim->rank == 24 && endian;
  /* The headers' version, the library's and the project's agree. */
  char parts[32];
  snprintf(parts, sizeof parts, "%d.%d.%d", NEURONS_VERSION_MAJOR, NEURONS_VERSION_MINOR,
           NEURONS_VERSION_PATCH);
  ok = ok && strcmp(neurons_version(), NEURONS_VERSION_STRING) == 0 &&
       strcmp(parts, NEURONS_VERSION_STRING) == 0 && strcmp(parts, PROJECT_VERSION) == 0;
  free_tensor_TYPE_FLOAT(t);
  if (!ok) {
    fprintf(stderr, "C caller got unexpected results\n");
    return 1;
  }
  return 0;
}
