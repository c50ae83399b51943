// Several members trained side by side: drive_train --members=K runs K trainings of the same
// settings with seeds of their own, each in a process of its own (every random draw of a run comes
// from the process's one generator, so a process per member keeps each member's run exactly what
// a run alone with its seed gives), then drives each member's best-evaluation pair greedily from
// the same fresh starts and keeps the best one's pair as the run's recommended pair.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "train/options.h"

namespace drive {

// The seed of member m of a run seeded with seed: member 0 has the run's own seed (so its
// training is the run without --members), the others a mix of both that repeats with them.
unsigned member_seed(unsigned seed, size_t m);

// The settings of member m: its own folder (member-<m> in the run's network folder), where its
// CSV and plot go too (by their file names), headless.
train_settings member_settings(const train_settings &s, size_t m);

// What the choice saw of one member.
struct member_score {
  size_t member = 0;
  unsigned seed = 0;
  int status = 0;        // of its training (0: it ended well)
  bool has_pair = false;  // its best-evaluation pair was read
  size_t episodes = 0;
  size_t lapped = 0;
  double blocks_mean = 0;
};

// The better of two scores: more episodes lapped, then more blocks per episode, then the lower
// member number (a tie keeps the earlier member).
bool better_member(const member_score &a, const member_score &b);

// Trains s.learner.members members with train_one(settings, seed), each in a forked process whose
// standard output goes to its folder's summary.txt and standard error to progress.txt; waits for
// them; scores each best-evaluation pair on `choice_episodes` greedy episodes from starts of
// their own (seeded apart from the training's); copies the best one's pair to the run's
// best-evaluation names and prints what it did. Returns 0, or 1 with the reason on standard error
// when a member failed or no pair could be read (a member's status above 128, that of a signal,
// as after Ctrl-C, when one ended so).
int train_members(const char *program, const train_settings &s, unsigned seed,
                  const std::function<int(const train_settings &, unsigned)> &train_one);

}  // namespace drive
