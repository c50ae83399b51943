// The replay learner's minibatches over many steps against the same minibatches computed on a clone
// set of main: the clones get the drawn states before, target and main predict the states after
// with the library's batched prediction, and the clone set's batched halves make the step. Main's
// and target's weights must agree bit for bit after every minibatch, whatever the levers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent/replay_learner.h"
#include "agent/replay_memory.h"
#include "neurons/neuron/batch_step.h"
#include "neurons/runtime/errors.h"
#include "testing/agent_fixture.h"

namespace {

using agent_testing::layout;
using drive::dqn_settings;
using drive::replay_learner;
using drive::replay_memory;

// An agent's pair of networks with the agent's functions.
struct Pair {
  nework_qlearning *n;
  explicit Pair(unsigned seed) {
    // Seeding just before the build fixes the draws the networks start from, so two pairs made
    // with the same seed hold the same weights. The bitwise comparisons rest on that start.
    neurons_seed(seed);
    n = create_nework_qlearning(layout({3, 24, 24, 3}), true, -0.5f, 0.5f, 500, 2, 4, 0.01f);
    // target lags behind main, as after some steps without a copy
    for (neurons_TYPE_FLOAT *l = n->target->next; l != nullptr; l = l->next)
      for (size_t p = 0; p < l->weight_in->dim->rank; p += 3) l->weight_in->x[p] *= 0.5f;
  }
  ~Pair() { free_networks_qlearning(n); }
  // A copy would hold the same pointer, and the two destructors would free the networks twice.
  Pair(const Pair &) = delete;
  Pair &operator=(const Pair &) = delete;
};

void set_rate(neurons_TYPE_FLOAT *net, float rate) {
  // The rate is a field of each layer, so the whole chain is walked from the first layer. Setting
  // it on the first alone would leave the later ones at the old rate.
  for (neurons_TYPE_FLOAT *l = net; l != nullptr; l = l->next) l->learning_rate = rate;
}

tensor_TYPE_FLOAT *vector_of(size_t n) { return CREATE_TENSOR_TYPE_FLOAT(init_copy_dim(&n, 1)); }

// The minibatch on a clone set of main, every clone on the calling thread.
class clone_set_minibatch {
 public:
  clone_set_minibatch(neurons_TYPE_FLOAT *main, neurons_TYPE_FLOAT *target, const config_layers *l,
                      const dqn_settings &s, float gamma)
      : s_(drive::settings_in_force(s)), gamma_(gamma), main_(main), target_(target) {
    // The size comes from s_, the settings after settings_in_force, and not from the argument.
    // Everything below, the destructor included, counts with this same value.
    const size_t b = s_.batch;
    set_ = create_cloneuronset_from_base_conf_TYPE_FLOAT(
        main, create_config_layers(l->nb_layers, l->sizes, l->perms), b);
    for (size_t i = 0; i < b; ++i)
      for (neurons_TYPE_FLOAT *c = set_->clones[i]; c != nullptr; c = c->next) {
        c->func_contract_prod = tensorContractnProdThread_TYPE_FLOAT;
        c->func_prod = tensorProdThread_TYPE_FLOAT;
        c->nb_prod_thread = 1;
        c->nb_calc_thread = 1;
      }
    const size_t width = main->output->dim->rank;
    shape_ = init_copy_dim(&width, 1);
    // Both vectors get their final size before the loop takes the addresses of their elements.
    // Growing them later could move the elements and leave in_ and next_ pointing at freed memory.
    before_.resize(b);
    after_.resize(b);
    for (size_t j = 0; j < b; ++j) {
      // These tensors are bare views: they share one dimension, and train points their x at the
      // states of the drawn slots. Neither is theirs to free, so the destructor releases shape_
      // once and gives only the tensors from vector_of to the library.
      before_[j].dim = after_[j].dim = shape_;
      in_.push_back(&before_[j]);
      next_.push_back(&after_[j]);
      targets_.push_back(vector_of(actions_));
      main_next_.push_back(vector_of(actions_));
      target_next_.push_back(vector_of(actions_));
    }
  }
  ~clone_set_minibatch() {
    for (size_t j = 0; j < s_.batch; ++j) {
      free_tensor_TYPE_FLOAT(targets_[j]);
      free_tensor_TYPE_FLOAT(main_next_[j]);
      free_tensor_TYPE_FLOAT(target_next_[j]);
    }
    free_dimension(shape_);
    free_cloneuronset_TYPE_FLOAT(set_);
  }
  clone_set_minibatch(const clone_set_minibatch &) = delete;
  clone_set_minibatch &operator=(const clone_set_minibatch &) = delete;

