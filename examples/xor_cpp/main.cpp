// Learns exclusive-or with a 2-4-1 network, prints its four answers, saves the network, loads it
// back and checks that the loaded one answers bit for bit the same. Exit status 0 when it does.
#include <neurons/neurons.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

using Layer = neurons_TYPE_FLOAT;
struct FreeNetwork {
  void operator()(Layer *net) const { free_neurons_TYPE_FLOAT(net); }
};
using Network = std::unique_ptr<Layer, FreeNetwork>;

constexpr std::array<std::array<float, 2>, 4> kInputs = {{{0, 0}, {0, 1}, {1, 0}, {1, 1}}};
constexpr std::array<float, 4> kTargets = {0, 1, 1, 0};

}  // namespace

int main() {
  constexpr size_t counts[] = {2, 4, 1};
  neurons_seed(1);  // random starting weights in [-1, 1), the same on every run
  Layer *built = nullptr;
  setup_networks_OneD_TYPE_FLOAT(&built, counts, 3, true, -1.0f, 1.0f, 5000);
  Network net(built);
  setup_all_layers_functions_TYPE_FLOAT(
      net.get(), tensorContractnProdThread_TYPE_FLOAT, tensorProdThread_TYPE_FLOAT,
      neurons_dsquared_loss_TYPE_FLOAT, neurons_squared_loss_TYPE_FLOAT, neurons_sigmoid_TYPE_FLOAT,
      neurons_dsigmoid_TYPE_FLOAT);
  setup_all_layers_params_TYPE_FLOAT(net.get(), 1, 1, 1.0f);
  for (int epoch = 0; epoch < 2000; ++epoch)  // online: one weight step after each sample
    for (size_t k = 0; k < kInputs.size(); ++k)
      neurons_train_TYPE_FLOAT(net.get(), kInputs[k].data(), &kTargets[k]);

  std::array<float, 4> answers{};
  int wrong = 0;
  for (size_t k = 0; k < kInputs.size(); ++k) {
    answers[k] = *neurons_run_TYPE_FLOAT(net.get(), kInputs[k].data());
    std::printf("%g xor %g -> %f\n", kInputs[k][0], kInputs[k][1], answers[k]);
    wrong += (answers[k] > 0.5f) != (kTargets[k] > 0.5f);
  }
  if (save_network_neurons_TYPE_FLOAT(net.get(), "xor_cpp.net") != 0) {
    std::fprintf(stderr, "%s\n", neurons_last_error());
    return 1;
  }
  Network loaded(load_network_neurons_TYPE_FLOAT("xor_cpp.net"));
  if (!loaded) {
    std::fprintf(stderr, "%s\n", neurons_last_error());
    return 1;
  }
  for (size_t k = 0; k < kInputs.size(); ++k)
    wrong += std::bit_cast<uint32_t>(*neurons_run_TYPE_FLOAT(loaded.get(), kInputs[k].data())) !=
             std::bit_cast<uint32_t>(answers[k]);
  std::puts(wrong == 0 ? "learnt, and the reloaded network answers the same" : "FAILED");
  return wrong == 0 ? 0 : 1;
}
