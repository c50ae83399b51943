/* Learns exclusive-or with a 2-4-1 network, prints its four answers, saves the network, loads it
 * back and checks that the loaded one answers bit for bit the same. Exit status 0 when it does. */
#include <neurons/neurons.h>
#include <stdio.h>
#include <string.h>

static float in[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, out[4] = {0, 1, 1, 0};

int main(void) {
  const size_t counts[] = {2, 4, 1};
  neurons_TYPE_FLOAT *net = NULL, *loaded;
  float answer[4];
  int wrong = 0;
  neurons_seed(1); /* random starting weights in [-1, 1), the same on every run */
  setup_networks_OneD_TYPE_FLOAT(&net, counts, 3, true, -1.0f, 1.0f, 5000);
  setup_all_layers_functions_TYPE_FLOAT(
      net, tensorContractnProdThread_TYPE_FLOAT, tensorProdThread_TYPE_FLOAT,
      neurons_dsquared_loss_TYPE_FLOAT, neurons_squared_loss_TYPE_FLOAT, neurons_sigmoid_TYPE_FLOAT,
      neurons_dsigmoid_TYPE_FLOAT);
  setup_all_layers_params_TYPE_FLOAT(net, 1, 1, 1.0f);
  for (int epoch = 0; epoch < 2000; ++epoch)
    for (int k = 0; k < 4; ++k) neurons_train_TYPE_FLOAT(net, in[k], &out[k]); /* online */
  for (int k = 0; k < 4; ++k) {
    printf("%g xor %g -> %f\n", in[k][0], in[k][1],
           answer[k] = *neurons_run_TYPE_FLOAT(net, in[k]));
    wrong += (answer[k] > 0.5f) != (out[k] > 0.5f);
  }
  if (save_network_neurons_TYPE_FLOAT(net, "xor_c.net") != 0 ||
      (loaded = load_network_neurons_TYPE_FLOAT("xor_c.net")) == NULL) {
    fprintf(stderr, "%s\n", neurons_last_error());
    return 1;
  }
  for (int k = 0; k < 4; ++k)
    wrong += memcmp(neurons_run_TYPE_FLOAT(loaded, in[k]), &answer[k], sizeof answer[k]) != 0;
  free_neurons_TYPE_FLOAT(net);
  free_neurons_TYPE_FLOAT(loaded);
  printf("%s\n", wrong == 0 ? "learnt, and the reloaded network answers the same" : "FAILED");
  return wrong != 0;
}
