// Fuzzes the network file reader through an in-memory file, in both element orders and both
// element types. A file it accepts must give a whole network: every layer's weights hold the
// elements their shape counts, and saving that network and loading it again gives the same
// layout, fields and weights bit for bit (writer against reader).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"

namespace {

// The writer renames a temporary into place, so its file lives in a real folder, removed with
// the file when the fuzzer ends.
char saved_folder[] = "/tmp/fuzz_load_network_XXXXXX";

void remove_saved() {
  std::remove((std::string(saved_folder) + "/saved.net").c_str());
  rmdir(saved_folder);
}

const std::string &saved_path() {
  static const std::string path = [] {
    if (mkdtemp(saved_folder) == nullptr) __builtin_trap();
    std::atexit(remove_saved);
    return std::string(saved_folder) + "/saved.net";
  }();
  return path;
}

template <typename Layer>
struct network_calls {
  Layer *(*load)(const char *);
  int (*save)(const Layer *, const char *);
  void (*release)(Layer *);
};

template <typename Layer>
void check_weights(const Layer *n) {
  for (const Layer *l = n->next; l != nullptr; l = l->next) {
    if (l->weight_in == nullptr || l->input == nullptr || l->net == nullptr) __builtin_trap();
    fuzz_check_tensor(l->weight_in);
  }
}

template <typename Layer>
bool same_network(const Layer *a, const Layer *b) {
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    if (a->nb_prod_thread != b->nb_prod_thread || a->nb_calc_thread != b->nb_calc_thread ||
        a->iteration != b->iteration || a->epochs_drop != b->epochs_drop ||
        std::memcmp(&a->learning_rate, &b->learning_rate, sizeof a->learning_rate) != 0 ||
        a->func_activation != b->func_activation || a->func_loss != b->func_loss ||
        a->update_learning_rate != b->update_learning_rate)
      return false;
    if ((a->weight_in == nullptr) != (b->weight_in == nullptr)) return false;
    if (a->weight_in != nullptr && !fuzz_same_tensor(a->weight_in, b->weight_in)) return false;
  }
  return a == nullptr && b == nullptr;
}

template <typename Layer>
void load_and_check(const network_calls<Layer> &c) {
  Layer *n = c.load(fuzz_memory_file_path().c_str());
  if (n == nullptr) {
    if (neurons_last_error()[0] == '\0') __builtin_trap();  // a refusal always gives its reason
    return;
  }
  check_weights(n);
  if (c.save(n, saved_path().c_str()) != 0) __builtin_trap();
  Layer *again = c.load(saved_path().c_str());
  if (again == nullptr || !same_network(n, again)) __builtin_trap();
  c.release(again);
  c.release(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const fuzz_control control(data[0]);
  fuzz_store(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
  fuzz_order order(control.order);
  if (control.is_double)
    load_and_check(network_calls<neurons_TYPE_DOUBLE>{load_network_neurons_TYPE_DOUBLE,
                                                      save_network_neurons_TYPE_DOUBLE,
                                                      free_neurons_TYPE_DOUBLE});
  else
    load_and_check(network_calls<neurons_TYPE_FLOAT>{
        load_network_neurons_TYPE_FLOAT, save_network_neurons_TYPE_FLOAT, free_neurons_TYPE_FLOAT});
  return 0;
}
