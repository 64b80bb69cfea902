/*
 * Checks that text_hash() separates texts by content alone and that TextHashSet reports a hash as
 * new just once. The first test compares a list of texts pair by pair; the second feeds one set in
 * stages, so its later counts build on the earlier insertions. A collision between the texts used
 * would fail either test.
 */
#include "common/text_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Texts that differ by little: a byte, a trailing zero byte, a length across the eight-byte
// steps, the same bytes in another order.
TEST(TextHash, TextsThatDifferByLittleHashApartAndEqualTextsAlike) {
  const std::vector<std::string> texts = {"",
                                          std::string(1, '\0'),
                                          std::string(2, '\0'),
                                          "a",
                                          "b",
                                          "ab",
                                          "ba",
                                          "abcdefg",
                                          "abcdefgh",
                                          "abcdefghi",
                                          "abcdefgh" + std::string(1, '\0'),
                                          "abcdefgh"
                                          "abcdefgh",
                                          "abcdefghabcdefgi",
                                          "I saw a fox.",
                                          "I saw an owl."};
  for (size_t i = 0; i < texts.size(); ++i) {
    // The copy holds its own bytes, so the equality cannot come from a shared address.
    EXPECT_EQ(text_hash(texts[i]), text_hash(std::string(texts[i]))) << i;
    for (size_t j = i + 1; j < texts.size(); ++j) {
      EXPECT_NE(text_hash(texts[i]), text_hash(texts[j])) << i << " and " << j;
    }
  }
}

TEST(TextHashSet, AHashIsNewOnlyOnceThroughEveryGrowth) {
  TextHashSet set;
  constexpr int COUNT = 100000;
  for (int i = 0; i < COUNT; ++i) {
    ASSERT_TRUE(set.insert(text_hash(std::to_string(i)))) << i;
  }
  // The table starts at 1024 slots and doubles up to 262144 for these hashes, so this pass finds
  // them only if each growth left them reachable.
  for (int i = 0; i < COUNT; ++i) {
    ASSERT_FALSE(set.insert(text_hash(std::to_string(i)))) << i;
  }
  EXPECT_EQ(set.size(), static_cast<size_t>(COUNT));
  // The all-zero hash, which marks an empty slot, is a hash like any other.
  EXPECT_TRUE(set.insert(TextHash{}));
  EXPECT_FALSE(set.insert(TextHash{}));
  EXPECT_TRUE(set.insert(TextHash{0, 1}));
  EXPECT_TRUE(set.insert(TextHash{1, 0}));
  EXPECT_FALSE(set.insert(TextHash{1, 0}));
  // Three more than COUNT: the all-zero hash, {0, 1} and {1, 0}. Refused insertions add nothing.
  EXPECT_EQ(set.size(), static_cast<size_t>(COUNT) + 3);
}

}  // namespace
