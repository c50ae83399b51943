// The agent's step without its per-step temporaries, against the literal forms: the training
// step against one that builds its target tensor anew, copies it into the last layer and frees it,
// and the action log entry against the formatted-output call.
#include "agent/agent_step.h"
#include "neurons/runtime/seed.h"
#include "testing/agent_fixture.h"

namespace {

using namespace agent_testing;

// The training step as a sequence of library calls with a temporary target tensor.
void reference_train(RL_agent *a, int32_t action) {
  nework_qlearning *n = a->networks;
  const vehicle *v = a->vehicle;
  tensor_TYPE_FLOAT *q_s = nullptr;
  neurons_TYPE_FLOAT *last =
      calculate_output_by_network_neurons_TYPE_FLOAT(n->main, v->old_sensors, &q_s);
  tensor_TYPE_FLOAT *q_next = nullptr;
  calculate_output_by_network_neurons_TYPE_FLOAT(n->target, v->sensors, &q_next);
  tensor_TYPE_FLOAT *y = CREATE_TENSOR_FROM_CPY_DIM_TYPE_FLOAT(q_s->dim);
  copy_tensor_TYPE_FLOAT(y, q_s);
  if (v->status->ended) {
    y->x[action] = -100.0f;
  } else {
    const float m = MAX_ARRAY_TYPE_FLOAT(q_next->x, q_next->dim->rank);
    y->x[action] = m * a->params->gamma + static_cast<float>(v->status->reward);
  }
  copy_tensor_TYPE_FLOAT(last->target, y);
  for (neurons_TYPE_FLOAT *l = last; l->previous != nullptr; l = l->previous) {
    calc_delta_neurons_TYPE_FLOAT(l);
    update_weight_neurons_TYPE_FLOAT(l);
  }
  qlearning_params *p = a->params;
  float rate = n->main->learning_rate;
  if (!(rate < p->lr_min)) rate *= p->lr_decay;
  for (neurons_TYPE_FLOAT *l = n->main; l != nullptr; l = l->next) l->learning_rate = rate;
  if (!(p->epsilon < p->epsilon_min)) p->epsilon *= p->epsilon_decay;
  free_tensor_TYPE_FLOAT(y);
}

std::string bits_of(const tensor_TYPE_FLOAT *t) {
  if (t == nullptr) return "null";
  return std::string(reinterpret_cast<const char *>(t->x), t->dim->rank * sizeof(float));
}

// Everything a training step changes in main: per layer its inputs, sums, outputs, target,
// weights, error terms and rate; and the exploration threshold.
std::string training_state(const RL_agent *a) {
  std::string s;
  for (const neurons_TYPE_FLOAT *l = a->networks->main; l != nullptr; l = l->next) {
    for (const tensor_TYPE_FLOAT *t :
         {l->input, l->net, l->output, l->target, l->weight_in, l->weight_out, l->delta_out})
      s += bits_of(t) + "|";
    s.append(reinterpret_cast<const char *>(&l->learning_rate), sizeof l->learning_rate);
  }
  s.append(reinterpret_cast<const char *>(&a->params->epsilon), sizeof a->params->epsilon);
  return s;
}

// Two agents made alike, one trained by train_qlearning and one by the reference, driven by the
// same actions on the large track from the same starts, stay equal bit for bit.
TEST(TrainingStep, SameBitsAsATemporaryTargetTensor) {
  const std::vector<Box> track = learning_track_boxes('E');
  neurons_seed(5);
  Agent fast = make_agent(track, 0.001f, 0.99f, 1);
  neurons_seed(5);
  Agent literal = make_agent(track, 0.001f, 0.99f, 1);
  ASSERT_EQ(training_state(fast.get()), training_state(literal.get()));
  std::mt19937 rng(3);
  std::discrete_distribution<int> actions({1, 6, 1});
  size_t episodes = 0;
  for (unsigned step = 0; step < 3000 && !HasFailure(); ++step) {
    const int32_t action = actions(rng);
    step_vehicle(fast->vehicle, action);
    step_vehicle(literal->vehicle, action);
    train_qlearning(fast.get(), action);
    reference_train(literal.get(), action);
    ASSERT_EQ(training_state(fast.get()), training_state(literal.get())) << "step " << step;
    if (fast->vehicle->status->ended) {
      // the same starts for both: each reset draws from a generator seeded alike
      neurons_seed(step);
      reset(fast->vehicle);
      neurons_seed(step);
      reset(literal->vehicle);
      ++episodes;
    }
  }
  EXPECT_GT(episodes, 0u) << "no episode ended: the ended targets were not compared";
}

TEST(ActionLog, EntriesAsTheFormattedOutputCallWritesThem) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float headings[] = {0,     12,      -3,       359,   -359,        1,     -1,   0.5f,
                            -0.5f, 1.5f,    2.5f,     -2.5f, 123.4f,      -0.0f, nan,  inf,
                            -inf,  9999999, -9999999, 1e7f,  16777216.0f, -1e9f, 1e30f};
  const std::string long_name(100, 'x');
  const char *names[] = {"LEFT", "CENTER", "RIGHT", "", long_name.c_str()};
  for (const size_t size : {size_t{64}, size_t{1}, size_t{6}, size_t{12}}) {
    for (const float heading : headings) {
      for (const char *name : names) {
        SCOPED_TRACE(std::to_string(heading) + " " + name + " in " + std::to_string(size));
        char want[64];
        char got[64];
        std::memset(want, '#', sizeof want);
        std::memset(got, '#', sizeof got);
        std::snprintf(want, size, " dir:%.0f : %s, ", static_cast<double>(heading), name);
        drive::format_action_entry(got, size, heading, name);
        EXPECT_EQ(std::string(got, sizeof got), std::string(want, sizeof want));
      }
    }
  }
}

}  // namespace
