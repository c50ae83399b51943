// Fuzzes the reader of an optimizer's saved state (the text of a "neurons-optimizer 1" file), both
// element types: whatever it accepts writes back the same text, which reads again.
#include <string>
#include <vector>

#include "fuzz_support.h"

template <typename Opt>
void read_one(Opt *(*from_text)(const char *, size_t),
              size_t (*to_text)(const Opt *, char *, size_t), void (*release)(Opt *),
              const std::string &text) {
  Opt *opt = from_text(text.data(), text.size());
  if (opt == nullptr) return;
  const size_t length = to_text(opt, nullptr, 0);
  std::vector<char> written(length + 1);
  if (length == 0 || to_text(opt, written.data(), written.size()) != length) __builtin_trap();
  Opt *again = from_text(written.data(), length);
  if (again == nullptr) __builtin_trap();
  std::vector<char> rewritten(length + 1);
  if (to_text(again, rewritten.data(), rewritten.size()) != length || rewritten != written)
    __builtin_trap();
  release(again);
  release(opt);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const fuzz_control control(data[0]);
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  if (control.is_double)
    read_one(neurons_optimizer_from_text_TYPE_DOUBLE, neurons_optimizer_to_text_TYPE_DOUBLE,
             neurons_optimizer_free_TYPE_DOUBLE, text);
  else
    read_one(neurons_optimizer_from_text_TYPE_FLOAT, neurons_optimizer_to_text_TYPE_FLOAT,
             neurons_optimizer_free_TYPE_FLOAT, text);
  return 0;
}
