// Evaluations during training, their rows, the best evaluation's pair and its held-out score.
#include "train/periodic_eval.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include <filesystem>
#include <system_error>

#include "train/private_random.h"
#include "train/run_files.h"

namespace drive {

namespace {

std::string quantity(double v, const char *format) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// Averages in floating point, and an empty list gives 0 rather than a division by zero.
double mean_blocks(const eval_result &r) {
  double sum = 0;
  for (uint64_t b : r.blocks) sum += static_cast<double>(b);
  return r.blocks.empty() ? 0 : sum / static_cast<double>(r.blocks.size());
}

double mean_return(const eval_result &r) {
  // A result without episodes scores 0, so eval.csv and the plot receive a number and not a NaN.
  return r.episodes == 0 ? 0 : static_cast<double>(r.score_sum) / static_cast<double>(r.episodes);
}

uint64_t total_blocks(const eval_result &r) {
  uint64_t sum = 0;
  for (uint64_t b : r.blocks) sum += b;
  return sum;
}

std::string redrawn_text(size_t redrawn) {
  return std::to_string(redrawn) + (redrawn == 1 ? " start redrawn" : " starts redrawn");
}

// "7 of 10 episodes lapped (70.0 %, 95 % interval 39.7-89.2 %), 21.4 blocks per episode, mean
// return 1180, 0 starts redrawn": the episodes of one or two sets together
std::string scored(size_t lapped, size_t episodes, uint64_t blocks, int64_t returns,
                   size_t redrawn) {
  // Divisor for both averages. With no episodes it is 1, so the text shows 0.0 blocks and return
  // 0; with 214 blocks over 10 episodes it shows 21.4.
  const double n = episodes == 0 ? 1.0 : static_cast<double>(episodes);
  return std::to_string(lapped) + " of " + std::to_string(episodes) + " episodes lapped (" +
         percent_text(lapped, episodes) + ", 95 % interval " + interval_text(lapped, episodes) +
         "), " + quantity(static_cast<double>(blocks) / n, "%.1f") +
         " blocks per episode, mean return " + quantity(static_cast<double>(returns) / n, "%.0f") +
         ", " + redrawn_text(redrawn);
}

std::string scored(const eval_result &r) {
  return scored(r.lapped, r.episodes, total_blocks(r), r.score_sum, r.redrawn);
}

}  // namespace

// clashing_outputs builds the paths it compares from these same constants, so a name changed here
// stays covered by that check.
const char *const kBestEvalMainNetwork = "best_eval_main.txt";
const char *const kBestEvalTargetNetwork = "best_eval_target.txt";
const char *const kEvalCsv = "eval.csv";

const char *const kKeptEvalsFolder = "evals";

// stepped moves the next due step past the current one after each evaluation, so within a run two
// evaluations don't share a step count or a file name. 50000 steps give step-50000_main.txt and
// step-50000_target.txt.
std::string kept_eval_name(uint64_t steps, bool main) {
  return "step-" + std::to_string(steps) + (main ? "_main.txt" : "_target.txt");
}

bool drives_second_set(const eval_result &first, const evaluation_row *kept) {
  // A tie is enough here: against a kept pair with 7 first-set laps, a candidate with 7 drives the
  // second set and one with 6 doesn't. Such a candidate can't become the best, since evaluate asks
  // for has_second.
  return kept == nullptr || first.lapped >= kept->result.lapped;
}

bool better_on_evidence(const evaluation_row &candidate, const evaluation_row &kept) {
  const size_t lapped_c = candidate.result.lapped + candidate.second.lapped;
  const size_t lapped_k = kept.result.lapped + kept.second.lapped;
  // Equal counts above zero fall in here too and compare false, so 12 against 12 keeps the old
  // pair. Only 0 against 0 goes on to the blocks. Raw sums are comparable because evaluate drives
  // both sets with the same number of episodes.
  if (lapped_c != lapped_k || lapped_k > 0) return lapped_c > lapped_k;
  return total_blocks(candidate.result) + total_blocks(candidate.second) >
         total_blocks(kept.result) + total_blocks(kept.second);
}

// The trained agent is borrowed and only read; the agent made below belongs to this object. next_
// starts at plan.every, so nothing is evaluated at step 0. From there stepped decides when an
// evaluation is due, evaluate makes and records it, and score_held_out runs last on the kept
// weights.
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
  // The layout is taken from the trained agent because evaluate copies weights straight from its
  // networks into this agent's.
  agent_ = create_learning_agent(
      track, with_layout_of(training_settings_for(track, 0.0f, 0.0f, 0), trained));
}

