// Text in UTF-8 on a UTF-8 terminal: each character one cell (a wide one two), combining accents
// on their letters, a row holding 80 characters whatever their bytes; and the same source in the
// C locale, where every byte of 128 or more is a "?".
#include <string>
#include <vector>

#include "harness.h"
#include "program_texts.h"
#include "steps.h"

namespace e2e {
namespace {

// Runs the program on a source whose start template has the one alternative `text`, up to the
// command loop after the seed word "seed".
::testing::AssertionResult reach_first_text(Session& s) {
  if (auto reached = reach_seed_prompt(s); !reached) return reached;
  s.send("seed");
  s.send(keys::ENTER);
  if (auto shown = s.wait_for_text(21, "Options:"); !shown) return shown;
  return s.wait_key_awaited();
}

Options text_source(const std::string& text, const char* lang = "C.UTF-8") {
  Options options = with_source("s: {" + text + "};\n");
  options.lang = lang;
  options.terminal_utf8 = std::string(lang) != "C";
  return options;
}

std::string repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

const std::string CAFE =
    "Caf\xc3\xa9 au lait, 5\xe2\x82\xac \xe2\x80\x94 na\xc3\xafve stra\xc3\x9f"
    "e";

TEST(Utf8Screen, AccentsDashAndEuroShowAsTheyAreWritten) {
  Session s({"source.txt"}, text_source(CAFE));
  ASSERT_TRUE(reach_first_text(s));
  EXPECT_EQ(s.screen_row(0), CAFE);
  // One cell a character: "e" of "straße" is the 31st.
  EXPECT_EQ(s.text_at(0, 3, 1), "\xc3\xa9");
  EXPECT_EQ(s.text_at(0, 15, 1), "\xe2\x82\xac");
  EXPECT_EQ(s.text_at(0, 17, 1), "\xe2\x80\x94");
  EXPECT_EQ(s.text_at(0, 30, 1), "e");
  EXPECT_EQ(s.text_at(0, 31, 1), " ");
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(shows_final_title(s));
}

TEST(Utf8Screen, AHundredAccentedLettersWrapAfterTheEightieth) {
  Session s({"source.txt"}, text_source(repeated("\xc3\xa9", 100)));
  ASSERT_TRUE(reach_first_text(s));
  EXPECT_EQ(s.screen_row(0), repeated("\xc3\xa9", 80));
  EXPECT_EQ(s.screen_row(1), repeated("\xc3\xa9", 20));
  EXPECT_TRUE(blank_rows(s, 2, 20));
}

// A wide character that would stand in the last column moves to the next row; a combining accent
// shares its letter's cell, in the last column too.
TEST(Utf8Screen, WideCharactersAndCombiningAccents) {
  const std::string text = repeated("x", 79) + "\xe4\xb8\xad\xe6\x96\x87 cafe\xcc\x81" +
                           repeated("y", 70) + "e\xcc\x88" + "z";
  Session s({"source.txt"}, text_source(text));
  ASSERT_TRUE(reach_first_text(s));
  EXPECT_EQ(s.screen_row(0), repeated("x", 79));
  EXPECT_EQ(s.screen_row(1),
            "\xe4\xb8\xad\xe6\x96\x87 cafe\xcc\x81" + repeated("y", 70) + "e\xcc\x88");
  EXPECT_EQ(s.text_at(1, 0, 1), "\xe4\xb8\xad");
  EXPECT_EQ(s.text_at(1, 2, 1), "\xe6\x96\x87");
  EXPECT_EQ(s.text_at(1, 8, 1), "e\xcc\x81");
  EXPECT_EQ(s.text_at(1, 79, 1), "e\xcc\x88");
  EXPECT_EQ(s.screen_row(2), "z");
}

// In the C locale the same bytes are one "?" each, and none of them reaches the terminal.
TEST(Utf8Screen, TheCLocaleShowsEachHighByteAsAQuestionMark) {
  Session s({"source.txt"}, text_source(CAFE, "C"));
  ASSERT_TRUE(reach_first_text(s));
  EXPECT_EQ(s.screen_row(0), "Caf?? au lait, 5??? ??? na??ve stra??e");
  for (char byte : s.output()) ASSERT_LT(static_cast<unsigned char>(byte), 128);
}

}  // namespace
}  // namespace e2e
