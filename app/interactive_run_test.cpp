#include "app/interactive_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit_support.h"

namespace {

constexpr const char* kFoxOwl = "s: {I saw $n.};\nn: {a fox} | {an owl};\n";
constexpr const char* kBarOn =
    "Options: \"a\" (get another), \"s\" (save), \"q\" (quit), \"d\" (turn debug on)";
constexpr const char* kBarOff =
    "Options: \"a\" (get another), \"s\" (save), \"q\" (quit), \"d\" (turn debug off)";

class InteractiveRunTest : public ConsoleFixture {
 protected:
  // Runs the whole interactive run over the keys, one burst each.
  void run(const std::string& source, std::initializer_list<std::string> keys) {
    ASSERT_EQ(read_source_text(source), 1);
    for (const std::string& k : keys) terminal->type(k);
    run_interactive();
  }
};

TEST_F(InteractiveRunTest, TheSeedPromptStandsOnRow20WithTheInputAfterIt) {
  ASSERT_EQ(read_source_text(kFoxOwl), 1);
  EXPECT_THROW(ask_seed_word(), RunEnded);  // no key comes
  EXPECT_EQ(row(20), " Please enter a word to initialize the random number generator:");
  EXPECT_EQ(console_screen().cursor_row, 20);
  EXPECT_EQ(console_screen().cursor_column, 64);
}

TEST_F(InteractiveRunTest, TheSeedWordIsTakenWhateverKeyEndsIt) {
  for (const char* end : {"\r", "\x1b[A", "\x1b"}) {
    reopen();
    terminal->type("abc");
    terminal->type(end);
    ask_seed_word();
    random_in_range(0, 2);
    EXPECT_EQ(random_state(), 11949u) << "seeded by \"abc\", ended by " << end + 1;
  }
}

TEST_F(InteractiveRunTest, ATypedWordSeedsWithTheSumOfItsBytes) {
  // "\xc3\xa9\xe2\x82\xac" "ab" and "cccccccccca" both sum to 1087.
  unsigned states[2];
  const char* words[] = {"\xc3\xa9\xe2\x82\xac" "ab", "cccccccccca"};
  for (int i = 0; i < 2; ++i) {
    reopen();
    terminal->type(words[i]);
    terminal->type("\r");
    ask_seed_word();
    random_in_range(0, 2);
    states[i] = random_state();
  }
  EXPECT_EQ(states[0], states[1]);
}

TEST_F(InteractiveRunTest, ATypedCharacterIsOneKeyThatTheLoopIgnores) {
  // "abc" draws 0, 0, 1: a fox, then a fox again.
  run(kFoxOwl, {"abc\r", "\xc3\xa9", "\xe2\x82\xac", "a", "q", "never read"});
  EXPECT_EQ(row(0), "I saw a fox.");
  EXPECT_EQ(terminal->pending_bursts(), 1u);
  random_in_range(0, 2);
  EXPECT_EQ(random_state(), 43719u) << "exactly two draws were made";
}

TEST_F(InteractiveRunTest, TheBarOffersTheOtherDebugState) {
  for (bool debug : {false, true}) {
    show_options(debug);
    EXPECT_EQ(row(21), debug ? kBarOff : kBarOn);
    const int length = static_cast<int>(std::strlen(debug ? kBarOff : kBarOn));
    for (int c = 0; c < 80; ++c) {
      EXPECT_EQ(console_screen().at(21, c).attr, c < length ? ATTR_REVERSE : ATTR_NORMAL) << c;
    }
    EXPECT_EQ(console_screen().attribute, ATTR_NORMAL);
  }
}

TEST_F(InteractiveRunTest, CommandsActInEitherCaseAndOtherKeysOnlyRedrawTheBar) {
  // "abc" draws 0, 0, 1, 1, ...: a fox, a fox, an owl.
  run(kFoxOwl, {"abc\r", "a", "x", "\x1b[A", "A", "q"});
  EXPECT_EQ(row(0), "I saw an owl.");
  EXPECT_EQ(row(21), kBarOn);
  random_in_range(0, 2);
  EXPECT_EQ(random_state(), 40058u) << "exactly three draws were made";
}

TEST_F(InteractiveRunTest, DebugModeShowsEachChangingPassAndTheBarSaysSo) {
  // "d", then "a": one pause after the first pass, then the text and the bar.
  run(kFoxOwl, {"abc\r", "d", "a", " ", "D", "Q"});
  EXPECT_EQ(row(0), "I saw a fox.");
  EXPECT_EQ(row(20), "") << "the pause prompt is gone once the text is shown again";
  EXPECT_EQ(row(21), kBarOn) << "debug was switched off again";
}

TEST_F(InteractiveRunTest, QuitReturnsAtOnce) {
  run(kFoxOwl, {"xyz\r", "q", "this is never read"});
  EXPECT_EQ(terminal->pending_bursts(), 1u);
  EXPECT_EQ(row(0), "I saw an owl.");
}

TEST_F(InteractiveRunTest, NothingToExpandEndsTheRunWithItsMessage) {
  ASSERT_EQ(read_source_text("s: ;\nt: {x};"), 1);
  terminal->type("\r");
  EXPECT_TRUE(ends_run(run_interactive, RunEnded::Reason::Fatal, "Error doing substitution.\n"));
  EXPECT_EQ(messages, "No templates!\nNo templates!\n");
  EXPECT_FALSE(console_is_open());
}

}  // namespace