  // One minibatch on the slots drawn from m; the norm of its gradient when it was clipped, else 0.
  double train(const replay_memory &m, const std::vector<size_t> &slots) {
    const size_t b = s_.batch;
    for (size_t j = 0; j < b; ++j) {
      before_[j].x = const_cast<float *>(m.before(slots[j]));
      after_[j].x = const_cast<float *>(m.after(slots[j]));
    }
    // The states after are predicted before the backward half moves main, since a target value
    // must come from the weights that the minibatch starts with. Main's prediction is needed only
    // for double DQN, where the target value takes both networks' outputs.
    if (s_.double_dqn) neurons_batch_predict_TYPE_FLOAT(main_, b, next_.data(), main_next_.data());
    neurons_batch_predict_TYPE_FLOAT(target_, b, next_.data(), target_next_.data());
    EXPECT_EQ(neurons_batch_forward_cloneuronset_TYPE_FLOAT(set_, in_.data()), 0)
        << neurons_last_error();
    for (size_t j = 0; j < b; ++j) {
      const size_t k = slots[j];
      const float *q_main = s_.double_dqn ? main_next_[j]->x : nullptr;
      const float *q_target = target_next_[j]->x;
      // This is the value of an ended step, which stays in place when a one-step transition ended:
      // with reward_scale 0.01 it is -1. With n_step above 1 the slot's own return and discount
      // are used instead, and n_step_target_value is told of the end itself.
      float value = -100.0f * s_.reward_scale;
      if (s_.n_step > 1)
        value = drive::n_step_target_value(q_target, q_main, actions_, m.step_return(k),
                                           m.discount(k), m.ended(k));
      else if (!m.ended(k))
        value = drive::dqn_target_value(q_target, q_main, actions_, gamma_, m.reward(k), false,
                                        s_.reward_scale);
      neurons_TYPE_FLOAT *last = set_->clones[j];
      while (last->next != nullptr) last = last->next;
      // The target starts as the clone's own output and differs from it just at the action taken.
      // The other two actions then have no error and add nothing to the gradient. The forward half
      // must have run first, as it fills these outputs.
      std::memcpy(targets_[j]->x, last->output->x, actions_ * sizeof(float));
      targets_[j]->x[m.action(k)] = value;
    }
    // Main's weights are laid end to end in the order of weights_of before the backward half
    // changes them. clip_step needs them to measure how far the step went and to shorten it.
    std::vector<float> saved;
    for (const tensor_TYPE_FLOAT *w : agent_testing::weights_of(main_))
      saved.insert(saved.end(), w->x, w->x + w->dim->rank);
    EXPECT_EQ(neurons_batch_backward_cloneuronset_TYPE_FLOAT(set_, targets_.data()), 0)
        << neurons_last_error();
    double clipped = 0;
    if (s_.clip_norm > 0) {
      // Clipping works on a step already taken: the distance from the saved weights over the rate
      // gives the gradient's norm. It comes before the blend, so that target moves towards the
      // weights main ends up with.
      const double norm = drive::clip_step(main_, saved.data(), main_->learning_rate, s_.clip_norm);
      if (norm > s_.clip_norm) clipped = norm;
    }
    if (s_.tau > 0) drive::blend_weights(target_, main_, s_.tau);
    return clipped;
  }

