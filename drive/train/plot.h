// The learning curve as an SVG picture, with no plotting dependency: the score of every episode,
// its running mean over 100 episodes and the best score so far, against the environment steps of
// the run at the episode's end (the episodes as a second scale along the top), with labelled
// axes; the greedy evaluations as points at their step on a scale of their own (the share of
// episodes lapped, 0 to 100 %) with bars of their 95 % interval. Past
// kPlotPoints episodes the points are thinned: each point then stands for a run of consecutive
// episodes (their mean score; the running mean and the best at the run's last episode), so the
// file stays small however long the run. The file is written whole and then named, so a browser
// showing it may reload at any moment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "train/run.h"

namespace drive {

constexpr size_t kPlotPoints = 2000;
constexpr size_t kPlotMeanWindow = 100;
constexpr size_t kPlotRedrawEvery = 50;

// A greedy evaluation on the picture: the episode it was made in, the run's steps then, its mean
// return, its share of episodes lapped and the 95 % interval of that share.
struct evaluation_point {
  double episode = 0;
  double steps = 0;
  double mean_return = 0;
  double lapped = 0;
  double low = 0;
  double high = 0;
};

// The picture of scores (one per episode, the first being episode 0) at steps (the run's steps at
// each episode's end; missing ones: the episode's number plus one), titled title, with the
// evaluations as points of their own (none: the picture has no such points nor their legend).
std::string learning_curve_svg(const std::vector<int64_t> &scores,
                               const std::vector<uint64_t> &steps, const std::string &title,
                               const std::vector<evaluation_point> &evaluations = {});

// Writes text to path whole (never over what is not a regular file); false with reason
// ("cannot write <path>: <cause>") on failure.
bool replace_file(const std::string &path, const std::string &text, std::string &reason);

// Redraws the plot every kPlotRedrawEvery episodes and at finish().
class plot_log : public train_observer {
 public:
  // Writes the empty plot to path at once, so a path that cannot be written is known before the
  // run; false with reason then.
  bool open(const std::string &path, const std::string &title, std::string &reason);
  void episode_ended(const episode_record &r) override;
  // A greedy evaluation: a point of its own on the picture.
  void add_evaluation(const evaluation_point &p);
  // What the picture holds, for a resumed run to draw on from.
  const std::vector<int64_t> &scores() const { return scores_; }
  const std::vector<uint64_t> &steps() const { return steps_; }
  const std::vector<evaluation_point> &evaluations() const { return evaluations_; }
  void restore(std::vector<int64_t> scores, std::vector<uint64_t> steps,
               std::vector<evaluation_point> evaluations);
  // The last drawing; false when a drawing could not be written (told once on standard error).
  bool finish();

 private:
  bool draw();
  std::string path_;
  std::string title_;
  std::vector<int64_t> scores_;
  std::vector<uint64_t> steps_;
  std::vector<evaluation_point> evaluations_;
  bool good_ = true;
};

}  // namespace drive
