// The Q-learning agent's records: the layer functions of its networks, the three networks, the
// run status, the display settings, the learning parameters and the agent itself, with their
// construction and release.
#include <cstdlib>
#include <cstring>

#include "display/feed.h"
#include "agent/layer_functions.h"
#include "agent/learn_to_drive.h"
#include "sim/drive_alloc.h"

namespace {

using drive::detail::alloc_record;
using drive::detail::alloc_zeroed;

// Every run starts below any score an episode can reach, so its first episode is a new best.
constexpr long kInitialBestScore = -10000;
// The text buffer gets one byte more than this, for its terminating zero.
constexpr size_t kTextSpaces = 128;

// Builds one of the agent's networks from the layout; only main draws random weights, the
// others are overwritten with main's right after.
neurons_TYPE_FLOAT *build_network(const config_layers *config, bool random, float min, float max,
                                  int32_t levels) {
  neurons_TYPE_FLOAT *net = nullptr;
  // The call receives the address of net and stores the network there, so the null above is only
  // the value before that.
  setup_networks_alloutputs_config_TYPE_FLOAT(&net, config, random, min, max, levels);
  return net;
}

// Gives every layer the same functions, the output layer included, so make_output_linear has to
// run after it; the other way round, reLU would come back on the output and cut negative action
// values to 0.
void setup_network(neurons_TYPE_FLOAT *net, size_t nb_prod_thread, size_t nb_calc_thread,
                   float learning_rate) {
  setup_all_layers_functions_TYPE_FLOAT(net, tensorContractnProdThread_TYPE_FLOAT,
                                        tensorProdThread_TYPE_FLOAT, D_L2, L2, reLU, d_reLU);
  setup_all_layers_params_TYPE_FLOAT(net, nb_prod_thread, nb_calc_thread, learning_rate);
}

// Returns null for a null network, which make_output_linear checks for.
neurons_TYPE_FLOAT *last_layer(neurons_TYPE_FLOAT *net) {
  while (net != nullptr && net->next != nullptr) net = net->next;
  return net;
}

// The output layer estimates action values, which may be any real number: it stays linear.
void make_output_linear(neurons_TYPE_FLOAT *net) {
  neurons_TYPE_FLOAT *last = last_layer(net);
  if (last == nullptr) return;
  last->func_activation = id;
  last->func_dactivation = constOne;
}

// Walks both networks in lockstep and stops at the end of the shorter one. Layers lacking a weight
// tensor on either side are skipped. Only weight_in is copied; functions, rates and other layer
// settings stay as they are.
void copy_weights(neurons_TYPE_FLOAT *to, const neurons_TYPE_FLOAT *from) {
  for (; to != nullptr && from != nullptr; to = to->next, from = from->next)
    if (to->weight_in != nullptr && from->weight_in != nullptr)
      copy_tensor_TYPE_FLOAT(to->weight_in, from->weight_in);
}

}  // namespace

