// Members side by side: their seeds, their folders and the order the choice ranks them by.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "train/members.h"

namespace {

using drive::member_score;

// Seeds 0, 1 and 2 are neighbours, so one run's derived seeds are held against those of the next,
// and 4000000000 lies beyond the range of a signed 32-bit int.
TEST(Members, MemberZeroHasTheRunsSeedAndTheOthersSeedsOfTheirOwnThatRepeat) {
  for (unsigned seed : {0u, 1u, 2u, 101u, 4000000000u}) {
    SCOPED_TRACE(seed);
    EXPECT_EQ(drive::member_seed(seed, 0), seed);
    // Starting the set with the run's own seed makes an insert fail on a clash with member 0 as
    // well as with an earlier member.
    std::set<unsigned> seen{seed};
    for (size_t m = 1; m < 16; ++m) {
      EXPECT_TRUE(seen.insert(drive::member_seed(seed, m)).second) << m;
      EXPECT_EQ(drive::member_seed(seed, m), drive::member_seed(seed, m));
      // not a neighbour's seed: consecutive seeds share no member
      EXPECT_NE(drive::member_seed(seed, m), drive::member_seed(seed + 1, m));
      // A plain sum is ruled out: with it, seed 1's member 2 and seed 2's member 1 would both get
      // 3.
      EXPECT_NE(drive::member_seed(seed, m), seed + m);
    }
  }
}

TEST(Members, EachMemberWritesInAFolderOfItsOwnHeadless) {
  drive::train_settings s;
  s.out_dir = "nets";
  s.csv_path = "logs/run.csv";
  s.plot_path = "run.svg";
  s.learner.members = 3;
  s.display = true;
  const drive::train_settings m = drive::member_settings(s, 2);
  EXPECT_EQ(m.out_dir, "nets/member-2");
  // Only the file name of the path survives: the "logs" folder is dropped, so members given the
  // same path still write apart.
  EXPECT_EQ(m.csv_path, "nets/member-2/run.csv");
  EXPECT_EQ(m.plot_path, "nets/member-2/run.svg");
  EXPECT_TRUE(m.headless);
  EXPECT_FALSE(m.display);
  EXPECT_EQ(m.learner.members, 1u);
  drive::train_settings here;
  here.learner.members = 2;
  const drive::train_settings h = drive::member_settings(here, 0);
  // With no folder set the member's folder is relative, without a leading slash, and paths not
  // given stay empty.
  EXPECT_EQ(h.out_dir, "member-0");
  EXPECT_TRUE(h.csv_path.empty());
  EXPECT_TRUE(h.plot_path.empty());
}

TEST(Members, TheChoiceTakesMoreEpisodesLappedThenMoreBlocksAndATieKeepsTheEarlier) {
  auto score = [](size_t member, bool pair, size_t lapped, double blocks) {
    member_score s;
    s.member = member;
    s.has_pair = pair;
    s.episodes = 20;
    s.lapped = lapped;
    s.blocks_mean = blocks;
    return s;
  };
  // Episodes lapped are compared first: 19 beats 18 although the blocks are 10 against 90.
  EXPECT_TRUE(drive::better_member(score(1, true, 19, 10), score(0, true, 18, 90)));
  EXPECT_TRUE(drive::better_member(score(1, true, 18, 91), score(0, true, 18, 90)));
  // On a full tie the lower member number wins whichever argument it is, so the two calls must
  // answer differently.
  EXPECT_FALSE(drive::better_member(score(1, true, 18, 90), score(0, true, 18, 90)));
  EXPECT_TRUE(drive::better_member(score(0, true, 18, 90), score(1, true, 18, 90)));
  // Having a pair outranks both counts: member 3 wins with nothing lapped, even against 20 lapped
  // and 99 blocks without a pair.
  EXPECT_TRUE(drive::better_member(score(3, true, 0, 0), score(0, false, 0, 0)));
  EXPECT_FALSE(drive::better_member(score(0, false, 20, 99), score(3, true, 0, 0)));
}

}  // namespace
