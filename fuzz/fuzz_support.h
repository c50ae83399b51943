// Shared by the fuzz targets: the control byte that picks the variant, and checks of what the
// readers give back.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "neurons/neurons.h"

// First input byte: bit 0 the element order, bit 1 double elements, bits 2-3 the output axes
// (1 to 4) of a data set. The rest of the input is the text.
struct fuzz_control {
  bool order;
  bool is_double;
  size_t m;
  explicit fuzz_control(uint8_t byte)
      : order((byte & 1) != 0), is_double((byte & 2) != 0), m(1 + ((byte >> 2) & 3)) {}
};

// Sets the element order for one input and puts the process-wide flag back afterwards.
class fuzz_order {
 public:
  explicit fuzz_order(bool order) : saved_(endian) { endian = order; }
  ~fuzz_order() { endian = saved_; }

 private:
  bool saved_;
};

// A tensor must hold exactly the elements its shape counts: reading every one lets the address
// sanitizer see any shortfall.
template <typename Tensor>
void fuzz_check_tensor(const Tensor *t) {
  if (t == nullptr) return;
  size_t rank = 1;
  for (size_t k = 0; k < t->dim->size; ++k) rank *= t->dim->perm[k];
  if (rank != t->dim->rank) __builtin_trap();
  volatile unsigned char sink = 0;
  const auto *bytes = reinterpret_cast<const unsigned char *>(t->x);
  for (size_t i = 0; i < t->dim->rank * sizeof(*t->x); ++i) sink = sink ^ bytes[i];
  (void)sink;
}

// The two tensors of a data set are both present or both absent and count the same samples,
// along the leading axis except in counted mode under the column-major order.
template <typename Tensor>
void fuzz_check_dataset(const Tensor *in, const Tensor *out) {
  if ((in == nullptr) != (out == nullptr)) __builtin_trap();
  if (in == nullptr) return;
  fuzz_check_tensor(in);
  fuzz_check_tensor(out);
  const bool leading = in->dim->perm[0] == out->dim->perm[0];
  const bool trailing = in->dim->perm[in->dim->size - 1] == out->dim->perm[out->dim->size - 1];
  if (!leading && !trailing) __builtin_trap();
}

template <typename Tensor>
bool fuzz_same_tensor(const Tensor *a, const Tensor *b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (!is_equal_dim(a->dim, b->dim)) return false;
  return std::memcmp(a->x, b->x, a->dim->rank * sizeof(*a->x)) == 0;
}

// The path of one in-memory file per process, through which a target hands its input to a reader
// of files.
inline const std::string &fuzz_memory_file_path() {
  static const std::string path = [] {
    const int fd = memfd_create("fuzz_text", 0);
    if (fd < 0) __builtin_trap();
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

// Replaces the in-memory file's content with text.
inline void fuzz_store_memory_file(const std::string &text) {
  std::FILE *f = std::fopen(fuzz_memory_file_path().c_str(), "w");
  if (f == nullptr) __builtin_trap();
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) __builtin_trap();
  std::fclose(f);
}

// Whether text holds an infinity word ("inf" in any case), the only way a reader may give an
// infinite number.
inline bool fuzz_spells_infinity(const std::string &text) {
  for (size_t i = 0; i + 3 <= text.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) == 'i' &&
        std::tolower(static_cast<unsigned char>(text[i + 1])) == 'n' &&
        std::tolower(static_cast<unsigned char>(text[i + 2])) == 'f')
      return true;
  return false;
}

// The networks the network-file targets read into, by the control byte's bits 0-1: layouts
// {1, 3}, {1, 2, 2}, {2, 1} and {3, 24, 24, 3}, weights 0.
inline neurons_TYPE_FLOAT *fuzz_network_of_control(uint8_t control) {
  static const std::vector<std::vector<size_t>> layouts = {
      {1, 3}, {1, 2, 2}, {2, 1}, {3, 24, 24, 3}};
  const std::vector<size_t> &layout = layouts[control & 3];
  neurons_TYPE_FLOAT *network = nullptr;
  setup_networks_OneD_TYPE_FLOAT(&network, layout.data(), layout.size(), false, 0.0f, 9.0f, 1);
  return network;
}
