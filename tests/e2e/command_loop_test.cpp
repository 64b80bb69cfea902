// The command loop seen from a terminal: the options bar, another text on "a", debug mode with
// its pause between passes, keys that do nothing, quitting, and a first generation that fails.
#include <string>
#include <vector>

#include "harness.h"
#include "program_texts.h"
#include "steps.h"

namespace e2e {
namespace {

// The command loop's resting screen: `text` alone on row 0, row 20 blank, the bar on row 21 in
// reverse (and nothing after it), nothing below.
bool shows_text_and_bar(const Session& s, const std::string& text, const std::string& bar) {
  if (s.screen_row(0) != text || s.screen_row(21) != bar) return false;
  for (int row : {1, 2, 19, 20, 22, 23, 24}) {
    if (!s.screen_row(row).empty()) return false;
  }
  int last = static_cast<int>(bar.size()) - 1;
  return s.is_reverse(21, 0) && s.is_reverse(21, last) && !s.is_reverse(21, last + 1) &&
         !s.is_reverse(0, 0);
}

::testing::AssertionResult wait_text_and_bar(Session& s, const std::string& text,
                                             const std::string& bar) {
  return s.wait_for_screen(
      [&](const Session& t) { return shows_text_and_bar(t, text, bar); },
      "\"" + text + "\" on row 0 and the bar \"" + bar + "\" in reverse on row 21");
}

// The debug pause after the first pass: the finished text, the pause prompt on row 20 and every
// row below it blank (the bar included).
::testing::AssertionResult wait_pause(Session& s, const std::string& text) {
  return s.wait_for_screen(
      [&](const Session& t) {
        return t.screen_row(0) == text && t.screen_row(20) == PAUSE && t.screen_row(21).empty() &&
               t.screen_row(22).empty() && t.screen_row(24).empty();
      },
      "the debug pause showing \"" + text + "\"");
}

// Each generation with this source draws once, for "$n": 0 gives the fox, 1 the owl. The draws
// of "abc" (seed 294) are 0, 0, 1, 1, 0; those of "xyz" (seed 363) are 1, 0, 1, 0, 1.
TEST(CommandLoop, AnotherTextDebugPauseIgnoredKeysAndQuit) {
  struct Case {
    std::string seed;
    // The first text and the texts of "a", "A" and the "a" in debug mode.
    std::vector<std::string> texts;
    // The keys that switch debug off again and quit; either case must act alike.
    std::string debug_off_key;
    std::string quit_key;
  };
  const Case cases[] = {
      {"abc", {FOX, FOX, OWL, OWL}, "d", "q"},
      {"xyz", {OWL, FOX, OWL, FOX}, "D", "Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seed word \"" + c.seed + "\"");
    Session s({"source.txt"}, with_source());
    ASSERT_TRUE(reach_seed_prompt(s));
    s.send(c.seed);
    s.send(keys::ENTER);
    ASSERT_TRUE(wait_text_and_bar(s, c.texts[0], BAR_DEBUG_OFF));

    s.send("a");
    ASSERT_TRUE(wait_text_and_bar(s, c.texts[1], BAR_DEBUG_OFF));
    s.send("A");
    ASSERT_TRUE(wait_text_and_bar(s, c.texts[2], BAR_DEBUG_OFF));

    // Neither a plain letter nor the cursor keys do anything. The arrows' sequences end in "D"
    // and "A": taken byte by byte they would switch debug on or draw another text, and the
    // texts that follow would show it.
    s.send("x");
    s.send(keys::LEFT);
    s.send(keys::UP);
    s.send(keys::PAGE_UP);
    ASSERT_TRUE(s.wait_key_awaited());
    EXPECT_TRUE(shows_text_and_bar(s, c.texts[2], BAR_DEBUG_OFF)) << s.screen_dump();

    s.send("d");
    ASSERT_TRUE(wait_text_and_bar(s, c.texts[2], BAR_DEBUG_ON));

    // Two passes: one pause, after the first, already showing the finished text.
    s.send("a");
    ASSERT_TRUE(wait_pause(s, c.texts[3]));
    ASSERT_TRUE(s.wait_key_awaited());
    s.send("k");
    ASSERT_TRUE(wait_text_and_bar(s, c.texts[3], BAR_DEBUG_ON));

    s.send(c.debug_off_key);
    ASSERT_TRUE(wait_text_and_bar(s, c.texts[3], BAR_DEBUG_OFF));
    s.send(c.quit_key);
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
    EXPECT_TRUE(shows_final_title(s));
    EXPECT_TRUE(settings_restored(s));
    EXPECT_EQ(s.stderr_text(), "");
  }
}

TEST(CommandLoop, DebugOffAgainMeansNoPause) {
  Session s({"source.txt"}, with_source());
  ASSERT_TRUE(reach_seed_prompt(s));
  s.send("xyz");
  s.send(keys::ENTER);
  ASSERT_TRUE(wait_text_and_bar(s, OWL, BAR_DEBUG_OFF));
  s.send("d");
  ASSERT_TRUE(wait_text_and_bar(s, OWL, BAR_DEBUG_ON));
  s.send("d");
  ASSERT_TRUE(wait_text_and_bar(s, OWL, BAR_DEBUG_OFF));
  // Without a pause "a" goes straight to the next text and the bar.
  s.send("a");
  ASSERT_TRUE(wait_text_and_bar(s, FOX, BAR_DEBUG_OFF));
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

// The start template exists but has no alternative, while a later one has: both first
// generations have nothing to expand, and the run ends before the command loop.
TEST(CommandLoop, FirstGenerationFailureEndsWithSubstitutionError) {
  Session s({"source.txt"}, with_source("start:;\nn: {a fox};\n"));
  ASSERT_TRUE(reach_seed_prompt(s));
  s.send("abc");
  s.send(keys::ENTER);
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(1));
  EXPECT_EQ(s.stderr_text(), "No templates!\nNo templates!\nError doing substitution.\n");
  // The screen was cleared for the first text and nothing was drawn on it.
  EXPECT_TRUE(blank_rows(s, 0, 24));
  EXPECT_EQ(s.cursor(), (Position{0, 0}));
  EXPECT_TRUE(settings_restored(s));
}

}  // namespace
}  // namespace e2e
