// Writes the seed corpus of the fuzz targets from the library's own writers: tensors of one to four
// axes in both element types, their texts also turned into counted-mode headers, the exclusive-or
// data set, and a few texts of not-a-number payloads; for the network file reader, networks of
// several layouts in both element types and orders, with standard and custom functions; for the
// reader of the agent's network files, the weight tensors of networks of its four layouts, one
// after the other as the agent saves them.
// Usage: fuzz_make_corpus <corpus folder>; one sub-folder per target.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "neurons/neurons.h"

namespace {

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

template <typename Tensor, typename T>
std::string written(Tensor *(*create)(dimension *), void (*fprint)(const char *, const Tensor *),
                    void (*release)(Tensor *), const std::vector<size_t> &extents,
                    const std::string &scratch, size_t salt) {
  Tensor *t = create(init_copy_dim(extents.data(), extents.size()));
  for (size_t i = 0; i < t->dim->rank; ++i)
    t->x[i] = static_cast<T>((static_cast<double>((i * 7 + salt) % 11) - 5.0) * 0.375);
  if (salt % 3 == 1 && t->dim->rank > 1) t->x[1] = static_cast<T>(-INFINITY);
  if (salt % 3 == 2 && t->dim->rank > 2) t->x[2] = static_cast<T>(NAN);
  fprint(scratch.c_str(), t);
  release(t);
  return slurp(scratch);
}

// "[ 4, 2, 1,]" becomes "[*, 2, 1,]": the first extent stands for the counted samples.
std::string counted(const std::string &text) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return text;
  return "[*" + text.substr(comma);
}

void save(const std::string &folder, size_t n, unsigned char control, const std::string &text) {
  std::ofstream(folder + "/seed_" + std::to_string(n), std::ios::binary)
      << static_cast<char>(control) << text;
}

float custom_activation(float x) { return x / 2; }
double custom_activation_double(double x) { return x / 2; }

// The file the network writer makes for a network of `layout`, trained on nothing, with standard
// functions (and a custom activation on its last layer when `custom` is set).
template <typename Layer, typename T>
std::string saved_network(const std::vector<std::vector<size_t>> &layout, bool custom,
                          const std::string &scratch) {
  std::vector<size_t> sizes;
  std::vector<size_t *> perms;
  for (const auto &l : layout) {
    sizes.push_back(l.size());
    perms.push_back(const_cast<size_t *>(l.data()));
  }
  config_layers *c = create_config_layers(layout.size(), sizes.data(), perms.data());
  Layer *n = nullptr;
  neurons_seed(11);
  Layer *last = nullptr;
  if constexpr (sizeof(T) == sizeof(float)) {
    setup_networks_alloutputs_config_TYPE_FLOAT(&n, c, true, -1.0f, 1.0f, 5000);
    setup_all_layers_functions_TYPE_FLOAT(n, tensorContractnProdThread_TYPE_FLOAT,
                                          tensorProdThread_TYPE_FLOAT,
                                          neurons_dsquared_loss_TYPE_FLOAT,
                                          neurons_squared_loss_TYPE_FLOAT,
                                          neurons_tanh_TYPE_FLOAT, neurons_dtanh_TYPE_FLOAT);
    setup_learning_rate_params_neurons_TYPE_FLOAT(n, 0.3f, 0.5f, 4,
                                                  step_based_update_learning_rate_TYPE_FLOAT);
    for (last = n; last->next != nullptr; last = last->next) {
    }
    if (custom) last->func_activation = custom_activation;
    save_network_neurons_TYPE_FLOAT(n, scratch.c_str());
    free_neurons_TYPE_FLOAT(n);
  } else {
    setup_networks_alloutputs_config_TYPE_DOUBLE(&n, c, true, -1.0, 1.0, 5000);
    setup_all_layers_functions_TYPE_DOUBLE(n, tensorContractnPro2dThread_TYPE_DOUBLE,
                                           tensorProdThrea2d_TYPE_DOUBLE,
                                           neurons_dsquared_loss_TYPE_DOUBLE,
                                           neurons_squared_loss_TYPE_DOUBLE,
                                           neurons_sigmoid_TYPE_DOUBLE,
                                           neurons_dsigmoid_TYPE_DOUBLE);
    for (last = n; last->next != nullptr; last = last->next) {
    }
    if (custom) last->func_activation = custom_activation_double;
    save_network_neurons_TYPE_DOUBLE(n, scratch.c_str());
    free_neurons_TYPE_DOUBLE(n);
  }
  free_config_layers(c);
  return slurp(scratch);
}

