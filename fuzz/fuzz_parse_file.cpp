// Fuzzes the file reader of data sets through an in-memory file. Where the text is one the pieces
// of the file reader cannot cut inside a number (no zero byte, no run of characters long enough to
// be cut between pieces), the file reader must give bit for bit what the string reader gives for
// the same text followed by a line break: the file reader stores every value it reads, the string
// reader only a value that some character follows, and a line break cannot continue a number.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_exit.h"
#include "fuzz_support.h"

namespace {

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ',' ||
         c == ')' || c == '[' || c == ']';
}

// Texts the pieces of the file reader cannot cut inside a number. "(" counts as part of a run:
// after "nan" it opens a payload that belongs to the number, and the piece goes on past it.
bool readers_must_agree(const std::string &text) {
  if (text.find('\0') != std::string::npos) return false;
  size_t run = 0;
  for (char c : text) {
    run = is_separator(c) ? 0 : run + 1;
    if (run >= 200) return false;
  }
  return true;
}

template <typename Tensor>
struct set_readers {
  void (*file)(Tensor **, Tensor **, const char *, size_t);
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
  if (readers_must_agree(text)) {
    Tensor *sin = nullptr;
    Tensor *sout = nullptr;
    // The text's last number may end it ("1", or "nan(7)", whose ")" is part of the number): the
    // line break makes the string reader store that value too, and changes nothing else.
    r.string(&sin, &sout, (text + "\n").c_str(), m);
    if (ended && (sin != nullptr || sout != nullptr)) __builtin_trap();
    if (!ended && (!fuzz_same_tensor(in, sin) || !fuzz_same_tensor(out, sout))) __builtin_trap();
    r.release(sin);
    r.release(sout);
  }
  r.release(in);
  r.release(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const fuzz_control control(data[0]);
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  fuzz_store(text);
  fuzz_order order(control.order);
  if (control.is_double)
    read_both(set_readers<tensor_TYPE_DOUBLE>{parse_file_InputOutput_withDim_to_tensors_TYPE_DOUBLE,
                                              parseInputOutput_withDim_to_tensors_TYPE_DOUBLE,
                                              free_tensor_TYPE_DOUBLE},
              text, control.m);
  else
    read_both(set_readers<tensor_TYPE_FLOAT>{parse_file_InputOutput_withDim_to_tensors_TYPE_FLOAT,
                                             parseInputOutput_withDim_to_tensors_TYPE_FLOAT,
                                             free_tensor_TYPE_FLOAT},
              text, control.m);
  return 0;
}
