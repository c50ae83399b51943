// The network-learning tests: one learning step by hand on a small network, then the
// exclusive-or function learnt from "xor.txt" online, sample-wise, from a layout, and in batches
// over three clones with and without a step schedule. Every network starts with all its weights
// at 0.5, so two runs print the same text.
#include <atomic>
#include <cmath>
#include <cstddef>

#include "neurons/neurons.h"
#include "veritron/report.h"
#include "veritron/veritron.h"

// Loss of one output: a = target, b = output.
float L(float a, float b) { return (b - a) * (b - a) / 2; }

// Derivative of the loss with respect to the output.
float DL(float a, float b) { return b - a; }

// The logistic sigmoid, evaluated in double from -x formed in float.
float f(float x) {
  const float minus_x = -x;
  return static_cast<float>(1.0 / (1.0 + std::exp(static_cast<double>(minus_x))));
}

// Derivative of the sigmoid, evaluated in double. Below about -709, exp(-x) overflows and the
// quotient would be inf / inf; the derivative there is 0 to well below float's smallest value.
float df(float x) {
  const float minus_x = -x;
  const double e = std::exp(static_cast<double>(minus_x));
  if (std::isinf(e)) return 0.0f;
  return static_cast<float>(e / ((e + 1) * (e + 1)));
}

// Learning ends after 20000 repetitions, or as soon as the error is within 0.0001 of zero.
bool cond(float error, size_t reps) {
  if (reps > 20000) return true;
  const double e = error;
  return e < 0.0001 && e > -0.0001;
}

namespace {

const size_t kXorLayers[] = {2, 4, 1};

void set_functions(neurons_TYPE_FLOAT *network) {
  setup_all_layers_functions_TYPE_FLOAT(network, tensorContractnProdThread_TYPE_FLOAT,
                                        tensorProdThread_TYPE_FLOAT, DL, L, f, df);
}

// The weights of every network here start at (0 + 1) / 2 = 0.5.
neurons_TYPE_FLOAT *build_one_d(const size_t *counts, size_t nb_layers) {
  neurons_TYPE_FLOAT *network = nullptr;
  setup_networks_OneD_TYPE_FLOAT(&network, counts, nb_layers, false, 0.0f, 1.0f, 5000);
  return network;
}

neurons_TYPE_FLOAT *build_from_layout(const config_layers *layout) {
  neurons_TYPE_FLOAT *network = nullptr;
  setup_networks_alloutputs_config_TYPE_FLOAT(&network, layout, false, 0.0f, 1.0f, 5000);
  return network;
}

// Test 0 steps the network by hand: forward on layers 1 and 2, then from the last layer down each
// layer's error terms followed at once by its weight step.
void step_by_hand(neurons_TYPE_FLOAT *network) {
  calc_out_neurons_TYPE_FLOAT(network->next);
  calc_out_neurons_TYPE_FLOAT(network->next->next);
  neurons_TYPE_FLOAT *last = network->next->next;
  for (neurons_TYPE_FLOAT *l = last; l != network; l = l->previous) {
    calc_delta_neurons_TYPE_FLOAT(l);
    update_weight_neurons_TYPE_FLOAT(l);
  }
}

}  // namespace

VERITRON_TEST(init_One, 0) {
  const size_t counts[] = {3, 5, 2};
  neurons_TYPE_FLOAT *network = build_one_d(counts, 3);
  const float inputs[] = {1.2f, 0.5f, 1.3f};
  const float targets[] = {0.1f, 0.8f};
  init_in_out_all_networks_OneD_TYPE_FLOAT(network, inputs, 3, targets, 2);
  set_functions(network);
  setup_all_layers_params_TYPE_FLOAT(network, 2, 3, 0.7f);
  print_neurons_msg_TYPE_FLOAT(network, "bn init");
  step_by_hand(network);
  print_neurons_msg_TYPE_FLOAT(network, "bn after ");
  REPORT_PRINT(" error : %f\n", static_cast<double>(error_out_TYPE_FLOAT(network)));
  free_neurons_TYPE_FLOAT(network);
}

namespace {

// randomizeInitWeight is cleared for the life of the object and then restored. Tests on runner
// threads may do this at the same time, so the flag is read and written atomically.
class RandomInitOff {
 public:
  RandomInitOff() : saved_(flag().exchange(false)) {}
  ~RandomInitOff() { flag().store(saved_); }
  RandomInitOff(const RandomInitOff &) = delete;
  RandomInitOff &operator=(const RandomInitOff &) = delete;

 private:
  static std::atomic_ref<bool> flag() { return std::atomic_ref<bool>(randomizeInitWeight); }
  bool saved_;
};

data_set_TYPE_FLOAT *read_xor() { return fill_data_set_from_file_TYPE_FLOAT("xor.txt", 1); }

void print_predictions(neurons_TYPE_FLOAT *network, const data_set_TYPE_FLOAT *data) {
  for (size_t i = 0; i < data->nb_data; ++i)
    print_predict_by_network_with_error_neurons_TYPE_FLOAT(network, data->input[i],
                                                           data->target[i]);
}

}  // namespace

