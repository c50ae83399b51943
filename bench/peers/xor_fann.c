/* The exclusive-or example of examples/xor_c written for FANN, the peer library, to compare the
 * length of the two programs: cc -std=c11 xor_fann.c -lfann -lm -o xor_fann */
#include <fann.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static fann_type in[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, out[4] = {0, 1, 1, 0};

int main(void) {
  struct fann *net = fann_create_standard(3, 2, 4, 1), *loaded;
  fann_type answer[4];
  int wrong = 0;
  srand(1); /* random starting weights, the same on every run */
  fann_randomize_weights(net, -1.0f, 1.0f);
  fann_set_activation_function_hidden(net, FANN_SIGMOID);
  fann_set_activation_function_output(net, FANN_SIGMOID);
  fann_set_learning_rate(net, 1.0f);
  for (int epoch = 0; epoch < 2000; ++epoch)
    for (int k = 0; k < 4; ++k) fann_train(net, in[k], &out[k]); /* online */
  for (int k = 0; k < 4; ++k) {
    printf("%g xor %g -> %f\n", in[k][0], in[k][1], answer[k] = *fann_run(net, in[k]));
    wrong += (answer[k] > 0.5f) != (out[k] > 0.5f);
  }
  if (fann_save(net, "xor_fann.net") != 0 ||
      (loaded = fann_create_from_file("xor_fann.net")) == NULL) {
    fprintf(stderr, "cannot save or load xor_fann.net\n");
    return 1;
  }
  for (int k = 0; k < 4; ++k)
    wrong += memcmp(fann_run(loaded, in[k]), &answer[k], sizeof answer[k]) != 0;
  fann_destroy(net);
  fann_destroy(loaded);
  printf("%s\n", wrong == 0 ? "learnt, and the reloaded network answers the same" : "FAILED");
  return wrong != 0;
}
