/*
 * Checks when a run of texts with nothing new counts as exhausted: at the full count in a row,
 * with a new text starting the count again, and not at all when the limit is 0.
 */
#include "print/unique_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UniqueTexts, AWideStreamEndsAfterItsRunOfTextsWithNothingNew) {
  const TextHash a = text_hash("a");
  const TextHash b = text_hash("b");
  UniqueTexts unique(WIDE_REPEATS_TO_STOP);
  EXPECT_TRUE(unique.take(a));
  EXPECT_FALSE(unique.take(a));
  // One short of the run, then a new text: the count starts again.
  for (uint64_t i = 1; i < WIDE_REPEATS_TO_STOP - 1; ++i) ASSERT_FALSE(unique.take(a));
  EXPECT_FALSE(unique.exhausted());
  EXPECT_TRUE(unique.take(b));
  EXPECT_FALSE(unique.exhausted());
  // The loop brings 999,999 repeats, one short of the limit, from either known text; the next take
  // is the one that ends the run.
  for (uint64_t i = 1; i < WIDE_REPEATS_TO_STOP; ++i) {
    ASSERT_FALSE(unique.take(i % 2 == 0 ? a : b));
    ASSERT_FALSE(unique.exhausted()) << i << " texts in a row";
  }
  EXPECT_FALSE(unique.take(a));
  EXPECT_TRUE(unique.exhausted());
}

TEST(UniqueTexts, WithoutARunToStopItNeverEnds) {
  UniqueTexts unique(0);
  EXPECT_TRUE(unique.take(text_hash("")));
  for (uint64_t i = 0; i <= WIDE_REPEATS_TO_STOP; ++i) ASSERT_FALSE(unique.take(text_hash("")));
  EXPECT_FALSE(unique.exhausted());
  EXPECT_TRUE(unique.take(text_hash("x")));
}

}  // namespace