// Seeds of the network file reader: control byte (order, element type) and the file.
std::vector<std::pair<unsigned char, std::string>> network_seeds(const std::string &scratch) {
  const std::vector<std::vector<std::vector<size_t>>> layouts = {
      {{2}, {4}, {1}}, {{1}, {1}}, {{2, 3}, {4}, {2, 2}}, {{1, 2, 2}, {3, 1}, {2}, {2}}};
  std::vector<std::pair<unsigned char, std::string>> seeds;
  size_t k = 0;
  for (const auto &layout : layouts) {
    for (bool is_double : {false, true}) {
      for (bool order : {true, false}) {
        endian = order;
        const bool custom = (k++ % 3) == 2;
        const std::string text =
            is_double ? saved_network<neurons_TYPE_DOUBLE, double>(layout, custom, scratch)
                      : saved_network<neurons_TYPE_FLOAT, float>(layout, custom, scratch);
        seeds.emplace_back(static_cast<unsigned char>((order ? 1 : 0) | (is_double ? 2 : 0)),
                           text);
      }
    }
  }
  endian = true;
  // the first one cut short, for the reader's early exits
  seeds.emplace_back(1, seeds.front().second.substr(0, seeds.front().second.size() / 2));
  return seeds;
}

// The text of a network file: every weight tensor as the file writer writes it, then a line break.
std::string network_text(const std::vector<size_t> &layout, const std::string &scratch) {
  neurons_TYPE_FLOAT *network = nullptr;
  setup_networks_OneD_TYPE_FLOAT(&network, layout.data(), layout.size(), true, -1.0f, 1.0f, 997);
  std::string text;
  for (const neurons_TYPE_FLOAT *layer = network; layer != nullptr; layer = layer->next) {
    if (layer->weight_in == nullptr) continue;
    fprint_tensor_TYPE_FLOAT(scratch.c_str(), layer->weight_in);
    text += slurp(scratch);
  }
  free_neurons_TYPE_FLOAT(network);
  return text + "\n";
}

