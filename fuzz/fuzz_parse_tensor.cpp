// Fuzzes the string reader of one tensor, in both element orders and both element types.
#include <string>

#include "fuzz_support.h"

template <typename Tensor>
void read_one(Tensor *(*parse)(const char *), void (*release)(Tensor *), const std::string &text) {
  Tensor *t = parse(text.c_str());
  fuzz_check_tensor(t);
  release(t);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const fuzz_control control(data[0]);
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  fuzz_order order(control.order);
  if (control.is_double)
    read_one(parseInput_withDim_to_tensor_TYPE_DOUBLE, free_tensor_TYPE_DOUBLE, text);
  else
    read_one(parseInput_withDim_to_tensor_TYPE_FLOAT, free_tensor_TYPE_FLOAT, text);
  return 0;
}
