// Greedy evaluation episodes and their table.
#include "train/eval.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "agent/agent_step.h"
#include "display/feed.h"
#include "neurons/runtime/seed.h"
#include "train/live_display.h"
#include "train/vehicle_state.h"

namespace drive {

namespace {

using detail::load_shared;
using detail::store_shared;

// Sleeps ms milliseconds in full: nanosleep writes the unslept rest back into left, so a sleep
// that a signal breaks off goes on with what remains. 1500 ms becomes 1 s and 500000000 ns.
void pause_ms(size_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0) {
  }
}

// Puts driver in main's place (and back), so the agent's own action choice and display use it.
class driver_in_main {
 public:
  driver_in_main(nework_qlearning *n, neurons_TYPE_FLOAT *driver) : n_(n), main_(n->main) {
    n_->main = driver;
  }
  ~driver_in_main() { n_->main = main_; }
  // A copy's destructor would put main back while the first guard still needs the driver there.
  driver_in_main(const driver_in_main &) = delete;
  driver_in_main &operator=(const driver_in_main &) = delete;

 private:
  nework_qlearning *n_;
  neurons_TYPE_FLOAT *main_;
};

std::string number(double v, const char *format) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

struct block_spread {
  double mean = 0;
  double sd = 0;
  uint64_t fewest = 0;
  uint64_t most = 0;
};

// The standard deviation is the population's (divided by n, not n - 1): blocks of 2, 4 and 6 give
// mean 4 and sd sqrt(8 / 3), about 1.63. An empty list returns zeros early, since min_element
// would have nothing to point at.
block_spread spread_of(const std::vector<uint64_t> &blocks) {
  block_spread s;
  if (blocks.empty()) return s;
  double sum = 0;
  for (uint64_t b : blocks) sum += static_cast<double>(b);
  s.mean = sum / static_cast<double>(blocks.size());
  double squares = 0;
  for (uint64_t b : blocks)
    squares += (static_cast<double>(b) - s.mean) * (static_cast<double>(b) - s.mean);
  s.sd = std::sqrt(squares / static_cast<double>(blocks.size()));
  s.fewest = *std::min_element(blocks.begin(), blocks.end());
  s.most = *std::max_element(blocks.begin(), blocks.end());
  return s;
}

// One step of splitmix64: a bijection of 64 bits whose outputs look independent.
uint64_t splitmix64(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

unsigned start_seed(unsigned seed, start_purpose purpose, uint64_t episode, uint64_t attempt) {
  uint64_t h = splitmix64(seed);
  // Each value is mixed in before the next is added, so its place counts: episode 1, attempt 0 and
  // episode 0, attempt 1 lead to different chains.
  h = splitmix64(h ^ static_cast<uint64_t>(purpose));
  h = splitmix64(h ^ episode);
  h = splitmix64(h ^ attempt);
  const auto folded = static_cast<unsigned>(h ^ (h >> 32));
  return folded == 0 ? 1u : folded;
}

share_interval wilson_interval(size_t successes, size_t n) {
  share_interval i;
  if (n == 0) return i;
  constexpr double z = 1.959963984540054;  // the normal quantile of 97.5 %
  const double trials = static_cast<double>(n);
  const double p = static_cast<double>(successes) / trials;
  const double z2 = z * z;
  // For 9 of 10, p is 0.9 and z2 about 3.84: centre is about 0.789 and half about 0.193, which
  // gives 0.596 to 0.982.
  const double centre = (p + z2 / (2 * trials)) / (1 + z2 / trials);
  const double half = z / (1 + z2 / trials) * std::sqrt(p * (1 - p) / trials + z2 / (4 * trials * trials));
  i.low = std::max(0.0, centre - half);
  i.high = std::min(1.0, centre + half);
  // At no success or all successes the bound is exactly 0 or 1 in theory; setting it removes what
  // rounding leaves.
  if (successes == 0) i.low = 0;
  if (successes == n) i.high = 1;
  return i;
}

std::string percent_text(size_t successes, size_t n) {
  // No trials print as 0.0 %, while interval_text shows 0.0-100.0 % for them.
  return number(n == 0 ? 0.0 : 100.0 * static_cast<double>(successes) / static_cast<double>(n),
                "%.1f") +
         " %";
}

std::string interval_text(size_t successes, size_t n) {
  const share_interval i = wilson_interval(successes, n);
  return number(100.0 * i.low, "%.1f") + "-" + number(100.0 * i.high, "%.1f") + " %";
}

int32_t greedy_action(RL_agent *a) {
  tensor_TYPE_FLOAT *q = nullptr;
  // Reads whatever network stands in main, which during evaluate_greedy is the driver.
  calculate_output_by_network_neurons_TYPE_FLOAT(a->networks->main, a->vehicle->sensors, &q);
  const auto action = static_cast<int32_t>(ARG_MAX_ARRAY_TYPE_FLOAT(q->x, q->dim->rank));
  store_shared(a->status->last_action, action);
  return action;
}

eval_result evaluate_greedy(RL_agent *a, neurons_TYPE_FLOAT *driver, const eval_plan &plan,
                            train_observer &observer) {
  const auto start = std::chrono::steady_clock::now();
  vehicle *v = a->vehicle;
  status_qlearning *status = a->status;
  const size_t nb_blocks = v->blocks->nb_blocks;
  // Declared before the display, so it is destroyed after it: main is put back only once the
  // display object is gone.
  driver_in_main in_main(a->networks, driver);
  const float epsilon = load_shared(a->params->epsilon);
  store_shared(a->params->epsilon, 0.0f);  // what the display shows: no exploration
  // This count and status->episode are not put back at the end; a caller that needs its own values
  // must save them.
  store_shared(status->total_steps, uint64_t{0});
  live_display shown(a, plan.display);
  observer_list observers;
  observers.add(&shown);
  observers.add(&observer);

  // the vehicle on which each start's actions are tried
  const std::unique_ptr<vehicle, void (*)(vehicle *)> probe(copy_of_vehicle(v), free_vehicle);
  eval_result r;
  run_totals totals;
  for (size_t ep = 0; (plan.episodes == 0 || ep < plan.episodes) && !interrupt_requested(); ++ep) {
    for (size_t attempt = 0;; ++attempt) {
      // Seeding anew for every attempt makes a start independent of how many draws earlier
      // episodes used, so two drivers meet the same starts even when their episodes differ in
      // length.
      neurons_seed(start_seed(plan.seed, plan.purpose, ep, attempt));
      reset(v);
      // The limit is tested first, so the last permitted draw (attempt 999) is taken without a
      // trial; one episode adds at most 999 to redrawn.
      if (attempt + 1 >= kMostStartDraws || start_is_drivable(v, probe.get())) break;
      r.redrawn += 1;
    }
    store_shared(status->episode, static_cast<uint64_t>(ep));
    totals.episode = ep;
    observers.episode_started(totals);
    lap_count laps;
    uint64_t steps = 0;
    episode_end end = episode_end::bound;
    int32_t action = 0;
    for (;;) {
      if (interrupt_requested()) {
        end = episode_end::cut;
        break;
      }
      // Tested before a step, so a vehicle that ends on the very last permitted step is recorded
      // with its own ending, not as bound.
      if (steps >= plan.max_steps) {
        end = episode_end::bound;
        break;
      }
      // With a repeat of 3 the choice falls on steps 0, 3 and 6, and action holds in between. The
      // first test also keeps a repeat of 0 away from the modulo.
      if (plan.action_repeat <= 1 || steps % plan.action_repeat == 0) {
        action = greedy_action(a);
        log_action(v, action);
      }
      step_vehicle(v, action);
      ++steps;
      store_shared(status->total_steps, status->total_steps + 1);
      laps.step(v);
      totals.total_steps = status->total_steps;
      // r.laps holds finished episodes only, so the running one's laps are added for the
      // observers.
      totals.laps = r.laps + laps.laps(nb_blocks);
      observers.stepped(totals);
      if (plan.pace_ms > 0) pause_ms(plan.pace_ms);
      if (v->status->ended) {
        end = ending_of(v);
        break;
      }
    }
    // An episode without a step, such as one interrupted right after its start, is left out of the
    // result, and observers get no episode_ended for it.
    if (steps == 0) break;
    const int64_t score = v->status->score;
    // The first score is taken as it is: compared with the initial 0, a negative best would be
    // lost.
    r.best_score = r.episodes == 0 ? score : std::max(r.best_score, score);
    r.score_sum += score;
    r.episodes += 1;
    r.steps += steps;
    r.laps += laps.laps(nb_blocks);
    r.lapped += laps.laps(nb_blocks) > 0 ? 1 : 0;
    r.blocks.push_back(laps.blocks());
    r.ends[static_cast<size_t>(end)] += 1;
    totals.best = r.best_score;
    totals.has_best = true;
    totals.laps = r.laps;
    const episode_record record = {
        ep,
        steps,
        status->total_steps,
        score,
        r.best_score,
        end,
        laps.blocks(),
        laps.laps(nb_blocks),
        0.0f,
        driver->learning_rate,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    observers.episode_ended(record);
    // Leaves only after the cut episode has been counted and reported.
    if (end == episode_end::cut) break;
  }
  // The display stops before epsilon and main are put back, so its last frame still shows the
  // driver at exploration 0.
  shown.stop();
  store_shared(a->params->epsilon, epsilon);
  // Asked at the end, so an interrupt that arrives during the last episode's final step counts
  // too, though every episode was finished.
  r.interrupted = interrupt_requested();
  return r;
}

// Builds the text row by row: each row applies one cell function to every column's result, so a
// new measure needs just one more row call.
std::string eval_table(const std::vector<std::pair<std::string, eval_result>> &columns,
                       const eval_plan &plan) {
  std::string t = "greedy evaluation: ";
  t += plan.episodes == 0 ? std::string("episodes until interrupted")
                          : std::to_string(plan.episodes) + " episodes";
  t += " from drivable starts of seed " + std::to_string(plan.seed) + ", each at most " +
       std::to_string(plan.max_steps) + " steps\n";
  // Labels are padded or cut to this width; a label of 22 characters or more would lose its end or
  // its gap.
  constexpr size_t kLabel = 22;
  // The longest name plus two spaces, at least 12: "last networks" has 13 characters and gives 15.
  size_t width = 12;
  for (const auto &c : columns) width = std::max(width, c.first.size() + 2);
  const auto cell_text = [&](std::string &line, const std::string &text) {
    // Aligns to the right; a text as wide as the column or wider still gets one space, which keeps
    // cells apart but shifts the rest of its line.
    line += std::string(width > text.size() ? width - text.size() : 1, ' ') + text;
  };
  std::string head(kLabel, ' ');
  for (const auto &c : columns) cell_text(head, c.first);
  t += head + "\n";
  const auto row = [&](const std::string &label,
                       const std::function<std::string(const eval_result &)> &cell) {
    std::string line = label;
    line.resize(kLabel, ' ');
    for (const auto &c : columns) cell_text(line, cell(c.second));
    t += line + "\n";
  };
  row("episodes", [](const eval_result &r) { return std::to_string(r.episodes); });
  row("laps", [](const eval_result &r) { return std::to_string(r.laps); });
  row("episodes with a lap", [](const eval_result &r) {
    return std::to_string(r.lapped) + " of " + std::to_string(r.episodes);
  });
  row("lapped, share", [](const eval_result &r) { return percent_text(r.lapped, r.episodes); });
  row("lapped, 95 % interval",
      [](const eval_result &r) { return interval_text(r.lapped, r.episodes); });
  row("starts redrawn", [](const eval_result &r) { return std::to_string(r.redrawn); });
  row("blocks, mean",
      [](const eval_result &r) { return number(spread_of(r.blocks).mean, "%.1f"); });
  row("blocks, spread (sd)",
      [](const eval_result &r) { return number(spread_of(r.blocks).sd, "%.1f"); });
  row("blocks, fewest-most", [](const eval_result &r) {
    const block_spread s = spread_of(r.blocks);
    return std::to_string(s.fewest) + "-" + std::to_string(s.most);
  });
  // an evaluation episode is never capped: its bound is the step bound
  for (size_t e = 0; e < kEpisodeEnds; ++e)
    if (static_cast<episode_end>(e) != episode_end::cap)
      row(std::string("ended: ") + episode_end_name(static_cast<episode_end>(e)),
        [e](const eval_result &r) { return std::to_string(r.ends[e]); });
  return t;
}

}  // namespace drive
