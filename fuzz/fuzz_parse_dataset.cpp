// Fuzzes the string reader of data sets: both orders, both element types, 1 to 4 output axes.
#include <string>

#include "fuzz_support.h"

// Parses one text into an input and an output tensor, traps unless both are null or both are
// consistent, then releases them; the first input byte picks the variant.
template <typename Tensor>
void read_set(void (*parse)(Tensor **, Tensor **, const char *, size_t), void (*release)(Tensor *),
              const std::string &text, size_t m) {
  Tensor *in = nullptr;
  Tensor *out = nullptr;
  // The parser gets a C string, so a zero byte in the input ends the text early.
  parse(&in, &out, text.c_str(), m);
  fuzz_check_dataset(in, out);
  release(in);
  release(out);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // For example, byte 0x0B gives order true, double elements and m = 1 + 2 = 3.
  const fuzz_control control(data[0]);
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  fuzz_order order(control.order);
  if (control.is_double)
    read_set(parseInputOutput_withDim_to_tensors_TYPE_DOUBLE, free_tensor_TYPE_DOUBLE, text,
             control.m);
  else
    read_set(parseInputOutput_withDim_to_tensors_TYPE_FLOAT, free_tensor_TYPE_FLOAT, text,
             control.m);
  return 0;
}