periodic_evaluation::~periodic_evaluation() {
  // Only the evaluation agent is freed; trained_ still belongs to the caller.
  free_RL_agent(agent_);
}

std::string periodic_evaluation::main_file() const {
  return path_in(plan_.out_dir, kBestEvalMainNetwork);
}
std::string periodic_evaluation::target_file() const {
  return path_in(plan_.out_dir, kBestEvalTargetNetwork);
}
std::string periodic_evaluation::csv_file() const { return path_in(plan_.out_dir, kEvalCsv); }

// The evaluation agent's best slot is the store for the kept weights: evaluate overwrites it in
// place and score_held_out drives from it. The pointer lasts as long as this object, and the
// weights mean something only once a pair is kept or restored.
neurons_TYPE_FLOAT *periodic_evaluation::best_main() const { return agent_->networks->best; }

bool periodic_evaluation::open(std::string &reason) {
  // The folder comes first, so a failure here leaves an earlier eval.csv unreplaced.
  if (plan_.keep_evals && !make_kept_folder(reason)) return false;
  return csv_.open(csv_file(), "# " + plan_.command_line + "\n" + header() + "\n", reason);
}

bool periodic_evaluation::make_kept_folder(std::string &reason) {
  const std::string dir = path_in(plan_.out_dir, kKeptEvalsFolder);
  std::error_code e;
  std::filesystem::create_directories(dir, e);
  // A folder that already exists passes, which a resumed run relies on. The second test catches a
  // path that exists without being a folder, where there may be no system error to report.
  if (!e && std::filesystem::is_directory(dir, e)) return true;
  reason = "cannot make the folder " + dir + ": " + (e ? e.message() : "not a folder");
  return false;
}

bool periodic_evaluation::reopen(uint64_t length, uint64_t hash, std::string &reason) {
  if (plan_.keep_evals && !make_kept_folder(reason)) return false;
  return csv_.reopen(csv_file(), length, hash, reason);
}

void periodic_evaluation::restore(std::vector<evaluation_row> rows, size_t kept, uint64_t next,
                                  double seconds) {
  rows_ = std::move(rows);
  // Checked against the rows just moved in, so the order matters. An index outside them becomes
  // SIZE_MAX, which has_best reads as no kept pair.
  best_ = kept < rows_.size() ? kept : SIZE_MAX;
  next_ = next;
  earlier_seconds = seconds;
}

const char *periodic_evaluation::header() {
  // The column order must match the format and arguments in line(), field for field.
  return "steps,wall_seconds,episode,episodes,laps,lapped,blocks_mean,blocks_fewest,blocks_most,"
         "return_mean,crash,reverse,stall,bound,best,redrawn,lapped_low,lapped_high,"
         "second_episodes,second_lapped,second_redrawn";
}

