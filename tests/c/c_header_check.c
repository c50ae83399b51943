/* Compiled as C11: every public header must be valid C, and the library must link from C. */
#include <stdio.h>
#include <stdlib.h>

#include "neurons/neurons.h"

int main(void) {
  size_t extents[] = {2, 3, 4};
  dimension *d = init_copy_dim(extents, 3);
  tensor_TYPE_FLOAT *t = CREATE_TENSOR_TYPE_FLOAT(d);
  int ok = t != NULL && t->dim->rank == 24 && endian;
  free_tensor_TYPE_FLOAT(t);
  if (!ok) {
    fprintf(stderr, "C caller got unexpected results\n");
    return 1;
  }
  return 0;
}
