// The display thread of a training run: until the run stops it redraws the map with the vehicle,
// the networks' inputs and outputs, the action, the exploration threshold and the best scores.
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "display_feed.h"
#include "learn_to_drive.h"

namespace {

using drive::detail::display_frame;
using drive::detail::load_shared;

constexpr int kFramesBetweenClears = 20;  // the screen is cleared after every 21st frame
constexpr size_t kLabelSize = 82;

const char *shown_action(int32_t action) {
  const int32_t k = ((action % 3) + 3) % 3;
  return action_name[k];
}

float element_or_zero(const tensor_TYPE_FLOAT *t, size_t j) {
  return t != nullptr && j < t->dim->rank ? t->x[j] : 0.0f;
}

// Sleeps the whole pause, also when a signal interrupts it; nanosleep takes any length, where
// usleep may refuse a second or more.
void pause_microseconds(uint32_t us) {
  timespec left{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The map with the vehicle: its position is read under the vehicle's mutex, as the training
// thread moves it; the log shown is the frame's copy.
void draw_map(RL_agent *a, const display_frame &frame) {
  vehicle *live = a->vehicle;
  game_status shown{};
  for (size_t k = 0; k < sizeof shown.log; ++k) shown.log[k] = frame.log[k];
  vehicle view{};
  view.position = live->position;
  view.blocks = live->blocks;
  view.status = &shown;
  pthread_mutex_lock(&live->mutex);
  print_vehicle_n_path(&view, a->print->step_x, a->print->step_y);
  pthread_mutex_unlock(&live->mutex);
}

void print_frame(RL_agent *a, const display_frame &frame) {
  status_qlearning *status = a->status;
  draw_map(a, frame);
  std::printf("%s ", a->print->text);
  std::printf("ep: %ld\n", static_cast<long>(load_shared(status->episode)));
  const size_t inputs = frame.main_input != nullptr ? frame.main_input->dim->rank : 0;
  for (size_t j = 0; j < inputs; ++j)
    std::printf("{sensro[%s]:%f  vs oldsens[%s]: %f}\n", action_name[j % 3],
                static_cast<double>(element_or_zero(frame.target_input, j)), action_name[j % 3],
                static_cast<double>(element_or_zero(frame.main_input, j)));
  const int32_t last_action = load_shared(status->last_action);
  std::printf("\n< %5.2f > ( %s  ) \n", static_cast<double>(frame.direction),
              shown_action(last_action));
  for (size_t k = 0; k < frame.main_outputs.size(); ++k) {
    char label[kLabelSize];
    std::snprintf(label, sizeof label, "%s layer %ld", "net_main_out", static_cast<long>(k));
    if (frame.main_outputs[k] != nullptr) print_tensor_msg_TYPE_FLOAT(frame.main_outputs[k], label);
  }
  std::printf(" action : %d , factor : %f nb_episodes : %ld \n", last_action,
              static_cast<double>(load_shared(a->params->epsilon)),
              static_cast<long>(load_shared(status->total_steps)));
  for (long score : frame.best_scores) std::printf(" | %ld |,", score);
  std::printf("[%ld] %s ", static_cast<long>(frame.score), a->print->text);
  std::fflush(stdout);
}

}  // namespace

extern "C" {

void *runPrint(void *agent) {
  auto *a = static_cast<RL_agent *>(agent);
  display_frame frame;
  int frames = 0;
  while (is_ending(a->status) == 0) {
    if (a->print->show && drive::detail::take_display_frame(a, frame)) print_frame(a, frame);
    pause_microseconds(static_cast<uint32_t>(a->print->delay->print_delay * 1000));
    frames += 1;
    if (frames > kFramesBetweenClears) {
      frames = 0;
      clear_screen();
      std::fflush(stdout);
    }
  }
  return nullptr;
}

int32_t is_ending(status_qlearning *s) {
  pthread_mutex_lock(s->mutex);
  const int32_t stop = s->stop;
  pthread_mutex_unlock(s->mutex);
  return stop;
}

}  // extern "C"
