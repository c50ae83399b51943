// The feed between the training thread and the display thread: the training thread's copy of
// the shown values, and the display's copy of that copy.
#include "display/feed.h"

#include <cstring>

namespace drive::detail {

namespace {

bool same_shape(const tensor_TYPE_FLOAT *a, const tensor_TYPE_FLOAT *b) {
  if (a->dim->size != b->dim->size) return false;
  return std::memcmp(a->dim->perm, b->dim->perm, a->dim->size * sizeof(size_t)) == 0;
}

// dst becomes a copy of src (null for null); an existing dst of the same shape is reused, so a
// run allocates only for its first frames.
void keep_copy(tensor_TYPE_FLOAT *&dst, const tensor_TYPE_FLOAT *src) {
  if (src == nullptr) {
    free_tensor_TYPE_FLOAT(dst);
    dst = nullptr;
    return;
  }
  if (dst != nullptr && same_shape(dst, src)) {
    copy_tensor_TYPE_FLOAT(dst, src);
    return;
  }
  free_tensor_TYPE_FLOAT(dst);
  dst = CLONE_TENSOR_TYPE_FLOAT(src);
}

void keep_copies(std::vector<tensor_TYPE_FLOAT *> &dst, size_t n,
                 const tensor_TYPE_FLOAT *const *src) {
  while (dst.size() > n) {
    free_tensor_TYPE_FLOAT(dst.back());
    dst.pop_back();
  }
  dst.resize(n, nullptr);
  for (size_t k = 0; k < n; ++k) keep_copy(dst[k], src[k]);
}

const tensor_TYPE_FLOAT *first_output(const neurons_TYPE_FLOAT *net) {
  return net != nullptr ? net->output : nullptr;
}

// Fills frame from the live records; runs on the thread that changes them.
void capture(const RL_agent *a, display_frame &frame) {
  const nework_qlearning *n = a->networks;
  if (n != nullptr) {
    keep_copy(frame.target_input, first_output(n->target));
    keep_copy(frame.main_input, first_output(n->main));
    std::vector<const tensor_TYPE_FLOAT *> outputs;
    for (const neurons_TYPE_FLOAT *l = n->main; l != nullptr; l = l->next)
      outputs.push_back(l->output);
    keep_copies(frame.main_outputs, outputs.size(), outputs.data());
  }
  if (a->vehicle != nullptr) {
    frame.direction = a->vehicle->direction;
    frame.score = a->vehicle->status->score;
    std::memcpy(frame.log, a->vehicle->status->log, sizeof frame.log);
    frame.log[sizeof frame.log - 1] = '\0';
  }
  frame.best_scores.clear();
  if (a->status != nullptr)
    // the list's own cursor is left where it is
    for (const node_list_TYPE_L_INT *c = a->status->best_scores->begin; c != nullptr; c = c->next)
      frame.best_scores.push_back(c->value);
}

}  // namespace

display_frame::~display_frame() {
  free_tensor_TYPE_FLOAT(target_input);
  free_tensor_TYPE_FLOAT(main_input);
  for (tensor_TYPE_FLOAT *t : main_outputs) free_tensor_TYPE_FLOAT(t);
}

void display_frame::copy_from(const display_frame &other) {
  keep_copy(target_input, other.target_input);
  keep_copy(main_input, other.main_input);
  keep_copies(main_outputs, other.main_outputs.size(), other.main_outputs.data());
  direction = other.direction;
  score = other.score;
  std::memcpy(log, other.log, sizeof log);
  best_scores = other.best_scores;
}

display_feed *create_display_feed() {
  auto *feed = new display_feed;
  pthread_mutex_init(&feed->lock, nullptr);
  return feed;
}

void free_display_feed(display_feed *feed) {
  if (feed == nullptr) return;
  pthread_mutex_destroy(&feed->lock);
  delete feed;
}

void publish_display_feed(RL_agent *a) {
  display_feed *feed = a->feed;
  if (feed == nullptr) return;
  // the display is copying the feed: this step goes unshown rather than keeping training waiting
  if (pthread_mutex_trylock(&feed->lock) != 0) return;
  capture(a, feed->frame);
  pthread_mutex_unlock(&feed->lock);
}

bool take_display_frame(const RL_agent *a, display_frame &frame) {
  display_feed *feed = a->feed;
  if (feed == nullptr) return false;
  pthread_mutex_lock(&feed->lock);
  frame.copy_from(feed->frame);
  pthread_mutex_unlock(&feed->lock);
  return true;
}

}  // namespace drive::detail
