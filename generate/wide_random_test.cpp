#include "generate/wide_random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(WideRandom, TheFixedValuesOfItsDefinition) {
  EXPECT_EQ(wide_seed(""), 0xcbf29ce484222325u);
  EXPECT_EQ(wide_seed("abc"), 0xe71fa2190541574bu);
  EXPECT_EQ(wide_seed("caf\xC3\xA9"), 0x48e8823acfa40d89u);  // "café" in UTF-8
  EXPECT_EQ(wide_mix(1), 0x5692161d100b05e5u);
  EXPECT_EQ(wide_mix(2), 0xdbd238973a2b148au);
  EXPECT_EQ(wide_mix(0), 0u);
}

TEST(WideRandom, TheSeedCountsEveryByteAsGiven) {
  // Not cut at 255 bytes, a zero byte counts, and words of one byte sum differ (the 16-bit
  // generator's seed is the byte sum).
  const std::string long_word(300, 'x');
  EXPECT_NE(wide_seed(long_word), wide_seed(long_word.substr(0, 255)));
  EXPECT_NE(wide_seed(std::string("a\0", 2)), wide_seed("a"));
  EXPECT_NE(wide_seed("abc"), wide_seed("cab"));
  // One byte: the basis with the byte xored in, times the prime.
  EXPECT_EQ(wide_seed("\xFF"), (0xcbf29ce484222325u ^ 0xFFu) * 0x100000001b3u);
}

TEST(WideRandom, TextsStartFromTheirOwnState) {
  // s = mix(seed ^ mix(i)): text 0 of seed 0 starts at 0, and texts of one seed differ.
  EXPECT_EQ(wide_text_state(0, 0), 0u);
  EXPECT_EQ(wide_text_state(7, 1), wide_mix(7 ^ 0x5692161d100b05e5u));
  EXPECT_NE(wide_text_state(7, 1), wide_text_state(7, 2));
  EXPECT_NE(wide_text_state(7, 1), wide_text_state(8, 1));
}

// mix undone, step by step, so that a test can choose what a draw's mix gives: an xorshift is
// undone by xoring in the shifts of its result, a product by an odd number by the product by
// its inverse modulo 2^64 (Newton's iteration, each round doubling the bits that are right).
uint64_t unxorshift(uint64_t y, int shift) {
  uint64_t x = y;
  for (int s = shift; s < 64; s += shift) x ^= y >> s;
  return x;
}
uint64_t inverse(uint64_t odd) {
  uint64_t x = odd;  // right in its lowest 3 bits
  for (int round = 0; round < 5; ++round) x *= 2 - odd * x;
  return x;
}
uint64_t unmix(uint64_t z) {
  z = unxorshift(z, 31);
  z *= inverse(0x94d049bb133111ebu);
  z = unxorshift(z, 27);
  z *= inverse(0xbf58476d1ce4e5b9u);
  return unxorshift(z, 30);
}

TEST(WideRandom, APickIsTheUpperHalfOfTheMixedStateTimesTheCount) {
  struct Case {
    uint64_t mixed;  // what the draw's mix gives
    uint32_t count;
    uint32_t pick;
  };
  const Case cases[] = {
      {0, 3, 0},
      {UINT64_MAX, 3, 2},
      {UINT64_MAX, 65535, 65534},
      {uint64_t{1} << 63, 2, 1},
      {(uint64_t{1} << 63) - 1, 2, 0},
      {0x5555555555555555u, 3, 0},  // just below a third
      {0x5555555555555556u, 3, 1},  // a third, rounded up
      {0xAAAAAAAAAAAAAAABu, 3, 2},  // two thirds, rounded up
      {UINT64_MAX, 1, 0},           // one alternative: always the first
  };
  for (const Case& c : cases) {
    const uint64_t state = unmix(c.mixed);
    ASSERT_EQ(wide_mix(state), c.mixed);
    EXPECT_EQ(wide_pick(state, c.count), c.pick) << std::hex << c.mixed << " x " << c.count;
  }
  // A draw steps the state by the increment first.
  EXPECT_EQ(wide_step(unmix(UINT64_MAX) - WIDE_INCREMENT), unmix(UINT64_MAX));
}

}  // namespace
