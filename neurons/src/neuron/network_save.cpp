// Saving a network to a text file: the network is checked first, then written whole (a file with
// no name beside the destination, every write checked, flushed to the disk, then named).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/detail/c_boundary.h"
#include "runtime/detail/file_writer.h"
#include "runtime/detail/last_error.h"
#include "neuron/detail/network_format.h"
#include "tensor/detail/text_write.h"
#include "neurons/neuron/network_file.h"

namespace {

using neurons::detail::neuron_api;
using neurons::detail::set_last_error;
using neurons::detail::value_of;

// The shape of layer k: its weighted sums for k >= 1 (its `output` on the last layer is the same
// shape), layer 0's `output` view for the input layer. Null when the layer has neither.
template <typename Layer>
const dimension *layer_shape(const Layer *layer) {
  if (layer->net != nullptr) return layer->net->dim;
  return layer->output != nullptr ? layer->output->dim : nullptr;
}

std::vector<size_t> extents_of(const dimension *d) { return {d->perm, d->perm + d->size}; }

// Why the network cannot be saved so that it loads back, or null when it can.
template <typename Layer>
const char *unsaveable(const Layer *first, size_t &bad_layer) {
  bad_layer = 0;
  if (first->next == nullptr) return "the network has no layer after the first";
  std::vector<size_t> previous;
  for (const Layer *l = first; l != nullptr; l = l->next, ++bad_layer) {
    const dimension *d = layer_shape(l);
    if (d == nullptr || d->size == 0) return "the layer has no shape";
    std::vector<size_t> own = extents_of(d);
    for (size_t e : own)
      if (e == 0) return "the layer has an extent of 0";
    if (l != first) {
      if (l->weight_in == nullptr) return "the layer has no weights";
      std::vector<size_t> shape;
      if (!neurons::detail::weight_shape_of(previous, own, endian, shape) ||
          extents_of(l->weight_in->dim) != shape)
        return "the layer's weights do not have the shape its layout gives them";
    }
    previous = std::move(own);
  }
  return nullptr;
}

// Writes through a stream and remembers whether any write failed.
class network_writer {
 public:
  explicit network_writer(std::FILE *f) : f_(f) {}

  void line(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    note(std::vfprintf(f_, format, args) >= 0);
    va_end(args);
    note(std::fputc('\n', f_) != EOF);
  }
  void count(const char *key, size_t n) { line("%s %zu", key, n); }
  template <typename Tensor>
  void tensor(const Tensor *t) {
    note(neurons::detail::text_write_tensor_exact(f_, t));
  }
  bool ok() const { return cause_ == 0 && !std::ferror(f_); }
  // The system's cause of the first failed write (EIO when it gave none).
  int cause() const { return cause_ != 0 ? cause_ : EIO; }

 private:
  void note(bool written) {
    if (!written && cause_ == 0) cause_ = errno != 0 ? errno : EIO;
  }

  std::FILE *f_;
  int cause_ = 0;
};

// Writes the saved fields of one layer (the visitor of visit_saved_fields).
template <typename Layer>
struct field_writer {
  network_writer &w;
  const Layer &layer;

  void count(const char *key, size_t Layer::*field) { w.count(key, layer.*field); }
  template <typename T>
  void value(const char *key, T Layer::*field) {
    w.line("%s %.*g", key, neurons::detail::exact_digits<T>, static_cast<double>(layer.*field));
  }
  template <typename F, size_t N>
  void function(const char *key, F Layer::*field,
                const neurons::detail::named_function<F> (&names)[N]) {
    const F f = layer.*field;
    const char *name =
        f == nullptr ? neurons::detail::null_function_name : neurons::detail::custom_function_name;
    for (const auto &n : names)
      if (f != nullptr && n.function == f) name = n.name;
    w.line("%s %s", key, name);
  }
};

template <typename Layer>
void write_network(network_writer &w, const Layer *first) {
  size_t n = 0;
  for (const Layer *l = first; l != nullptr; l = l->next) ++n;
  w.line("%s %lu", neurons::detail::network_format_name, neurons::detail::network_format_version);
  w.line("type %s", neuron_api<Layer>::suffix);
  w.line("endian %d", endian ? 1 : 0);
  w.count("layers", n);
  size_t k = 0;
  for (const Layer *l = first; l != nullptr && w.ok(); l = l->next, ++k) {
    w.count("layer", k);
    const dimension *d = layer_shape(l);
    std::string axes = "axes " + std::to_string(d->size);
    for (size_t a = 0; a < d->size; ++a) {
      axes += ' ';
      axes += std::to_string(d->perm[a]);
    }
    w.line("%s", axes.c_str());
    field_writer<Layer> fields{w, *l};
    neurons::detail::visit_saved_fields<Layer>(fields);
    if (l != first) {
      w.line("weight_in");
      w.tensor(l->weight_in);
    }
  }
  w.line("end");
}

template <typename Layer>
int save_network(const Layer *first, const char *path) {
  const std::string operation =
      std::string("save_network_neurons_TYPE_") + neuron_api<Layer>::suffix;
  if (first == nullptr || path == nullptr) {
    set_last_error("%s: no %s given", operation.c_str(), first == nullptr ? "network" : "path");
    return -1;
  }
  size_t bad_layer = 0;
  if (const char *why = unsaveable(first, bad_layer)) {
    set_last_error("%s: %s: layer %zu: %s", operation.c_str(), path, bad_layer, why);
    return -1;
  }
  // the text goes into a file with no name beside the destination, which is named only when
  // whole and on the disk; a destination that is not a regular file is refused
  neurons::detail::whole_file file;
  if (!file.create(path)) {
    set_last_error("%s: %s", operation.c_str(), file.reason().c_str());
    return -1;
  }
  const int fd = dup(file.fd());
  std::FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (f == nullptr) {
    const int cause = errno;
    if (fd >= 0) close(fd);
    neurons::detail::set_last_error_errno(operation.c_str(), path, cause);
    return -1;
  }
  network_writer w(f);
  errno = 0;
  write_network(w, first);
  // a full disk often shows only when the buffer is flushed, or when the data reach the disk
  bool ok = w.ok();
  int cause = ok ? 0 : w.cause();
  if (ok && std::fflush(f) != 0) ok = false, cause = errno;
  if (std::fclose(f) != 0 && ok) ok = false, cause = errno;
  if (!ok) {
    neurons::detail::set_last_error_errno(operation.c_str(), path, cause);
    return -1;
  }
  if (!file.place_replacing()) {
    set_last_error("%s: %s", operation.c_str(), file.reason().c_str());
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {
#define DEFINE_NETWORK_SAVE(S, C)                                                        \
  int save_network_neurons_TYPE_##S(const neurons_TYPE_##S *first, const char *path) {   \
    return neurons::detail::guard_c_boundary("save_network_neurons_TYPE_" #S, -1,        \
                                             [&] { return save_network(first, path); }); \
  }
NEURONS_TENSOR_TYPES(DEFINE_NETWORK_SAVE)
#undef DEFINE_NETWORK_SAVE
}