// Optimizers of every kind on a small network, one element type each way, trained a few steps so
// their moments are not zero, as the text they save.
template <typename Layer, typename Opt, typename T>
std::string optimizer_seed(int kind, int (*train)(Opt *, Layer *, const T *, const T *),
                           Opt *(*create)(const Layer *, const neurons_optimizer_settings *),
                           size_t (*to_text)(const Opt *, char *, size_t), void (*release)(Opt *),
                           void (*setup)(Layer **, const size_t *, size_t, bool, T, T, int32_t),
                           void (*free_network)(Layer *)) {
  const size_t layout[] = {2, 3, 1};
  Layer *network = nullptr;
  setup(&network, layout, 3, true, T(-1), T(1), 997);
  neurons_optimizer_settings s = neurons_optimizer_defaults(kind);
  s.weight_decay = kind == NEURONS_OPTIMIZER_ADAM ? 1e-3 : 0;
  Opt *opt = create(network, &s);
  const T in[2] = {T(1), T(0)}, out[1] = {T(1)};
  for (int k = 0; k < 3; ++k) train(opt, network, in, out);
  std::string text(to_text(opt, nullptr, 0) + 1, '\0');
  text.resize(to_text(opt, text.data(), text.size()));
  release(opt);
  free_network(network);
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const char *targets[] = {"fuzz_parse_tensor", "fuzz_parse_dataset", "fuzz_parse_file"};
  mkdir(root.c_str(), 0755);
  for (const char *t : targets) mkdir((root + "/" + t).c_str(), 0755);
  const std::string scratch = root + "/.scratch.txt";

  const std::vector<std::vector<size_t>> shapes = {{1},          {3},       {2, 3},       {2, 2, 2},
                                                   {4, 2, 1},    {3, 1, 2}, {2, 3, 2, 1}, {4, 3},
                                                   {2, 1, 1, 2}, {5, 2, 1}};
  std::vector<std::pair<unsigned char, std::string>> texts;
  size_t salt = 0;
  for (const auto &shape : shapes) {
    for (bool is_double : {false, true}) {
      for (bool order : {true, false}) {
        endian = order;
        const std::string text = is_double
                                     ? written<tensor_TYPE_DOUBLE, double>(
                                           CREATE_TENSOR_TYPE_DOUBLE, fprint_tensor_TYPE_DOUBLE,
                                           free_tensor_TYPE_DOUBLE, shape, scratch, salt)
                                     : written<tensor_TYPE_FLOAT, float>(
                                           CREATE_TENSOR_TYPE_FLOAT, fprint_tensor_TYPE_FLOAT,
                                           free_tensor_TYPE_FLOAT, shape, scratch, salt);
        ++salt;
        // control byte: order, element type, one output axis
        const auto control = static_cast<unsigned char>((order ? 1 : 0) | (is_double ? 2 : 0));
        texts.emplace_back(control, text);
        texts.emplace_back(control, counted(text));
      }
    }
  }
  endian = true;
  texts.emplace_back(1, "[4,2,1] 0 0 0 0 1 1 1 0 1 1 1 0\n");
  texts.emplace_back(0, "[*,2,1] 0 0 0 0 1 1 1 0 1 1 1 0\n");
  // not-a-number words with payloads, well formed and not, one ending the text
  texts.emplace_back(0, "[4,1,1] nan(12) 1 NaN(abc) -nan( 2, nan(1, 2, ) nan(0x7f) 3 nan()");
  texts.emplace_back(3, "[*,2,1] ( nan(_9), -NAN(z), ), ( nan((1)), nan(5 6) )\n");
  const auto networks = network_seeds(scratch);

  // the layouts of fuzz_network_weights, fuzz_network_check and fuzz_init_pair, in the order of
  // their control byte
  const std::vector<std::vector<size_t>> layouts = {{1, 3}, {1, 2, 2}, {2, 1}, {3, 24, 24, 3}};
  for (const char *reader : {"/fuzz_network_weights", "/fuzz_network_check"}) {
    const std::string weights_folder = root + reader;
    mkdir(weights_folder.c_str(), 0755);
    for (size_t k = 0; k < layouts.size(); ++k)
      save(weights_folder, k, static_cast<unsigned char>(k), network_text(layouts[k], scratch));
  }
  // fuzz_init_pair: the same files as a pair, main and target apart by a 0xff byte
  const std::string pair_folder = root + "/fuzz_init_pair";
  mkdir(pair_folder.c_str(), 0755);
  for (size_t k = 0; k < layouts.size(); ++k) {
    const std::string text = network_text(layouts[k], scratch);
    save(pair_folder, k, static_cast<unsigned char>(k), text + '\xff' + text);
  }
  std::remove(scratch.c_str());

  for (const char *t : targets) {
    size_t n = 0;
    for (const auto &[control, text] : texts) save(root + "/" + t, n++, control, text);
  }
  const std::string optimizer_folder = root + "/fuzz_optimizer_text";
  mkdir(optimizer_folder.c_str(), 0755);
  size_t o = 0;
  for (int kind = NEURONS_OPTIMIZER_SGD; kind <= NEURONS_OPTIMIZER_ADAM; ++kind) {
    save(optimizer_folder, o++, 0,
         optimizer_seed(kind, neurons_optimizer_train_TYPE_FLOAT, neurons_optimizer_create_TYPE_FLOAT,
                        neurons_optimizer_to_text_TYPE_FLOAT, neurons_optimizer_free_TYPE_FLOAT,
                        setup_networks_OneD_TYPE_FLOAT, free_neurons_TYPE_FLOAT));
    save(optimizer_folder, o++, 2,
         optimizer_seed(kind, neurons_optimizer_train_TYPE_DOUBLE,
                        neurons_optimizer_create_TYPE_DOUBLE, neurons_optimizer_to_text_TYPE_DOUBLE,
                        neurons_optimizer_free_TYPE_DOUBLE, setup_networks_OneD_TYPE_DOUBLE,
                        free_neurons_TYPE_DOUBLE));
  }
  const std::string network_folder = root + "/fuzz_load_network";
  mkdir(network_folder.c_str(), 0755);
  size_t n = 0;
  for (const auto &[control, text] : networks) save(network_folder, n++, control, text);
  std::printf("%zu seeds per reader of tensor text, %zu network files, in %s\n", texts.size(),
              networks.size(), root.c_str());
  return 0;
}
