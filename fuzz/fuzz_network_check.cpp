// Fuzzes the strict reader of watched network files (read_network_weights_checked) on networks of
// a few layouts. Whatever the text, it returns; a text it accepts is one the learning tests'
// reader fills the same weights from, bit for bit, and no weight is infinite unless the text
// spells an infinity word.
#include <cmath>
#include <cstring>
#include <string>

#include "agent/learn_to_drive.h"
#include "files/network_check.h"
#include "fuzz_exit.h"
#include "fuzz_support.h"

// First input byte: the layout (bits 0-1); the rest is the file's text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  fuzz_store_memory_file(text);
  neurons_TYPE_FLOAT *strict = fuzz_network_of_control(data[0]);
  std::string reason;
  const bool accepted =
      drive::detail::read_network_weights_checked(fuzz_memory_file_path().c_str(), strict, reason);
  if (!accepted && reason.empty()) __builtin_trap();
  if (accepted) {
    neurons_TYPE_FLOAT *lenient = fuzz_network_of_control(data[0]);
    try {
      read_network_weights(fuzz_memory_file_path().c_str(), lenient);
    } catch (const fuzz_exit &) {
      __builtin_trap();  // a file the strict reader takes is one the lenient reader takes
    }
    const bool may_be_infinite = fuzz_spells_infinity(text);
    for (const neurons_TYPE_FLOAT *a = strict, *b = lenient; a != nullptr; a = a->next, b = b->next) {
      if (a->weight_in == nullptr) continue;
      fuzz_check_tensor(a->weight_in);
      const size_t bytes = a->weight_in->dim->rank * sizeof(float);
      if (std::memcmp(a->weight_in->x, b->weight_in->x, bytes) != 0) __builtin_trap();
      for (size_t i = 0; i < a->weight_in->dim->rank && !may_be_infinite; ++i)
        if (std::isinf(a->weight_in->x[i])) __builtin_trap();
    }
    free_neurons_TYPE_FLOAT(lenient);
  }
  free_neurons_TYPE_FLOAT(strict);
  return 0;
}