 private:
  dqn_settings s_;
  float gamma_;
  neurons_TYPE_FLOAT *main_, *target_;
  // Must match the width of the last layer in Pair's layout, because it sizes the target tensors
  // and the copy out of a clone's output.
  size_t actions_ = 3;
  cloneuronset_TYPE_FLOAT *set_;
  dimension *shape_;
  std::vector<tensor_TYPE_FLOAT> before_, after_;
  std::vector<tensor_TYPE_FLOAT *> in_, next_, targets_, main_next_, target_next_;
};

// The comparison is on bytes, which is stricter than == on floats: 0.0 and -0.0 count as
// different. Networks with other numbers or sizes of weights are unequal rather than compared past
// their end.
bool same_bits(const neurons_TYPE_FLOAT *a, const neurons_TYPE_FLOAT *b) {
  const auto wa = agent_testing::weights_of(a), wb = agent_testing::weights_of(b);
  if (wa.size() != wb.size()) return false;
  for (size_t k = 0; k < wa.size(); ++k)
    if (wa[k]->dim->rank != wb[k]->dim->rank ||
        std::memcmp(wa[k]->x, wb[k]->x, wa[k]->dim->rank * sizeof(float)) != 0)
      return false;
  return true;
}

// The off values are 0 for clip_norm, tau and huber, and 1 for n_step and reward_scale. The cases
// fill the fields by position: "all_B1" means batch 1, double, 3 steps, clip 0.5, tau 0.05, huber
// 1 and scale 0.5.
struct LeverCase {
  const char *what;
  size_t batch;
  bool double_dqn;
  size_t n_step;
  float clip_norm;
  float tau;
  float huber;
  float reward_scale;
};

void PrintTo(const LeverCase &c, std::ostream *os) { *os << c.what; }

class ReplayBatches : public ::testing::TestWithParam<LeverCase> {
 protected:
  // The delta is set through a free function and belongs to no network, so one case's value would
  // otherwise carry over into the next test.
  void TearDown() override { drive::set_huber_delta(1.0f); }
};

TEST_P(ReplayBatches, EveryMinibatchIsTheCloneSetsStepBitForBit) {
  const LeverCase c = GetParam();
  agent_testing::EndianGuard endian_true(true);
  Pair learned(7), reference(7);
  ASSERT_TRUE(same_bits(learned.n->main, reference.n->main));
  dqn_settings s;
  s.replay = 97;  // wraps round several times
  s.batch = c.batch;
  s.double_dqn = c.double_dqn;
  s.n_step = c.n_step;
  s.clip_norm = c.clip_norm;
  s.tau = c.tau;
  s.huber_delta = c.huber;
  s.reward_scale = c.reward_scale;
  const float gamma = 0.95f;
  replay_learner learner(learned.n->main, learned.n->target, learned.n->config, s, gamma);
  // The functions go on the reference's main before by_clones is built, because its constructor
  // makes the clones from main.
  if (c.huber > 0)
    for (neurons_TYPE_FLOAT *l = reference.n->main; l != nullptr; l = l->next) {
      l->func_dloss = drive::huber_dloss;
      l->func_loss = drive::huber_loss;
    }
  clone_set_minibatch by_clones(reference.n->main, reference.n->target, reference.n->config, s,
                                gamma);
  size_t clipped = 0, ended = 0;
  float state[3] = {0.4f, 0.6f, 0.5f};
  // Sixty rounds of five steps run t from 0 to 299, about three turns of the 97 slots. The first
  // minibatch draws from at most five entries, so larger batches hold the same slot several times.
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    // a few steps of made-up episodes: states drifting, rewards of both signs, some ends
    for (int i = 0; i < 5; ++i) {
      const int t = round * 5 + i;
      const float after[3] = {state[0] * 0.9f + 0.07f * static_cast<float>(t % 7),
                              1.0f - state[1] * 0.8f, state[2] + 0.03f * static_cast<float>(t % 3)};
      const bool end = t % 11 == 10;
      ended += end;
      learner.record(state, t % 3, t % 4 == 0 ? -1000 : 100 + t, end, after);
      // The next step starts where this one arrived, which is what lets the n-step returns run on
      // across steps. After an end (t = 10, 21, 32 and so on) two elements are set anew and the
      // chain breaks.
      std::memcpy(state, after, sizeof state);
      if (end) {  // the next episode starts elsewhere
        state[0] = 0.1f * static_cast<float>(t % 5);
        state[2] = 0.5f;
      }
    }
    // the rate moves between minibatches, as its decay and schedules move it
    const float rate = 0.01f / (1.0f + 0.05f * static_cast<float>(round));
    set_rate(learned.n->main, rate);
    set_rate(reference.n->main, rate);
    const replay_memory &m = learner.memory();
    // The test draws the slots itself, then seeds again with the same number so that
    // train_minibatch meets the same random sequence. The reference's step in between cannot shift
    // the draws.
    neurons_seed(1000 + round);
    std::vector<size_t> slots(c.batch);
    for (size_t &k : slots) k = drive::uniform_index(m.size(), xrand);
    clipped += by_clones.train(m, slots) > 0;
    neurons_seed(1000 + round);
    const size_t *drawn = learner.train_minibatch(xrand);
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(std::vector<size_t>(drawn, drawn + c.batch), slots);
    ASSERT_TRUE(same_bits(learned.n->main, reference.n->main));
    ASSERT_TRUE(same_bits(learned.n->target, reference.n->target));
    // Copies fall after rounds 19, 39 and 59. The comparisons of the following rounds then run on
    // a target that was replaced whole, also in the cases where tau blends it.
    if (round % 20 == 19) {  // a target copy, as target_sync makes it
      copy_weight_in_neurons_TYPE_FLOAT(learned.n->target, learned.n->main);
      copy_weight_in_neurons_TYPE_FLOAT(reference.n->target, reference.n->main);
    }
  }
  EXPECT_GT(ended, 0u);
  EXPECT_EQ(learner.minibatches(), 60u);
  // the clip is exercised: it scaled some of the steps down
  if (c.clip_norm > 0) {
    EXPECT_GT(clipped, 0u);
  }
  // and the steps moved main away from where it started
  Pair untouched(7);
  // A pair from the same seed stands for the starting weights. Without this check, two learners
  // that both did nothing would pass.
  EXPECT_FALSE(same_bits(learned.n->main, untouched.n->main));
}