extern "C" {

// Indexed by action number. Only 0 to 2 have names, and log_action hands the entry on as text
// without a null check, so an action chosen by a network must stay below 3.
const char *action_name[8] = {"LEFT",  "CENTER", "RIGHT", nullptr,
                              nullptr, nullptr,  nullptr, nullptr};

/* ---- layer functions ---- */

float reLU(float x) { return drive::relu_value(x); }
// At exactly 0 the slope is taken as 0, matching the strict comparison in reLU.
float d_reLU(float x) { return drive::relu_slope(x); }
float id(float x) { return x; }
float constOne(float) { return 1.0f; }
// The half makes the slope with respect to o come out as plain o - t: for t = 1 and o = 3 the loss
// is 2 and D_L2 gives 2.
float L2(float t, float o) { return (o - t) * (o - t) / 2.0f; }
float D_L2(float t, float o) { return drive::squared_loss_slope(t, o); }

/* ---- networks ---- */

nework_qlearning *create_nework_qlearning(config_layers *config, bool, float min, float max,
                                          int32_t levels, size_t nb_prod_thread,
                                          size_t nb_calc_thread, float learning_rate) {
  auto *n = alloc_record<nework_qlearning>();
  n->config = config;
  // main has to exist before the two copies below, which read its weights.
  n->main = build_network(config, true, min, max, levels);
  n->target = build_network(config, false, min, max, levels);
  copy_weight_in_networks_from_main_to_target(n);
  n->best = build_network(config, false, min, max, levels);
  copy_weight_in_networks_from_main_to_best(n);
  for (neurons_TYPE_FLOAT *net : {n->main, n->target, n->best}) {
    setup_network(net, nb_prod_thread, nb_calc_thread, learning_rate);
    make_output_linear(net);
  }
  return n;
}

void copy_weight_in_networks_from_main_to_target(nework_qlearning *n) {
  copy_weights(n->target, n->main);
}

void copy_weight_in_networks_from_main_to_best(nework_qlearning *n) {
  copy_weights(n->best, n->main);
}

// Frees the layout too, so a config handed to create_nework_qlearning must not be freed by its
// caller or shared with another record.
void free_networks_qlearning(nework_qlearning *n) {
  free_neurons_TYPE_FLOAT(n->main);
  free_neurons_TYPE_FLOAT(n->target);
  free_neurons_TYPE_FLOAT(n->best);
  free_config_layers(n->config);
  std::free(n);
}

/* ---- run status ---- */

status_qlearning *create_status_qlearning(void) {
  auto *s = alloc_record<status_qlearning>();
  s->list_0 = create_var_list_TYPE_L_INT();
  s->list_1 = create_var_list_TYPE_L_INT();
  s->best_scores = create_var_list_TYPE_L_INT();
  s->stop = 0;
  s->mutex = alloc_record<pthread_mutex_t>();
  pthread_mutex_init(s->mutex, nullptr);
  // The list must never be empty: record_if_best reads the value of its last element without
  // checking that there is one.
  push_back_list_TYPE_L_INT(s->best_scores, kInitialBestScore);
  s->steps_since_sync = 0;
  s->total_steps = 0;
  s->episode = 0;
  // Action 1 is "CENTER", so a valid name can be looked up before the first choice is made.
  s->last_action = 1;
  return s;
}

void free_status_qlearning(status_qlearning *s) {
  free_all_var_list_TYPE_L_INT(s->list_0);
  free_all_var_list_TYPE_L_INT(s->list_1);
  free_all_var_list_TYPE_L_INT(s->best_scores);
  // No thread may still hold or wait for the mutex here; learn_to_drive joins the display thread
  // before it returns.
  pthread_mutex_destroy(s->mutex);
  std::free(s->mutex);
  std::free(s);
}

/* ---- display settings and learning parameters ---- */

delay_params *create_delay_params(size_t first_delay, size_t print_delay) {
  auto *d = alloc_record<delay_params>();
  d->first_delay = first_delay;
  d->print_delay = print_delay;
  return d;
}

void free_delay_params(delay_params *d) { std::free(d); }

print_params *create_print_params(float step_x, float step_y, delay_params *delay) {
  auto *p = alloc_record<print_params>();
  p->show = true;
  p->step_x = step_x;
  p->step_y = step_y;
  p->delay = delay;
  p->text = alloc_zeroed<char>(kTextSpaces + 1);
  // Fills all but the last byte, which stays zero from the allocation and ends the string.
  std::memset(p->text, ' ', kTextSpaces);
  // This mutex lies inside the record, unlike the status one, so the record must be used through
  // its pointer and not copied by value.
  pthread_mutex_init(&p->mutex, nullptr);
  return p;
}

void free_print_params(print_params *p) {
  std::free(p->text);
  pthread_mutex_destroy(&p->mutex);
  free_delay_params(p->delay);
  std::free(p);
}

qlearning_params *create_qlearning_params(float gamma, float learning_rate, float spare_factor,
                                          float epsilon, size_t sync_interval, size_t nb_episodes) {
  auto *p = alloc_record<qlearning_params>();
  p->gamma = gamma;
  p->learning_rate = learning_rate;
  p->lr_decay = 0.995f;
  p->lr_min = 0.0001f;
  p->spare_factor = spare_factor;
  p->epsilon = epsilon;
  // By the rule in the header, an epsilon starting at 1 falls below 0.01 after 919 training steps
  // (0.995^919 is about 0.00999) and then stays there, slightly under the minimum.
  p->epsilon_decay = 0.995f;
  p->epsilon_min = 0.01f;
  // run_training_step counts first and then tests with "greater than", so an interval of 100
  // refreshes target on the 101st step since the last refresh.
  p->sync_interval = sync_interval;
  p->nb_episodes = nb_episodes;
  return p;
}

void free_qlearning_params(qlearning_params *p) { std::free(p); }

/* ---- the agent ---- */

RL_agent *create_RL_agent(nework_qlearning *networks, vehicle *v, status_qlearning *status,
                          print_params *print, qlearning_params *params) {
  auto *a = alloc_record<RL_agent>();
  a->networks = networks;
  a->vehicle = v;
  a->status = status;
  a->print = print;
  a->params = params;
  // The feed comes after the five records are attached, because publishing is given nothing but
  // the agent.
  a->feed = drive::detail::create_display_feed();
  // a display started on this agent shows its state from the first frame
  drive::detail::publish_display_feed(a);
  return a;
}

// The agent owns all it was created with, so none of those records may be shared with a second
// agent or freed separately. Call it only once no display thread is using the agent.
void free_RL_agent(RL_agent *a) {
  free_qlearning_params(a->params);
  free_print_params(a->print);
  free_status_qlearning(a->status);
  free_networks_qlearning(a->networks);
  free_vehicle(a->vehicle);
  drive::detail::free_display_feed(a->feed);
  std::free(a);
}

}  // extern "C"
