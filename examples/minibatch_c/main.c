/*
 * Trains a 2-16-2 network on 512 generated points, then saves it, loads it back and compares the
 * predictions of both networks byte for byte. The static arrays carry the data: x and y feed the
 * optimizer's steps, p takes the trained network's outputs and q the loaded one's. The exit status
 * reflects both the accuracy and the comparison.
 */
#include <math.h>
#include <neurons/neurons.h>
#include <stdio.h>
#include <string.h>
enum { N = 512, B = 32 }; /* two moons: which half circle a point is on, learnt in minibatches */
static float x[N][2], y[N][2], p[N][2], q[N][2]; /* inputs, targets, two predictions */
int main(void) {
  const size_t counts[] = {2, 16, 2};
  neurons_TYPE_FLOAT *net = NULL, *loaded;
  neurons_optimizer_settings adam = neurons_optimizer_defaults(NEURONS_OPTIMIZER_ADAM);
  int right = 0;
  for (int i = 0; i < N; ++i) { /* moon i % 2, at angle a, with a little noise */
    /* Integer division gives points 2k and 2k+1 the same angle, from 0 to just under pi; s flips
       the odd one's half circle. */
    float a = 3.14159265f * (i / 2) / (N / 2), s = i % 2 ? -1 : 1, e = .15f * sinf(i * 12.99f);
    x[i][0] = i % 2 + s * cosf(a) + e, x[i][1] = i % 2 * .5f + s * sinf(a) - e, y[i][i % 2] = 1;
  }
  neurons_seed(1); /* random starting weights in [-1, 1), the same on every run */
  setup_networks_OneD_TYPE_FLOAT(&net, counts, 3, true, -1.0f, 1.0f, 5000);
  setup_all_layers_functions_TYPE_FLOAT(net, tensorContractnProdThread_TYPE_FLOAT,
      tensorProdThread_TYPE_FLOAT, neurons_dsquared_loss_TYPE_FLOAT,
      neurons_squared_loss_TYPE_FLOAT, neurons_tanh_TYPE_FLOAT, neurons_dtanh_TYPE_FLOAT);
  neurons_optimizer_TYPE_FLOAT *opt = neurons_optimizer_create_TYPE_FLOAT(net, &adam);
  neurons_block_TYPE_FLOAT *block = neurons_block_create_TYPE_FLOAT(net, B);
  neurons_block_set_loss_TYPE_FLOAT(block, NEURONS_LOSS_SOFTMAX_CROSS_ENTROPY);
  /* N is a multiple of B, so the last batch starts at 480 and ends exactly at the arrays' end; the
     loop makes 16000 steps. */
  for (int i = 0; i < 1000 * N; i += B) /* 1000 rounds of the data, B samples a step */
    neurons_optimizer_step_block_TYPE_FLOAT(opt, block, B, x[i % N], 0, y[i % N], 0);
  neurons_block_predict_TYPE_FLOAT(block, N, x[0], 0, p[0], 0); /* softmax probabilities */
  for (int i = 0; i < N; ++i) right += (p[i][1] > p[i][0]) == i % 2;
  printf("accuracy %.1f %%, loss %f\n", 100.0 * right / N, neurons_block_error_TYPE_FLOAT(block));
  neurons_block_free_TYPE_FLOAT(block), neurons_optimizer_free_TYPE_FLOAT(opt);
  if (save_network_neurons_TYPE_FLOAT(net, "moons.net") != 0 ||
      (loaded = load_network_neurons_TYPE_FLOAT("moons.net")) == NULL)
    return fprintf(stderr, "%s\n", neurons_last_error()), 1;
  block = neurons_block_create_TYPE_FLOAT(loaded, B);
  neurons_block_set_loss_TYPE_FLOAT(block, NEURONS_LOSS_SOFTMAX_CROSS_ENTROPY);
  neurons_block_predict_TYPE_FLOAT(block, N, x[0], 0, q[0], 0);
  printf("the loaded network predicts %s\n", memcmp(p, q, sizeof p) ? "otherwise" : "the same");
  neurons_block_free_TYPE_FLOAT(block), free_neurons_TYPE_FLOAT(loaded);
  free_neurons_TYPE_FLOAT(net);
  /* The bound is 51200 * 95 / 100 / 100 in effect, cut to 486 whole points, so 486 right answers
     pass and 485 fail. */
  return right < N * 95 / 100 || memcmp(p, q, sizeof p) != 0;
}