// GoogleTest builds the test names from what, so the names must be unique and keep to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Levers, ReplayBatches,
                         ::testing::Values(LeverCase{"plain_B1", 1, false, 1, 0, 0, 0, 1},
                                           LeverCase{"plain_B32", 32, false, 1, 0, 0, 0, 1},
                                           LeverCase{"plain_B64", 64, false, 1, 0, 0, 0, 1},
                                           LeverCase{"double_B32", 32, true, 1, 0, 0, 0, 1},
                                           LeverCase{"huber_B32", 32, false, 1, 0, 0, 0.5f, 1},
                                           LeverCase{"double_huber_B64", 64, true, 1, 0, 0, 100, 1},
                                           LeverCase{"n_step_B32", 32, false, 3, 0, 0, 0, 1},
                                           // a norm that some minibatches exceed and some do not
                                           LeverCase{"clip_norm_B32", 32, false, 1, 1000, 0, 0, 1},
                                           LeverCase{"tau_B64", 64, false, 1, 0, 0.1f, 0, 1},
                                           LeverCase{"scale_double_B1", 1, true, 1, 0, 0, 0, 0.01f},
                                           LeverCase{"all_B1", 1, true, 3, 0.5f, 0.05f, 1, 0.5f},
                                           LeverCase{"all_B64", 64, true, 3, 0.5f, 0.05f, 1, 0.5f}),
                         [](const auto &info) { return std::string(info.param.what); });

}  // namespace
