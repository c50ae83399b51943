// Evaluations during training, their rows, the best evaluation's pair and its held-out score.
#include "train/periodic_eval.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "train/private_random.h"
#include "train/run_files.h"

namespace drive {

namespace {

constexpr unsigned kEvaluationStarts = 1000000000u;
constexpr unsigned kHeldOutStarts = 2000000000u;

std::string quantity(double v, const char *format) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

double mean_blocks(const eval_result &r) {
  double sum = 0;
  for (uint64_t b : r.blocks) sum += static_cast<double>(b);
  return r.blocks.empty() ? 0 : sum / static_cast<double>(r.blocks.size());
}

double mean_return(const eval_result &r) {
  return r.episodes == 0 ? 0 : static_cast<double>(r.score_sum) / static_cast<double>(r.episodes);
}

uint64_t total_blocks(const eval_result &r) {
  uint64_t sum = 0;
  for (uint64_t b : r.blocks) sum += b;
  return sum;
}

// "7 of 10 episodes lapped, 21.4 blocks per episode, mean return 1180"
std::string scored(const eval_result &r) {
  return std::to_string(r.lapped) + " of " + std::to_string(r.episodes) + " episodes lapped, " +
         quantity(mean_blocks(r), "%.1f") + " blocks per episode, mean return " +
         quantity(mean_return(r), "%.0f");
}

}  // namespace

const char *const kBestEvalMainNetwork = "best_eval_main.txt";
const char *const kBestEvalTargetNetwork = "best_eval_target.txt";
const char *const kEvalCsv = "eval.csv";

unsigned evaluation_starts_seed(unsigned run_seed) { return run_seed + kEvaluationStarts; }
unsigned held_out_starts_seed(unsigned run_seed) { return run_seed + kHeldOutStarts; }

bool better_evaluation(const eval_result &a, const eval_result &b) {
  if (a.lapped != b.lapped) return a.lapped > b.lapped;
  if (a.laps != b.laps) return a.laps > b.laps;
  const uint64_t blocks_a = total_blocks(a), blocks_b = total_blocks(b);
  if (blocks_a != blocks_b) return blocks_a > blocks_b;
  return a.score_sum > b.score_sum;
}

periodic_evaluation::periodic_evaluation(RL_agent *trained, const learning_track &track,
                                         const periodic_eval_plan &plan, plot_log *plot)
    : trained_(trained),
      agent_(nullptr),
      plan_(plan),
      plot_(plot),
      next_(plan.every),
      start_(std::chrono::steady_clock::now()) {
  // building an agent draws its weights and its first start: from a stream of its own
  private_random_stream own;
  agent_ = create_learning_agent(
      track, with_layout_of(training_settings_for(track, 0.0f, 0.0f, 0), trained));
}

periodic_evaluation::~periodic_evaluation() {
  free_RL_agent(agent_);
}

std::string periodic_evaluation::main_file() const {
  return path_in(plan_.out_dir, kBestEvalMainNetwork);
}
std::string periodic_evaluation::target_file() const {
  return path_in(plan_.out_dir, kBestEvalTargetNetwork);
}
std::string periodic_evaluation::csv_file() const { return path_in(plan_.out_dir, kEvalCsv); }

neurons_TYPE_FLOAT *periodic_evaluation::best_main() const { return agent_->networks->best; }

bool periodic_evaluation::open(std::string &reason) {
  return csv_.open(csv_file(), "# " + plan_.command_line + "\n" + header() + "\n", reason);
}

const char *periodic_evaluation::header() {
  return "steps,wall_seconds,episode,episodes,laps,lapped,blocks_mean,blocks_fewest,blocks_most,"
         "return_mean,crash,reverse,stall,bound,best";
}

std::string periodic_evaluation::line(const evaluation_row &r) {
  const eval_result &e = r.result;
  uint64_t fewest = 0, most = 0;
  for (size_t k = 0; k < e.blocks.size(); ++k) {
    fewest = k == 0 ? e.blocks[k] : std::min(fewest, e.blocks[k]);
    most = std::max(most, e.blocks[k]);
  }
  const auto ends = [&](episode_end end) { return e.ends[static_cast<size_t>(end)]; };
  char text[320];
  std::snprintf(text, sizeof text,
                "%" PRIu64 ",%.3f,%" PRIu64 ",%zu,%" PRIu64 ",%zu,%.2f,%" PRIu64 ",%" PRIu64
                ",%.1f,%zu,%zu,%zu,%zu,%d",
                r.steps, r.seconds, r.episode, e.episodes, e.laps, e.lapped, mean_blocks(e), fewest,
                most, mean_return(e), ends(episode_end::crash), ends(episode_end::reverse),
                ends(episode_end::stall), ends(episode_end::bound), r.best ? 1 : 0);
  return text;
}

eval_plan periodic_evaluation::greedy_plan(unsigned starts, size_t episodes) const {
  eval_plan p;
  p.episodes = episodes;
  p.max_steps = plan_.max_steps;
  p.action_repeat = plan_.action_repeat;
  p.seed = starts;
  return p;
}

void periodic_evaluation::stepped(const run_totals &t) {
  if (plan_.every == 0 || t.total_steps < next_) return;
  next_ = (t.total_steps / plan_.every + 1) * plan_.every;
  evaluate(t);
}

void periodic_evaluation::evaluate(const run_totals &t) {
  const nework_qlearning *trained = trained_->networks;
  eval_result r;
  {
    private_random_stream own;
    copy_weight_in_neurons_TYPE_FLOAT(agent_->networks->main, trained->main);
    train_observer quiet;
    r = evaluate_greedy(agent_, agent_->networks->main,
                        greedy_plan(evaluation_starts_seed(plan_.seed), plan_.episodes), quiet);
  }
  if (r.interrupted) return;  // cut short: not an evaluation of the whole start set
  evaluation_row row;
  row.steps = t.total_steps;
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  row.episode = t.episode;
  row.result = r;
  row.best = !has_best() || better_evaluation(r, best().result);
  if (row.best) {
    best_ = rows_.size();
    copy_weight_in_neurons_TYPE_FLOAT(agent_->networks->best, trained->main);
    write_network_file(main_file().c_str(), trained->main);
    write_network_file(target_file().c_str(), trained->target);
  }
  rows_.push_back(row);
  csv_.add(line(row));
  if (plot_ != nullptr) plot_->add_evaluation(static_cast<double>(t.episode), mean_return(r));
  if (on_row) on_row(row);
}

bool periodic_evaluation::score_held_out(train_observer &observer) {
  if (!has_best()) return false;
  private_random_stream own;
  held_out_ = evaluate_greedy(
      agent_, agent_->networks->best,
      greedy_plan(held_out_starts_seed(plan_.seed), plan_.held_out_episodes), observer);
  has_held_out_ = !held_out_.interrupted;
  return has_held_out_;
}

std::string evaluation_summary(const periodic_evaluation &e) {
  const periodic_eval_plan &p = e.plan();
  std::string s = "evaluations  " + std::to_string(e.rows().size()) + " (every " +
                  std::to_string(p.every) + " steps: " + std::to_string(p.episodes) +
                  " greedy episodes of at most " + std::to_string(p.max_steps) + " steps)\n";
  if (!e.has_best()) return s + "best eval    none (no evaluation ran)\n";
  const evaluation_row &b = e.best();
  s += "best eval    at step " + std::to_string(b.steps) + ": " + scored(b.result) + "\n";
  s += "             " + e.main_file() + "\n";
  s += "             " + e.target_file() + "\n";
  if (e.has_held_out())
    s += "held out     " + scored(e.held_out()) + " (other starts)\n";
  else
    s += "held out     not scored (interrupted)\n";
  s += "eval csv     " + e.csv_file() + "\n";
  return s;
}

}  // namespace drive
