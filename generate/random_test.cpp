#include "generate/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include <string>
#include <vector>

namespace {

// Every case starts from a generator just made: unseeded and unstarted.
class RandomTest : public ::testing::Test {
 protected:
  RandomGenerator g;
};

// A word whose bytes add up to sum: as many 255s as fit, then the rest.
std::string word_with_sum(int sum) {
  std::string word(static_cast<size_t>(sum / 255), '\xFF');
  if (sum % 255 != 0) word.push_back(static_cast<char>(sum % 255));
  return word;
}

TEST_F(RandomTest, SeedAbcGivesTheKnownSequence) {
  // Byte sum 294; each state is the previous one times 19629 plus 8191, modulo 65536.
  seed_random(g, "abc");
  const unsigned states[] = {11949, 1768, 43719, 40058, 5745};
  const int draws[] = {0, 0, 2, 1, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(random_in_range(g, 0, 3), draws[i]) << "draw " << i;
    EXPECT_EQ(random_state(g), states[i]) << "draw " << i;
  }
}

TEST_F(RandomTest, FirstStateFollowsTheByteSum) {
  struct Case {
    std::string word;
    unsigned seed_value;
    unsigned first_state;  // after the first draw
  };
  const std::vector<Case> cases = {
      {"", 0, 8191},
      {word_with_sum(65535), 65535, 8191},   // starts the generator at 0, as the empty word does
      {word_with_sum(65534), 65534, 34469},  // the largest seed taken as it is
      {word_with_sum(65536 + 294), 294, 11949},  // the sum wraps at 65536: the same as "abc"
      {"\xC3\xA9", 364, 9723},                   // bytes count as 0 to 255: 195 + 169
  };
  for (const Case& c : cases) {
    EXPECT_EQ(word_seed_value(c.word), c.seed_value) << "word of " << c.word.size() << " bytes";
    g = RandomGenerator{};
    seed_random(g, c.word.c_str());
    random_in_range(g, 0, 2);
    EXPECT_EQ(random_state(g), c.first_state) << "word of " << c.word.size() << " bytes";
  }
}

TEST_F(RandomTest, AWordGivenWithItsLengthCountsEveryByte) {
  // A zero byte adds nothing, but the bytes after it count; a zero-terminated word ends there.
  EXPECT_EQ(word_seed_value(std::string("a\0b", 3)), 97u + 98u);
  EXPECT_EQ(word_seed_value("a\0b"), 97u);
  EXPECT_EQ(word_seed_value(std::string(300, '\xFF')), (300u * 255u) % 65536u);
}

TEST_F(RandomTest, SeedIsReadAtTheFirstDrawOnly) {
  seed_random(g, "zzz");
  seed_random(g, "abc");
  random_in_range(g, 0, 3);
  EXPECT_EQ(random_state(g), 11949u);
  seed_random(g, "");  // too late: the generator has started
  random_in_range(g, 0, 3);
  EXPECT_EQ(random_state(g), 1768u);
}

TEST_F(RandomTest, TwoWayDrawTurnsAtHalfTheRange) {
  // The seeds were chosen so that the first draw leaves the state on either side of 32768.
  struct Case {
    int seed_sum;
    unsigned state;
    int draw;
  };
  const Case cases[] = {{57344, 32767, 0}, {55077, 32768, 1}};
  for (const Case& c : cases) {
    g = RandomGenerator{};
    seed_random(g, word_with_sum(c.seed_sum).c_str());
    EXPECT_EQ(random_in_range(g, 0, 2), c.draw);
    EXPECT_EQ(random_state(g), c.state);
  }
}

TEST_F(RandomTest, ResultBelowLoIsFoldedIntoTheRange) {
  // Along the "abc" sequence: the upper half of hi x state, or (r mod (hi - lo)) + lo when
  // that is below lo.
  struct Case {
    int lo, hi, result;
  };
  const Case cases[] = {
      {2, 5, 2},   // state 11949: r = 0, below lo: 0 mod 3 + 2
      {1, 4, 1},   // state 1768: r = 0: 0 mod 3 + 1
      {1, 3, 2},   // state 43719: r = 2, in range
      {3, 10, 6},  // state 40058: r = 6, in range
      {1, 2, 1},   // state 5745: r = 0: 0 mod 1 + 1
  };
  seed_random(g, "abc");
  for (const Case& c : cases) {
    EXPECT_EQ(random_in_range(g, c.lo, c.hi), c.result) << c.lo << ".." << c.hi;
  }
}

TEST_F(RandomTest, FoldTakesTheRemainder) {
  // State 32768 with hi 8 gives r = 4, below lo 5: 4 mod 3 + 5.
  seed_random(g, word_with_sum(55077).c_str());
  EXPECT_EQ(random_in_range(g, 5, 8), 6);
}

TEST_F(RandomTest, WideRangeUsesTheUpperHalfOfTheProduct) {
  seed_random(g, "abc");
  const int draws[] = {5974, 883, 21858, 20028, 2872};  // 32767 x state / 65536
  for (int draw : draws) EXPECT_EQ(random_in_range(g, 0, 32767), draw);
}

TEST_F(RandomTest, ASeedValueActsAsAWordOfThatSum) {
  // 294 is the byte sum of "abc"; 65535 starts at 0, as a word of that sum does.
  const unsigned values[] = {294, 65535, 0};
  for (unsigned value : values) {
    g = RandomGenerator{};
    seed_random(g, word_with_sum(value).c_str());
    const int by_word[] = {random_in_range(g, 0, 7), random_in_range(g, 0, 7),
                           random_in_range(g, 0, 7)};
    g = RandomGenerator{};
    seed_random_value(g, value);
    const int by_value[] = {random_in_range(g, 0, 7), random_in_range(g, 0, 7),
                            random_in_range(g, 0, 7)};
    EXPECT_TRUE(std::equal(std::begin(by_word), std::end(by_word), std::begin(by_value))) << value;
  }
}

TEST_F(RandomTest, StartingAtAStateContinuesFromIt) {
  // The draws of "abc" after its first: the states 1768, 43719, 40058 follow 11949.
  random_start_at(g, 11949);
  EXPECT_EQ(random_state(g), 11949u);
  random_in_range(g, 0, 3);
  EXPECT_EQ(random_state(g), 1768u);
  // State 65535 is reachable only this way, as a later text's start; the seed is not read.
  seed_random(g, "abc");
  random_start_at(g, 65535);
  random_in_range(g, 0, 3);
  EXPECT_EQ(random_state(g), (65535u * 19629u + 8191u) % 65536u);
}

TEST_F(RandomTest, ARunOfDrawsInARegisterFollowsTheSameSequence) {
  // Along "abc": a run steps and picks as random_in_range does, and hands its state back.
  seed_random(g, "abc");
  uint32_t state = random_run_begin(g);
  EXPECT_EQ(state >> 16, 294u);
  const unsigned states[] = {11949, 1768, 43719};
  const uint32_t draws[] = {0, 0, 2};
  for (int i = 0; i < 3; ++i) {
    state = random_step(state);
    EXPECT_EQ(state >> 16, states[i]) << "draw " << i;
    EXPECT_EQ(random_pick(state, 3), draws[i]) << "draw " << i;
  }
  random_run_end(g, state, true);
  EXPECT_EQ(random_state(g), 43719u);
  EXPECT_EQ(random_in_range(g, 0, 3), 1);  // the fourth draw, state 40058
  EXPECT_EQ(random_state(g), 40058u);
  // The widest count the engine draws from.
  EXPECT_EQ(random_pick(random_step(uint32_t{294} << 16), 32767), 5974u);
}

TEST_F(RandomTest, ARunThatDrewNothingLeavesTheGeneratorUnstarted) {
  seed_random(g, "zzz");
  random_run_end(g, random_run_begin(g), false);
  // The seed is still read at the first draw, so a later word counts.
  seed_random(g, "abc");
  random_in_range(g, 0, 3);
  EXPECT_EQ(random_state(g), 11949u);
  // A run that drew nothing after the start changes nothing either.
  random_run_end(g, uint32_t{7} << 16, false);
  EXPECT_EQ(random_state(g), 11949u);
}

TEST_F(RandomTest, GeneratorsAreApart) {
  // Each stream has its own: drawing from one leaves another, and its seed, as they were.
  RandomGenerator other;
  seed_random(g, "abc");
  seed_random(other, "zzz");
  random_in_range(g, 0, 3);
  EXPECT_EQ(random_state(g), 11949u);
  EXPECT_FALSE(random_has_started(other));
  seed_random(other, "");
  random_in_range(other, 0, 3);
  EXPECT_EQ(random_state(other), 8191u);
  random_in_range(g, 0, 3);
  EXPECT_EQ(random_state(g), 1768u);
}

// A leap of n steps lands where n single steps do, from every state: the known "abc" states, no
// steps at all, and counts around the powers of two the squaring splits them into, up to a full
// period of 2^16 steps (the generator's period, so it comes back to the start) and past it.
TEST_F(RandomTest, ALeapLandsWhereItsStepsDo) {
  EXPECT_EQ(random_leap_apply(random_leap(3), uint32_t{294} << 16) >> 16, 43719u);
  for (const uint64_t steps : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{7}, uint64_t{8},
                               uint64_t{255}, uint64_t{1000}, uint64_t{65535}, uint64_t{65536},
                               uint64_t{65537}, uint64_t{10'000'000'019}}) {
    SCOPED_TRACE(steps);
    const RandomLeap leap = random_leap(steps);
    // The stepped states for counts past a period repeat those of steps modulo 65536.
    const uint64_t walked = steps % 65536;
    for (uint32_t start = 0; start < 65536; start += 4099) {
      uint32_t state = start << 16;
      for (uint64_t i = 0; i < walked; ++i) state = random_step(state);
      EXPECT_EQ(random_leap_apply(leap, start << 16), state) << "from " << start;
    }
  }
}

}  // namespace
