#include "common/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(Text, BlanksAreTheSixBytesOfTheFormat) {
  for (int c = -128; c < 256; ++c) {
    const bool blank = c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32;
    EXPECT_EQ(is_blank(c), blank) << c;
  }
  // A byte of 128 or above is never one, read as a signed char either.
  EXPECT_FALSE(is_blank(static_cast<char>(0xA0)));
}

// The scan a pass makes, written plainly.
size_t plain_run(const std::string& text, size_t from, size_t most) {
  size_t end = from;
  while (end < text.size() && end - from < most && is_name_character(text[end])) ++end;
  return end;
}

TEST(Text, ANameRunsOverLettersAndDigitsOnlyAndIsScannedOnePastTheLongest) {
  struct Case {
    std::string text;  // the name starts at 1, after "$"
    size_t end;
  } cases[] = {
      {"$", 1},
      {"$ x", 1},
      {"$noun.", 5},
      {"$Noun9x-y", 7},
      {"$n_x", 2},
      {"$caf\xC3\xA9", 4},
      {"$ab\x80", 3},
      {"$" + std::string(300, 'a'), 1 + 256},  // one past the longest name that can match
      {"$" + std::string(255, 'a') + "!", 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    const char* name = c.text.data() + 1;
    const char* end = c.text.data() + c.text.size();
    EXPECT_EQ(static_cast<size_t>(reference_name_end(name, end) - c.text.data()), c.end);
  }
}

// Eight bytes at a time where they may be read: the same ends as a byte at a time, for every
// byte value at every place.
TEST(Text, TheWordAtATimeScanEndsWhereTheByteAtATimeOneDoes) {
  std::mt19937 random(97);
  const char alphabet[] = "aZ09$ -_.{}\x80\xC3\xFF\x7F@[`";
  for (int round = 0; round < 20000; ++round) {
    std::string text(static_cast<size_t>(random() % 40), 'a');
    for (char& c : text) {
      c = random() % 4 == 0 ? static_cast<char>(random() % 256)
                            : alphabet[random() % (sizeof alphabet - 1)];
    }
    const size_t from = text.empty() ? 0 : random() % text.size();
    const size_t limit = from + random() % (text.size() - from + 1);
    const std::string padded = text + std::string(16, 'z');  // readable past the end
    const char* base = padded.data();
    const size_t plain = plain_run(text.substr(0, limit), from, SIZE_MAX);
    EXPECT_EQ(
        static_cast<size_t>(name_run_end(base + from, base + limit, base + padded.size()) - base),
        plain)
        << text;
    EXPECT_EQ(static_cast<size_t>(name_run_end(base + from, base + limit, base + limit) - base),
              plain)
        << text;
  }
  // The bytes whose low seven bits fall in a range are not letters: every byte value alone.
  for (int c = 0; c < 256; ++c) {
    std::string text(9, 'a');
    text[3] = static_cast<char>(c);
    const char* p = text.data();
    EXPECT_EQ(name_run_end(p, p + 9, p + 9) - p,
              is_name_character(static_cast<unsigned char>(c)) ? 9 : 3)
        << c;
  }
}

TEST(Text, ARunThatEndsAtAPlaceIsFoundLookingBack) {
  const std::string text = "x $ab$cd9";
  const char* begin = text.data();
  const char* end = begin + text.size();
  EXPECT_EQ(name_run_start(begin, end) - begin, 6);        // "cd9"
  EXPECT_EQ(name_run_start(begin, end - 3) - begin, 6);    // nothing before the "$"
  EXPECT_EQ(name_run_start(begin, begin + 1) - begin, 0);  // "x" from the start
  // Looking back no further than the longest: a longer run shows as one past it.
  const std::string run = "$" + std::string(400, 'n');
  const char* r = run.data();
  EXPECT_EQ(run.data() + run.size() - name_run_start(r, r + run.size(), 255), 256);
  EXPECT_EQ(name_run_start(r, r + run.size()) - r, 1);
}

TEST(Text, AReferenceCanNameOnlyAShortEnoughNameOfLettersAndDigits) {
  EXPECT_TRUE(is_referenceable_name("noun"));
  EXPECT_TRUE(is_referenceable_name("5"));
  EXPECT_TRUE(is_referenceable_name(std::string(255, 'a').c_str()));
  EXPECT_FALSE(is_referenceable_name(std::string(256, 'a').c_str()));
  EXPECT_FALSE(is_referenceable_name(""));
  EXPECT_FALSE(is_referenceable_name("a-b"));
  EXPECT_FALSE(is_referenceable_name("caf\xC3\xA9"));
  EXPECT_FALSE(is_referenceable_name("noun "));
}

}  // namespace