std::string periodic_evaluation::line(const evaluation_row &r) {
  const eval_result &e = r.result;
  uint64_t fewest = 0, most = 0;
  for (size_t k = 0; k < e.blocks.size(); ++k) {
    // The first count seeds the minimum; starting from the initial 0 would leave fewest at 0 for
    // good. An empty list leaves both at 0.
    fewest = k == 0 ? e.blocks[k] : std::min(fewest, e.blocks[k]);
    most = std::max(most, e.blocks[k]);
  }
  const auto ends = [&](episode_end end) { return e.ends[static_cast<size_t>(end)]; };
  const share_interval i = wilson_interval(e.lapped, e.episodes);
  // The second set fills only the last three columns; the laps, blocks, returns and interval
  // before them are of the first set. A row that didn't drive it has 0 in second_episodes.
  const eval_result *second = r.has_second ? &r.second : nullptr;
  char text[400];
  std::snprintf(text, sizeof text,
                "%" PRIu64 ",%.3f,%" PRIu64 ",%zu,%" PRIu64 ",%zu,%.2f,%" PRIu64 ",%" PRIu64
                ",%.1f,%zu,%zu,%zu,%zu,%d,%zu,%.4f,%.4f,%zu,%zu,%zu",
                r.steps, r.seconds, r.episode, e.episodes, e.laps, e.lapped, mean_blocks(e), fewest,
                most, mean_return(e), ends(episode_end::crash), ends(episode_end::reverse),
                ends(episode_end::stall), ends(episode_end::bound), r.best ? 1 : 0, e.redrawn,
                i.low, i.high, second ? second->episodes : size_t{0},
                second ? second->lapped : size_t{0}, second ? second->redrawn : size_t{0});
  return text;
}

// Drives whatever weights are in the evaluation agent's main network, so evaluate must have copied
// them in first. The result is filled even when this returns false.
bool periodic_evaluation::evaluate_on(start_purpose purpose, size_t episodes, eval_result &r) {
  eval_plan p;
  p.episodes = episodes;
  p.max_steps = plan_.max_steps;
  p.action_repeat = plan_.action_repeat;
  p.seed = plan_.seed;
  p.purpose = purpose;
  private_random_stream own;
  // A separate observer, so the steps driven here don't come back into this object's stepped().
  train_observer quiet;
  r = evaluate_greedy(agent_, agent_->networks->main, p, quiet);
  return !r.interrupted;  // cut short: not an evaluation of the whole start set
}

void periodic_evaluation::stepped(const run_totals &t) {
  // every == 0 turns evaluations off and also protects the division below. Multiples that were
  // jumped over are not made up: with every at 50000, an evaluation at step 130000 sets the next
  // to (2 + 1) * 50000 = 150000.
  if (plan_.every == 0 || t.total_steps < next_) return;
  // an evaluation cut by an interrupt stays due: a resumed run makes it
  if (evaluate(t)) next_ = (t.total_steps / plan_.every + 1) * plan_.every;
}

void periodic_evaluation::keep_pair(uint64_t steps) {
  const nework_qlearning *trained = trained_->networks;
  // Called once both sets are finished, so an interrupted evaluation leaves no files in the
  // folder.
  if (!plan_.keep_evals) return;
  const std::string dir = path_in(plan_.out_dir, kKeptEvalsFolder);
  write_network_file(path_in(dir, kept_eval_name(steps, true).c_str()).c_str(), trained->main);
  write_network_file(path_in(dir, kept_eval_name(steps, false).c_str()).c_str(), trained->target);
}

bool periodic_evaluation::evaluate(const run_totals &t) {
  const nework_qlearning *trained = trained_->networks;
  // A snapshot of the main network is all the greedy drive needs; the target network is taken from
  // the trained agent when files are written.
  copy_weight_in_neurons_TYPE_FLOAT(agent_->networks->main, trained->main);
  evaluation_row row;
  // Either early return leaves the rows, the kept pair and the files as they were, so the
  // evaluation can be made again.
  if (!evaluate_on(start_purpose::evaluation, plan_.episodes, row.result)) return false;
  // best() indexes rows_ unchecked, so it may be called only when has_best() holds.
  if (drives_second_set(row.result, has_best() ? &best() : nullptr)) {
    if (!evaluate_on(start_purpose::second, plan_.episodes, row.second)) return false;
    row.has_second = true;
  }
  row.steps = t.total_steps;
  row.seconds = earlier_seconds +
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  row.episode = t.episode;
  // The row isn't in rows_ yet, so best() is still the previously kept one.
  row.best = row.has_second && (!has_best() || better_on_evidence(row, best()));
  if (row.best) {
    // This is the index the row gets from push_back below. Until then best_ points one past the
    // end, so best() must not be used in between.
    best_ = rows_.size();
    copy_weight_in_neurons_TYPE_FLOAT(agent_->networks->best, trained->main);
    place_pair_together(main_file(), target_file(), trained->main, trained->target);
  }
  keep_pair(t.total_steps);
  rows_.push_back(row);
  csv_.add(line(row));
  if (plot_ != nullptr) plot_->add_evaluation(row_point(row));
  // Comes last, so the callback finds the row, the CSV line and the plot point already in place.
  if (on_row) on_row(row);
  return true;
}

