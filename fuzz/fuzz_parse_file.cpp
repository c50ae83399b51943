// Fuzzes the file reader of data sets through an in-memory file. The file reader must give bit
// for bit what the string reader gives for the same text followed by a line break, whatever the
// length of its numbers: the file reader stores every value it reads, the string reader only a
// value that some character follows, and a line break cannot continue a number. A zero byte ends
// the text for the string reader and is refused by the file reader when it gets there. The form
// that returns must give what the fatal form gives, or -1 where that one ends the process.
#include <cstdio>
#include <string>

#include "fuzz_exit.h"
#include "fuzz_support.h"

namespace {

template <typename Tensor>
struct set_readers {
  void (*file)(Tensor **, Tensor **, const char *, size_t);
  int (*file_try)(Tensor **, Tensor **, const char *, size_t);
  void (*string)(Tensor **, Tensor **, const char *, size_t);
  void (*release)(Tensor *);
};

template <typename Tensor>
void read_both(const set_readers<Tensor> &r, const std::string &text, size_t m) {
  Tensor *in = nullptr;
  Tensor *out = nullptr;
  bool ended = false;
  try {
    r.file(&in, &out, fuzz_memory_file_path().c_str(), m);
  } catch (const fuzz_exit &e) {
    if (e.status != -1) __builtin_trap();
    ended = true;
  }
  fuzz_check_dataset(in, out);
  Tensor *tin = nullptr;
  Tensor *tout = nullptr;
  const int tried = r.file_try(&tin, &tout, fuzz_memory_file_path().c_str(), m);
  if ((tried != 0) != ended) __builtin_trap();
  if (!fuzz_same_tensor(in, tin) || !fuzz_same_tensor(out, tout)) __builtin_trap();
  r.release(tin);
  r.release(tout);
  // The file reader refuses a zero byte when it reaches one; where it stopped before, it read
  // what the string reader reads of the text up to that byte.
  const size_t zero = text.find('\0');
  Tensor *sin = nullptr;
  Tensor *sout = nullptr;
  // The text's last number may end it ("1", or "nan(7)", whose ")" is part of the number): the
  // line break makes the string reader store that value too, and changes nothing else.
  r.string(&sin, &sout, (text.substr(0, zero) + "\n").c_str(), m);
  if (ended && zero == std::string::npos && (sin != nullptr || sout != nullptr)) __builtin_trap();
  if (!ended && (!fuzz_same_tensor(in, sin) || !fuzz_same_tensor(out, sout))) __builtin_trap();
  r.release(sin);
  r.release(sout);
  r.release(in);
  r.release(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const fuzz_control control(data[0]);
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  fuzz_store_memory_file(text);
  fuzz_order order(control.order);
  if (control.is_double)
    read_both(
        set_readers<tensor_TYPE_DOUBLE>{parse_file_InputOutput_withDim_to_tensors_TYPE_DOUBLE,
                                        parse_file_InputOutput_withDim_to_tensors_try_TYPE_DOUBLE,
                                        parseInputOutput_withDim_to_tensors_TYPE_DOUBLE,
                                        free_tensor_TYPE_DOUBLE},
        text, control.m);
  else
    read_both(
        set_readers<tensor_TYPE_FLOAT>{parse_file_InputOutput_withDim_to_tensors_TYPE_FLOAT,
                                       parse_file_InputOutput_withDim_to_tensors_try_TYPE_FLOAT,
                                       parseInputOutput_withDim_to_tensors_TYPE_FLOAT,
                                       free_tensor_TYPE_FLOAT},
        text, control.m);
  return 0;
}
