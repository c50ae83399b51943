// The Q-learning agent: layer functions, construction of its networks and records, action
// selection, the training step with its decays, and the training loop with its display thread.
#include <gtest/gtest-spi.h>

#include <cstring>

#include "neurons/runtime/seed.h"
#include "testing/agent_fixture.h"
#include "testing/thread_creation.h"

namespace {

using namespace agent_testing;

// ---- layer functions ----

TEST(LayerFunctions, Values) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char *what;
    float got, want;
  };
  const Case cases[] = {
      {"reLU(0)", reLU(0.0f), 0.0f},           {"reLU(-2)", reLU(-2.0f), 0.0f},
      {"reLU(1.5)", reLU(1.5f), 1.5f},         {"reLU(NaN)", reLU(nan), 0.0f},
      {"d_reLU(0)", d_reLU(0.0f), 0.0f},       {"d_reLU(1.5)", d_reLU(1.5f), 1.0f},
      {"d_reLU(-3)", d_reLU(-3.0f), 0.0f},     {"d_reLU(NaN)", d_reLU(nan), 0.0f},
      {"id(-7.25)", id(-7.25f), -7.25f},       {"constOne(-9)", constOne(-9.0f), 1.0f},
      {"constOne(NaN)", constOne(nan), 1.0f},  {"L2(1, 3)", L2(1.0f, 3.0f), 2.0f},
      {"L2(3, 1)", L2(3.0f, 1.0f), 2.0f},      {"D_L2(1, 3)", D_L2(1.0f, 3.0f), 2.0f},
      {"D_L2(3, 1)", D_L2(3.0f, 1.0f), -2.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(ActionNames, TableOfEight) {
  EXPECT_STREQ(action_name[0], "LEFT");
  EXPECT_STREQ(action_name[1], "CENTER");
  EXPECT_STREQ(action_name[2], "RIGHT");
  for (int k = 3; k < 8; ++k) EXPECT_EQ(action_name[k], nullptr) << k;
}

// ---- construction ----

TEST(Networks, ThreeEqualNetworksWithReluHiddenAndLinearOutput) {
  nework_qlearning *n =
      create_nework_qlearning(layout({3, 24, 24, 3}), true, -0.5f, 0.5f, 500, 2, 4, 0.001f);
  for (const std::vector<float> &in :
       {std::vector<float>{0.1f, 0.5f, 0.9f}, std::vector<float>{0.98f, 0.0f, 0.3f},
        std::vector<float>{0.0f, 0.0f, 0.0f}}) {
    const std::vector<float> m = outputs_of(n->main, in);
    EXPECT_EQ(m, outputs_of(n->target, in));
    EXPECT_EQ(m, outputs_of(n->best, in));
  }
  for (neurons_TYPE_FLOAT *net : {n->main, n->target, n->best}) {
    size_t layers = 0;
    for (neurons_TYPE_FLOAT *l = net; l != nullptr; l = l->next, ++layers) {
      SCOPED_TRACE(layers);
      EXPECT_EQ(l->nb_prod_thread, 2u);
      EXPECT_EQ(l->nb_calc_thread, 4u);
      EXPECT_EQ(l->learning_rate, 0.001f);
      EXPECT_EQ(l->func_loss, L2);
      EXPECT_EQ(l->func_dloss, D_L2);
      EXPECT_EQ(l->func_contract_prod, tensorContractnProdThread_TYPE_FLOAT);
      EXPECT_EQ(l->func_prod, tensorProdThread_TYPE_FLOAT);
      const bool last = l->next == nullptr;
      EXPECT_EQ(l->func_activation, last ? id : reLU);
      EXPECT_EQ(l->func_dactivation, last ? constOne : d_reLU);
    }
    EXPECT_EQ(layers, 4u);
  }
  // main's weights lie on the grid of 500 levels between -0.5 and 0.5, and are not all equal
  bool varied = false;
  for (const tensor_TYPE_FLOAT *w : weights_of(n->main)) {
    for (size_t i = 0; i < w->dim->rank; ++i) {
      const float k = (w->x[i] + 0.5f) * 500.0f;
      EXPECT_NEAR(k, std::round(k), 1e-2f);
      EXPECT_GE(w->x[i], -0.5f);
      EXPECT_LT(w->x[i], 0.5f);
      varied = varied || w->x[i] != w->x[0];
    }
  }
  EXPECT_TRUE(varied);
  EXPECT_EQ(n->config->nb_layers, 4u);
  free_networks_qlearning(n);
}

TEST(Networks, CopiesReachOnlyTheirOwnNetwork) {
  nework_qlearning *n = make_networks();
  for (tensor_TYPE_FLOAT *w : weights_of(n->main)) fill(w, 0.125f);
  copy_weight_in_networks_from_main_to_target(n);
  const auto main_w = weights_of(n->main), target_w = weights_of(n->target),
             best_w = weights_of(n->best);
  ASSERT_EQ(main_w.size(), 3u);
  for (size_t k = 0; k < main_w.size(); ++k) {
    EXPECT_TRUE(same_elements(main_w[k], target_w[k])) << k;
    EXPECT_FALSE(same_elements(main_w[k], best_w[k])) << k;
  }
  copy_weight_in_networks_from_main_to_best(n);
  for (size_t k = 0; k < main_w.size(); ++k) EXPECT_TRUE(same_elements(main_w[k], best_w[k]));
  free_networks_qlearning(n);
}

TEST(Records, StatusAfterCreation) {
  status_qlearning *s = create_status_qlearning();
  ASSERT_EQ(s->best_scores->size, 1u);
  EXPECT_EQ(s->best_scores->begin->value, -10000);
  EXPECT_EQ(s->list_0->size, 0u);
  EXPECT_EQ(s->list_1->size, 0u);
  EXPECT_EQ(s->last_action, 1);
  EXPECT_EQ(s->stop, 0);
  EXPECT_EQ(s->steps_since_sync, 0);
  EXPECT_EQ(s->total_steps, 0u);
  EXPECT_EQ(s->episode, 0u);
  EXPECT_EQ(is_ending(s), 0);
  s->stop = 1;
  EXPECT_EQ(is_ending(s), 1);
  free_status_qlearning(s);
}

TEST(Records, ParamsKeepTheirFixedDecaysWhateverTheArguments) {
  struct Case {
    float gamma, rate, spare, epsilon;
    size_t sync, episodes;
  };
  const Case cases[] = {{0.95f, 0.001f, 0.0f, 0.99f, 20, 10000},
                        {0.0f, 0.0f, 3.0f, 0.0f, 0, 0},
                        {1.0f, 0.1f, 0.0f, 0.85f, 7, 1}};
  for (const Case &c : cases) {
    qlearning_params *p =
        create_qlearning_params(c.gamma, c.rate, c.spare, c.epsilon, c.sync, c.episodes);
    EXPECT_EQ(p->gamma, c.gamma);
    EXPECT_EQ(p->learning_rate, c.rate);
    EXPECT_EQ(p->spare_factor, c.spare);
    EXPECT_EQ(p->epsilon, c.epsilon);
    EXPECT_EQ(p->sync_interval, c.sync);
    EXPECT_EQ(p->nb_episodes, c.episodes);
    EXPECT_EQ(p->lr_decay, 0.995f);
    EXPECT_EQ(p->lr_min, 0.0001f);
    EXPECT_EQ(p->epsilon_decay, 0.995f);
    EXPECT_EQ(p->epsilon_min, 0.01f);
    free_qlearning_params(p);
  }
}

TEST(Records, PrintParamsAfterCreation) {
  print_params *p = create_print_params(20, 40, create_delay_params(100, 10));
  EXPECT_TRUE(p->show);
  EXPECT_EQ(p->step_x, 20.0f);
  EXPECT_EQ(p->step_y, 40.0f);
  EXPECT_EQ(p->delay->first_delay, 100u);
  EXPECT_EQ(p->delay->print_delay, 10u);
  EXPECT_EQ(std::string(p->text), std::string(128, ' '));
  free_print_params(p);
}

// ---- action selection ----

TEST(SelectAction, EqualOutputsGiveTheFirstAction) {
  Agent a = make_agent(kTrackA, 0.001f, -1.0f, 1);
  for (tensor_TYPE_FLOAT *w : weights_of(a->networks->main)) fill(w, 0.0f);
  a->status->last_action = 1;
  EXPECT_EQ(select_action(a.get()), 0);
  EXPECT_EQ(a->status->last_action, 0);
}

TEST(SelectAction, GreedyTakesTheGreatestOutput) {
  Agent a = make_agent(kTrackA, 0.001f, -1.0f, 1);
  for (int best = 0; best < 3; ++best) {
    SCOPED_TRACE(best);
    for (tensor_TYPE_FLOAT *w : weights_of(a->networks->main)) fill(w, 0.0f);
    // the hidden layers give 0, so the one weight that makes output `best` 1 is its bias weight
    tensor_TYPE_FLOAT *w = last_layer(a->networks->main)->weight_in;
    for (size_t i = 0; i < w->dim->rank; ++i) {
      fill(w, 0.0f);
      w->x[i] = 1.0f;
      if (outputs_of(a->networks->main, {0, 0, 0})[best] == 1.0f) break;
    }
    ASSERT_EQ(outputs_of(a->networks->main, {0, 0, 0})[best], 1.0f);
    EXPECT_EQ(select_action(a.get()), best);
    EXPECT_EQ(a->status->last_action, best);
  }
}

TEST(SelectAction, ThresholdOfOneOrMoreMakesEveryActionRandom) {
  Agent a = make_agent(kTrackA, 0.001f, 1.0f, 1);
  int seen[3] = {0, 0, 0};
  for (int k = 0; k < 300; ++k) {
    const int32_t action = select_action(a.get());
    ASSERT_GE(action, 0);
    ASSERT_LT(action, 3);
    ++seen[action];
  }
  // the greedy choice alone would give one action 300 times
  for (int k = 0; k < 3; ++k) EXPECT_GT(seen[k], 0) << k;
}

// ---- training step ----

TEST(TrainStep, OneStepDecaysRateAndThreshold) {
  Agent a = make_agent(kTrackA, 0.001f, 0.99f, 1);
  train_qlearning(a.get(), 1);
  EXPECT_FLOAT_EQ(a->params->epsilon, 0.98505f);
  for (neurons_TYPE_FLOAT *l = a->networks->main; l != nullptr; l = l->next)
    EXPECT_FLOAT_EQ(l->learning_rate, 0.000995f) << l->layer_index;
  for (neurons_TYPE_FLOAT *l = a->networks->target; l != nullptr; l = l->next)
    EXPECT_EQ(l->learning_rate, 0.001f) << l->layer_index;
}

TEST(TrainStep, ValuesBelowTheirFloorsNeverChange) {
  struct Case {
    float rate, epsilon;
  };
  for (const Case c : {Case{0.0f, 0.0001f}, Case{0.00001f, 0.005f}}) {
    Agent a = make_agent(kTrackA, c.rate, c.epsilon, 1);
    for (int k = 0; k < 5; ++k) train_qlearning(a.get(), k % 3);
    for (neurons_TYPE_FLOAT *l = a->networks->main; l != nullptr; l = l->next)
      EXPECT_EQ(l->learning_rate, c.rate);
    EXPECT_EQ(a->params->epsilon, c.epsilon);
  }
}

TEST(TrainStep, ThresholdFallsBelowItsFloorOnceAndStays) {
  Agent a = make_agent(kTrackA, 0.0f, 0.99f, 1);
  for (int k = 0; k < 916; ++k) train_qlearning(a.get(), 1);
  EXPECT_GE(a->params->epsilon, 0.01f);
  train_qlearning(a.get(), 1);
  const float reached = a->params->epsilon;
  EXPECT_LT(reached, 0.01f);
  EXPECT_NEAR(reached, 0.009986f, 1e-6f);
  for (int k = 0; k < 10; ++k) train_qlearning(a.get(), 1);
  EXPECT_EQ(a->params->epsilon, reached);
}

// Sets up a step: the state before, the state after, the step's reward and end.
void stage_step(RL_agent *a, std::vector<float> before, std::vector<float> after, int64_t reward,
                bool ended) {
  std::memcpy(a->vehicle->old_sensors->x, before.data(), 3 * sizeof(float));
  std::memcpy(a->vehicle->sensors->x, after.data(), 3 * sizeof(float));
  a->vehicle->status->reward = reward;
  a->vehicle->status->ended = ended;
}

TEST(TrainStep, TargetOfTheActionTaken) {
  struct Case {
    const char *what;
    int64_t reward;
    bool ended;
    int32_t action;
    float want;
  };
  const Case cases[] = {
      {"ended step after progress", 100, true, 2, -100.0f},
      {"ended step after a crash", -1000, true, 0, -100.0f},
      {"reward 100 and a best estimate of 2", 100, false, 1, 101.9f},
      {"no reward", 0, false, 0, 1.9f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Agent a = make_agent(kTrackA, 0.001f, 0.5f, 1);
    // every output of target is 2: hidden layers give 0, the output layer adds its bias weights
    for (tensor_TYPE_FLOAT *w : weights_of(a->networks->target)) fill(w, 0.0f);
    fill(last_layer(a->networks->target)->weight_in, 2.0f);
    const std::vector<float> before = {0.3f, 0.6f, 0.2f};
    stage_step(a.get(), before, {0.1f, 0.4f, 0.9f}, c.reward, c.ended);
    const std::vector<float> q = outputs_of(a->networks->main, before);
    train_qlearning(a.get(), c.action);
    const tensor_TYPE_FLOAT *y = last_layer(a->networks->main)->target;
    for (int k = 0; k < 3; ++k) {
      if (k == c.action)
        EXPECT_FLOAT_EQ(y->x[k], c.want);
      else
        EXPECT_EQ(y->x[k], q[k]) << k;  // the other outputs carry no error
    }
  }
}

TEST(TrainStep, MovesTheActionValueTowardsItsTarget) {
  // a small step, so the first-order decrease of the error holds for any initial weights
  neurons_seed(7);
  Agent a = make_agent(kTrackA, 0.0005f, 0.5f, 1);
  const std::vector<float> before = {0.3f, 0.6f, 0.2f};
  stage_step(a.get(), before, {0.1f, 0.4f, 0.9f}, 0, true);
  const std::vector<float> q0 = outputs_of(a->networks->main, before);
  train_qlearning(a.get(), 2);
  const std::vector<float> q1 = outputs_of(a->networks->main, before);
  EXPECT_LT(std::fabs(q1[2] + 100.0f), std::fabs(q0[2] + 100.0f));
}

// ---- the training loop ----

class TrainingLoop : public InTempFolder {};

// Silences the display while body runs (the tests check files and records, not the screen).
void quietly(const std::function<void()> &body) { capture_fd(1, body); }

TEST_F(TrainingLoop, OneEpisodeWritesOnePairNamedWithItsScore) {
  Agent a = make_agent(kCorridor, 0.001f, 0.3f, 1, 1, 3);
  quietly([&] { learn_to_drive(a.get()); });
  const int64_t score = a->vehicle->status->score;
  const auto mains = files_starting(".ff_main_"), targets = files_starting(".ff_target_");
  ASSERT_EQ(mains.size(), 1u);
  ASSERT_EQ(targets.size(), 1u);
  const std::string tail = score_suffix(score);
  EXPECT_TRUE(mains[0].ends_with(tail)) << mains[0];
  EXPECT_TRUE(targets[0].ends_with(tail)) << targets[0];
  ASSERT_EQ(a->status->best_scores->size, 2u);
  EXPECT_EQ(a->status->best_scores->end->value, score);
  EXPECT_TRUE(a->vehicle->status->ended);
  EXPECT_EQ(a->status->episode, 0u);
  EXPECT_EQ(a->status->stop, 1);
  // with a refresh after every 4th step of the episode
  EXPECT_EQ(a->status->steps_since_sync, static_cast<int64_t>(a->status->total_steps % 4));

  // the files hold the networks as they were at the end of the episode
  nework_qlearning *back = make_networks();
  read_network_weights(mains[0].c_str(), back->main);
  read_network_weights(targets[0].c_str(), back->target);
  for (const std::vector<float> &x :
       {std::vector<float>{0.2f, 0.7f, 0.05f}, std::vector<float>{0.9f, 0.1f, 0.4f}}) {
    const auto om = outputs_of(a->networks->main, x), ob = outputs_of(back->main, x);
    const auto ot = outputs_of(a->networks->target, x), oc = outputs_of(back->target, x);
    for (size_t j = 0; j < 3; ++j) {
      EXPECT_NEAR(om[j], ob[j], 1e-5f);
      EXPECT_NEAR(ot[j], oc[j], 1e-5f);
    }
  }
  free_networks_qlearning(back);
}

TEST_F(TrainingLoop, NoEpisodeWritesNothing) {
  Agent a = make_agent(kCorridor, 0.001f, 0.3f, 0);
  quietly([&] { learn_to_drive(a.get()); });
  EXPECT_TRUE(files_starting(".ff_").empty());
  EXPECT_EQ(a->status->total_steps, 0u);
  EXPECT_EQ(a->status->best_scores->size, 1u);
}

// On the unit-scale loop every episode is one crash of -1000: only the first is a new best.
TEST_F(TrainingLoop, EqualScoreIsNoNewBest) {
  Agent a = make_agent(kUnitLoop, 0.001f, 0.3f, 3);
  quietly([&] { learn_to_drive(a.get()); });
  EXPECT_EQ(a->status->total_steps, 3u);
  ASSERT_EQ(a->status->best_scores->size, 2u);
  EXPECT_EQ(a->status->best_scores->end->value, -1000);
  const auto mains = files_starting(".ff_main_");
  ASSERT_EQ(mains.size(), 1u);
  EXPECT_TRUE(mains[0].ends_with("_-1000.txt")) << mains[0];
  EXPECT_EQ(files_starting(".ff_target_").size(), 1u);
  EXPECT_EQ(a->status->episode, 2u);
}

// On the unit-scale loop an episode is one step, so the log holds exactly one entry: the heading
// before the step and the action's name.
TEST_F(TrainingLoop, ActionLogEntry) {
  Agent a = make_agent(kUnitLoop, 0.001f, 0.3f, 1);
  quietly([&] { learn_to_drive(a.get()); });
  ASSERT_EQ(a->status->total_steps, 1u);
  const int32_t action = a->status->last_action;
  ASSERT_GE(action, 0);
  ASSERT_LT(action, 3);
  const int before = static_cast<int>(a->vehicle->direction) - 3 * (action - 1);
  EXPECT_EQ(std::string(a->vehicle->status->log),
            " dir:" + std::to_string(before) + " : " + action_name[action] + ", ");
}

// ---- the display ----

// Starts the display thread on an agent, waits until it has printed what until() asks for (or
// a generous deadline passed), stops it and returns what it printed.
std::string display_output(RL_agent *a, const std::function<bool(const std::string &)> &until) {
  FILE *file = std::tmpfile();
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(fileno(file), 1);
  pthread_t display;
  const int started = pthread_create(&display, nullptr, runPrint, a);
  std::string text;
  if (started != 0) {
    // nothing to wait for or join: the display never ran
    dup2(saved, 1);
    close(saved);
    std::fclose(file);
    ADD_FAILURE() << "cannot start the display thread: " << std::strerror(started);
    return text;
  }
  for (int k = 0; k < 2000; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    text = read_file("/proc/self/fd/" + std::to_string(fileno(file)));
    if (until(text)) break;
  }
  pthread_mutex_lock(a->status->mutex);
  a->status->stop = 1;
  pthread_mutex_unlock(a->status->mutex);
  pthread_join(display, nullptr);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  text = read_file("/proc/self/fd/" + std::to_string(fileno(file)));
  std::fclose(file);
  return text;
}

TEST(Display, OneFrameInOrder) {
  Agent a = make_agent(kCorridor, 0.001f, 0.25f, 1);
  a->status->episode = 7;
  a->status->total_steps = 42;
  a->status->last_action = 2;
  const std::string out =
      display_output(a.get(), [](const std::string &t) { return t.find("[0] ") != t.npos; });
  const std::vector<std::string> pieces = {
      "\nlog : \n \n",
      std::string(128, ' ') + " ep: 7\n",
      "{sensro[LEFT]:",
      "{sensro[CENTER]:",
      "{sensro[RIGHT]:",
      "\n< ",
      " > ( RIGHT  ) \n",
      "net_main_out layer 0\n",
      "net_main_out layer 3\n",
      " action : 2 , factor : 0.250000 nb_episodes : 42 \n",
      " | -10000 |,[0] " + std::string(128, ' ') + " ",
  };
  size_t at = 0;
  for (const std::string &p : pieces) {
    const size_t found = out.find(p, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: [" << p << "]";
    at = found + p.size();
  }
}

TEST(Display, HelperReportsAThreadThatCannotStart) {
  Agent a = make_agent(kCorridor, 0.001f, 0.25f, 1);
  const neurons_testing::creation_filter_scope refuse([](void *) { return false; });
  EXPECT_NONFATAL_FAILURE(display_output(a.get(), [](const std::string &) { return true; }),
                          "cannot start the display thread");
}

TEST(Display, HiddenDisplayPrintsNothing) {
  Agent a = make_agent(kCorridor, 0.001f, 0.25f, 1);
  a->print->show = false;
  int polls = 0;
  const std::string out =
      display_output(a.get(), [&](const std::string &) { return ++polls > 20; });
  EXPECT_EQ(out, "");
}

// The display runs during a whole training while the training thread changes everything it
// shows; the ThreadSanitizer build checks that every read is well defined.
TEST_F(TrainingLoop, DisplayDuringTraining) {
  Agent a = make_agent(kCorridor, 0.01f, 0.9f, 5, 0);
  quietly([&] { learn_to_drive(a.get()); });
  EXPECT_EQ(a->status->stop, 1);
  EXPECT_EQ(a->status->episode, 4u);
  EXPECT_GE(files_starting(".ff_main_").size(), 1u);
}

}  // namespace

namespace {

// ---- the shipped networks ----

const char *const kSavedMain = NEURONS_RUN_DIR "/.ff_main_20250508_17h50m56s_26300.txt";
const char *const kSavedTarget = NEURONS_RUN_DIR "/.ff_target_20250508_17h50m56s_26300.txt";

// Places the vehicle at (x, y) with the given heading, as a reset would, and senses there.
void start_at(vehicle *v, float x, float y, float heading) {
  reset(v);
  pthread_mutex_lock(&v->mutex);
  v->position->x[0] = x;
  v->position->x[1] = y;
  v->direction = heading;
  pthread_mutex_unlock(&v->mutex);
  read_sensor(v);
}

// The networks the learning tests load drive at least one whole lap of their track (test 11's)
// when loaded: entering block 0, blocks 1 to 6 and block 0 again, a score of 800. The starts are
// drawn like a reset's (a whole offset into the lower left quarter of block 0, a heading from
// -25 to 24 degrees), from a fixed sequence so the check is the same on every run; the actions
// are the greedy ones of test 11's exploration threshold. Their weights are read whole.
// scripts/make_network_pair.sh runs this test to screen a new pair.
TEST(SavedNetworks, DriveALapOfTheirTrack) {
  ASSERT_TRUE(fs::exists(kSavedMain)) << kSavedMain;
  ASSERT_TRUE(fs::exists(kSavedTarget)) << kSavedTarget;
  Agent a = make_agent(kTrackC, 0.0f, -1.0f, 1);
  const std::string err = capture_fd(2, [&] {
    read_network_weights(kSavedMain, a->networks->main);
    read_network_weights(kSavedTarget, a->networks->target);
  });
  ASSERT_EQ(err, "");
  vehicle *v = a->vehicle;
  std::minstd_rand draws(2025);
  int64_t best = -1000000;
  int lapped_from = -1;
  for (int k = 0; k < 300 && lapped_from < 0; ++k) {
    const auto x = static_cast<float>(draws() % 50);
    const auto y = static_cast<float>(draws() % 125);
    const auto heading = static_cast<float>(static_cast<int>(draws() % 50) - 25);
    start_at(v, x, y, heading);
    v->status->ended = false;
    for (int steps = 0; !v->status->ended && v->status->score < 800 && steps < 8000; ++steps)
      step_vehicle(v, select_action(a.get()));
    best = std::max(best, v->status->score);
    if (v->status->score >= 800) lapped_from = k;
  }
  EXPECT_GE(lapped_from, 0) << "no lap from 300 starts; best score " << best;
}

}  // namespace