evaluation_point row_point(const evaluation_row &row) {
  const eval_result &r = row.result;
  const share_interval i = wilson_interval(r.lapped, r.episodes);
  evaluation_point p;
  p.episode = static_cast<double>(row.episode);
  p.steps = static_cast<double>(row.steps);
  p.mean_return = mean_return(r);
  // A share from 0 to 1, as the plot's right-hand scale expects: 7 of 10 is 0.7. Like the
  // interval, it covers the first set only.
  p.lapped = r.episodes == 0 ? 0 : static_cast<double>(r.lapped) / static_cast<double>(r.episodes);
  p.low = i.low;
  p.high = i.high;
  return p;
}

bool periodic_evaluation::score_held_out(train_observer &observer) {
  if (!has_best()) return false;
  eval_plan p;
  p.episodes = plan_.held_out_episodes;
  p.max_steps = plan_.max_steps;
  p.action_repeat = plan_.action_repeat;
  p.seed = plan_.seed;
  p.purpose = start_purpose::held_out;
  private_random_stream own;
  // Uses the weights held in memory, so the pair's files aren't read back. An interrupted result
  // is stored too, but has_held_out_ stays false and the summary calls it not scored.
  held_out_ = evaluate_greedy(agent_, agent_->networks->best, p, observer);
  has_held_out_ = !held_out_.interrupted;
  return has_held_out_;
}

std::string evaluation_summary(const periodic_evaluation &e) {
  const periodic_eval_plan &p = e.plan();
  std::string s = "evaluations  " + std::to_string(e.rows().size()) + " (every " +
                  std::to_string(p.every) + " steps: " + std::to_string(p.episodes) +
                  " greedy episodes of at most " + std::to_string(p.max_steps) + " steps; " +
                  std::to_string(p.episodes) +
                  " more on a second set for a pair that ties or beats the kept one)\n";
  // Leaves before best() is called, which would index outside the rows.
  if (!e.has_best()) return s + "best eval    none (no evaluation ran)\n";
  const evaluation_row &b = e.best();
  // The headline adds both sets, and its interval is computed from the sum: 7 of 10 and 6 of 10
  // read as 13 of 20. The next line gives the sets apart.
  const eval_result &f = b.result, &g = b.second;
  s += "best eval    at step " + std::to_string(b.steps) + ": " +
       scored(f.lapped + g.lapped, f.episodes + g.episodes, total_blocks(f) + total_blocks(g),
              f.score_sum + g.score_sum, f.redrawn + g.redrawn) +
       "\n";
  s += "             first set " + std::to_string(f.lapped) + " of " + std::to_string(f.episodes) +
       ", second set " + std::to_string(g.lapped) + " of " + std::to_string(g.episodes) + "\n";
  s += "             " + e.main_file() + "\n";
  s += "             " + e.target_file() + "\n";
  if (e.has_held_out())
    s += "held out     " + scored(e.held_out()) + " (other starts)\n";
  else
    s += "held out     not scored (interrupted)\n";
  s += "eval csv     " + e.csv_file() + "\n";
  if (p.keep_evals)
    s += "kept evals   " + path_in(p.out_dir, kKeptEvalsFolder) + " (" +
         std::to_string(e.rows().size()) + " pairs)\n";
  return s;
}

}  // namespace drive
