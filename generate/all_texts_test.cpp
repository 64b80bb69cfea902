/*
 * Checks the grouping on hand-made hashes, without running a grammar.
 */
#include "generate/all_texts.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DistinctTexts, EachHashOnceWithItsStatesInTheOrderOfItsLowest) {
  // a and b hold the same two numbers swapped, so a comparison blind to their order would merge
  // them.
  const TextHash a{1, 2}, b{2, 1}, c{0, 7};
  // States 0 to 5 give a, b, a, c, b, a.
  const std::vector<DistinctText> texts = distinct_texts({a, b, a, c, b, a});
  ASSERT_EQ(texts.size(), 3u);
  // Lowest state, then count: b comes from states 1 and 4, hence {1, 2}.
  const uint32_t expected[][2] = {{0, 3}, {1, 2}, {3, 1}};
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i].lowest_state, expected[i][0]) << i;
    EXPECT_EQ(texts[i].count, expected[i][1]) << i;
  }
  EXPECT_TRUE(distinct_texts({}).empty());
}

}  // namespace