VERITRON_TEST(learning_first, 1) {
  RandomInitOff random_off;
  data_set_TYPE_FLOAT *data = read_xor();
  print_data_set_msg_TYPE_FLOAT(data, "data");
  neurons_TYPE_FLOAT *network = build_one_d(kXorLayers, 3);
  set_functions(network);
  setup_all_layers_params_TYPE_FLOAT(network, 5, 1, 0.1f);
  const size_t reps = learning_online_neurons_TYPE_FLOAT(network, data, cond);
  print_predictions(network, data);
  free_data_set_TYPE_FLOAT(data);
  free_neurons_TYPE_FLOAT(network);
  REPORT_PRINT("reps = %ld\n", static_cast<long>(reps));
}

VERITRON_TEST(learning_second, 2) {
  RandomInitOff random_off;
  data_set_TYPE_FLOAT *data = read_xor();
  neurons_TYPE_FLOAT *network = build_one_d(kXorLayers, 3);
  set_functions(network);
  setup_all_layers_params_TYPE_FLOAT(network, 5, 3, 0.1f);
  const size_t reps = learning_online2_neurons_TYPE_FLOAT(network, data, cond);
  print_predictions(network, data);
  free_data_set_TYPE_FLOAT(data);
  free_neurons_TYPE_FLOAT(network);
  REPORT_PRINT("reps = %ld\n", static_cast<long>(reps));
}

VERITRON_TEST(learning_withconfig2, 3) {
  RandomInitOff random_off;
  data_set_TYPE_FLOAT *data = read_xor();
  config_layers *layout = create_config_layers_from_OneD(3, kXorLayers);
  neurons_TYPE_FLOAT *network = build_from_layout(layout);
  set_functions(network);
  setup_all_layers_params_TYPE_FLOAT(network, 5, 1, 0.1f);
  const size_t reps = learning_online2_neurons_TYPE_FLOAT(network, data, cond);
  print_predictions(network, data);
  free_data_set_TYPE_FLOAT(data);
  free_neurons_TYPE_FLOAT(network);
  free_config_layers(layout);  // the network copied what it needed from it
  REPORT_PRINT("reps = %ld\n", static_cast<long>(reps));
}

VERITRON_TEST(learning_cloneuroneset, 4) {
  RandomInitOff random_off;
  data_set_TYPE_FLOAT *data = read_xor();
  config_layers *layout = create_config_layers_from_OneD(3, kXorLayers);
  neurons_TYPE_FLOAT *network = build_from_layout(layout);
  set_functions(network);
  setup_all_layers_params_TYPE_FLOAT(network, 5, 1, 0.1f);
  // the clone set takes the layout over and releases it
  cloneuronset_TYPE_FLOAT *clones =
      create_cloneuronset_from_base_conf_TYPE_FLOAT(network, layout, 3);
  const size_t reps = learning_cloneuronset_TYPE_FLOAT(clones, data, cond);
  print_predictions(network, data);
  free_cloneuronset_TYPE_FLOAT(clones);
  free_data_set_TYPE_FLOAT(data);
  free_neurons_TYPE_FLOAT(network);
  REPORT_PRINT("reps = %ld\n", static_cast<long>(reps));
}

VERITRON_TEST(learning_cloneuroneset_LEARN_RATE, 5) {
  RandomInitOff random_off;
  data_set_TYPE_FLOAT *data = read_xor();
  config_layers *layout = create_config_layers_from_OneD(3, kXorLayers);
  neurons_TYPE_FLOAT *network = build_from_layout(layout);
  set_functions(network);
  setup_all_layers_params_TYPE_FLOAT(network, 5, 1, 0.4f);
  setup_learning_rate_params_neurons_TYPE_FLOAT(network, 0.6f, 0.85f, 100,
                                                step_based_update_learning_rate_TYPE_FLOAT);
  cloneuronset_TYPE_FLOAT *clones =
      create_cloneuronset_from_base_conf_TYPE_FLOAT(network, layout, 3);
  const size_t reps = learning_cloneuronset_TYPE_FLOAT(clones, data, cond);
  print_predictions(network, data);
  free_cloneuronset_TYPE_FLOAT(clones);
  free_data_set_TYPE_FLOAT(data);
  free_neurons_TYPE_FLOAT(network);
  REPORT_PRINT("reps = %ld\n", static_cast<long>(reps));
}

#ifndef NEURONS_TESTS_NO_MAIN
int main(int argc, char **argv) {
  veritron_open_standard_streams();
  return run_all_tests_args(argc, argv);
}
#endif
