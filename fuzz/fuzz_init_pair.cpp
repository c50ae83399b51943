// Fuzzes the reader of a pair to train on or to watch (read_pair_checked) on networks of a few
// layouts. Whatever the two texts, it returns, with a reason when it refuses; a pair it accepts is
// two files the strict reader takes one by one, and every weight of it is finite.
#include <sys/mman.h>

#include <cmath>
#include <string>

#include "agent/learn_to_drive.h"
#include "files/network_check.h"
#include "fuzz_exit.h"
#include "fuzz_support.h"

namespace {

// A second in-memory file, for the pair's target.
const std::string &target_file_path() {
  static const std::string path = [] {
    const int fd = memfd_create("fuzz_target", 0);
    if (fd < 0) __builtin_trap();
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void store(const std::string &path, const std::string &text) {
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (f == nullptr) __builtin_trap();
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) __builtin_trap();
  std::fclose(f);
}

bool all_finite(const neurons_TYPE_FLOAT *network) {
  for (const neurons_TYPE_FLOAT *l = network; l != nullptr; l = l->next) {
    if (l->weight_in == nullptr) continue;
    fuzz_check_tensor(l->weight_in);
    for (size_t i = 0; i < l->weight_in->dim->rank; ++i)
      if (!std::isfinite(l->weight_in->x[i])) return false;
  }
  return true;
}

}  // namespace

// First input byte: the layout (bits 0-1); the rest is the main file's text, then a 0xff byte,
// then the target file's text (without one, the target is a copy of the main).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
  const size_t cut = rest.find('\xff');
  const std::string main_text = rest.substr(0, cut);
  const std::string target_text = cut == std::string::npos ? main_text : rest.substr(cut + 1);
  fuzz_store_memory_file(main_text);
  store(target_file_path(), target_text);
  neurons_TYPE_FLOAT *main = fuzz_network_of_control(data[0]);
  neurons_TYPE_FLOAT *target = fuzz_network_of_control(data[0]);
  std::string reason;
  const bool accepted = drive::detail::read_pair_checked(
      fuzz_memory_file_path().c_str(), target_file_path().c_str(), main, target, reason);
  if (!accepted && reason.empty()) __builtin_trap();
  if (accepted) {
    if (!all_finite(main) || !all_finite(target)) __builtin_trap();
    neurons_TYPE_FLOAT *alone = fuzz_network_of_control(data[0]);
    std::string why;
    if (!drive::detail::read_network_weights_checked(target_file_path().c_str(), alone, why))
      __builtin_trap();
    free_neurons_TYPE_FLOAT(alone);
  }
  free_neurons_TYPE_FLOAT(main);
  free_neurons_TYPE_FLOAT(target);
  return 0;
}
