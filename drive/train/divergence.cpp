// The check of a run's outputs after each step, and the line a diverged run ends with.
#include "train/divergence.h"

#include <cmath>
#include <cstdio>

namespace drive {

const neurons_TYPE_FLOAT *last_layer_of(const neurons_TYPE_FLOAT *first) {
  const neurons_TYPE_FLOAT *layer = first;
  while (layer != nullptr && layer->next != nullptr) layer = layer->next;
  return layer;
}

bool outputs_finite(const neurons_TYPE_FLOAT *layer) {
  if (layer == nullptr || layer->output == nullptr) return true;
  const tensor_TYPE_FLOAT *out = layer->output;
  bool finite = true;
  // no early exit: the three action values are always all read
  for (size_t j = 0; j < out->dim->rank; ++j) finite = finite && std::isfinite(out->x[j]);
  return finite;
}

std::string divergence_line(const divergence &d) {
  char line[400];
  std::snprintf(line, sizeof line,
                "the networks diverged: an action value turned not-a-number or infinite at step "
                "%llu (episode %llu), learning rate %.9g in force; nothing more was written. Try a "
                "lower --rate (below 0.0001 it never decays; the default is 0.000003) or "
                "--replay with --huber",
                static_cast<unsigned long long>(d.step), static_cast<unsigned long long>(d.episode),
                static_cast<double>(d.learning_rate));
  return line;
}

}  // namespace drive
