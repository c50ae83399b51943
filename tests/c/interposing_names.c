/* A program that defines its own xrand and sign, names the library also exports. The library's
 * internal calls must still reach its own functions: the seeded starting weights, the training
 * that follows and a permutation's signature come out as in a program without these definitions.
 * Built twice, with and without OWN_NAMES; both print the weights' bits after training, and the
 * test compares the two texts. */
#include <neurons/neurons.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef OWN_NAMES
static int own_calls = 0;
/* A generator that gives every weight the same value, were the library to call it. */
int xrand(void) {
  ++own_calls;
  return 0;
}
/* A sign that makes every permutation even, were the library to call it. */
int sign(int64_t a) {
  (void)a;
  ++own_calls;
  return 1;
}
#endif

static const float in[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, out[4] = {0, 1, 1, 0};

int main(void) {
  const size_t counts[] = {2, 4, 1};
  neurons_TYPE_FLOAT *net = NULL;
  int failed = 0;
  neurons_seed(5);
  setup_networks_OneD_TYPE_FLOAT(&net, counts, 3, true, -1.0f, 1.0f, 5000);
  setup_all_layers_functions_TYPE_FLOAT(
      net, tensorContractnProdThread_TYPE_FLOAT, tensorProdThread_TYPE_FLOAT,
      neurons_dsquared_loss_TYPE_FLOAT, neurons_squared_loss_TYPE_FLOAT, neurons_sigmoid_TYPE_FLOAT,
      neurons_dsigmoid_TYPE_FLOAT);
  setup_all_layers_params_TYPE_FLOAT(net, 1, 1, 1.0f);
  for (int epoch = 0; epoch < 200; ++epoch)
    for (int k = 0; k < 4; ++k) failed |= neurons_train_TYPE_FLOAT(net, in[k], &out[k]) != 0;
  /* every weight of every layer, as bits */
  for (neurons_TYPE_FLOAT *l = net->next; l != NULL; l = l->next) {
    const tensor_TYPE_FLOAT *w = l->weight_in;
    for (size_t i = 0; i < w->dim->rank; ++i) {
      uint32_t bits;
      memcpy(&bits, &w->x[i], sizeof bits);
      printf("%08x%c", (unsigned)bits, i + 1 == w->dim->rank ? '\n' : ' ');
    }
  }
  /* one transposition: an odd permutation */
  size_t values[] = {1, 0, 2};
  permutation_TYPE_SIZE_T *p = INIT_COPY_PERMUTATION_TYPE_SIZE_T(values, 3);
  printf("signature %d\n", signature_TYPE_SIZE_T(p));
  free_permut_TYPE_SIZE_T(p);
  free_neurons_TYPE_FLOAT(net);
#ifdef OWN_NAMES
  if (own_calls != 0) {
    fprintf(stderr, "the library called the program's own xrand or sign %d times\n", own_calls);
    failed = 1;
  }
#endif
  return failed;
}
