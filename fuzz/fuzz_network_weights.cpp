// Fuzzes the reader of network files (read_network_weights) through an in-memory file, on networks
// of a few layouts. Whatever the text, the reader either fills weights or ends with status -1; it
// never loads a number beyond the float range as an infinity: a weight is infinite only where the
// text spells an infinity word.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_exit.h"
#include "fuzz_support.h"
#include "agent/learn_to_drive.h"

// First input byte: the layout (bits 0-1); the rest is the file's text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  fuzz_store_memory_file(text);
  neurons_TYPE_FLOAT *network = fuzz_network_of_control(data[0]);
  bool ended = false;
  try {
    read_network_weights(fuzz_memory_file_path().c_str(), network);
  } catch (const fuzz_exit &e) {
    if (e.status != -1) __builtin_trap();
    ended = true;
  }
  const bool may_be_infinite = fuzz_spells_infinity(text);
  for (const neurons_TYPE_FLOAT *layer = network; layer != nullptr; layer = layer->next) {
    if (layer->weight_in == nullptr) continue;
    fuzz_check_tensor(layer->weight_in);
    if (ended || may_be_infinite) continue;
    for (size_t i = 0; i < layer->weight_in->dim->rank; ++i)
      if (std::isinf(layer->weight_in->x[i])) __builtin_trap();
  }
  free_neurons_TYPE_FLOAT(network);
  return 0;
}
