/*
 * Drives the seed prompt, the options bar and the command loop with typed keys and checks the
 * screen they leave. Keys are queued as bursts before the code runs, so a burst still pending
 * afterwards shows that the loop had stopped reading. The seed word fixes the random choices, and
 * one more draw at the end gives a generator state that tells how many draws the run made. A
 * source has to be loaded before a run, as the grammar comes from it.
 */
#include "app/interactive_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "tests/unit_support.h"

namespace {

// Only n offers a choice, so each text costs one draw: 0 gives the fox, 1 the owl.
constexpr const char* FOX_OWL = "s: {I saw $n.};\nn: {a fox} | {an owl};\n";
// Shown while debug is off, as the bar names the state that "d" would switch to.
constexpr const char* BAR_ON =
    "Options: \"a\" (get another), \"s\" (save), \"q\" (quit), \"d\" (turn debug on)";
constexpr const char* BAR_OFF =
    "Options: \"a\" (get another), \"s\" (save), \"q\" (quit), \"d\" (turn debug off)";

class InteractiveRunTest : public ConsoleFixture {
 protected:
  // Runs the whole interactive run over the keys, one burst each.
  void run(const std::string& source, std::initializer_list<std::string> keys) {
    ASSERT_EQ(load_source(source), 1);
    for (const std::string& k : keys) terminal->type(k);
    run_interactive(console(), *grammar, stream, save_file());
  }
};

TEST_F(InteractiveRunTest, TheSeedPromptStandsOnRow20WithTheInputAfterIt) {
  ASSERT_EQ(load_source(FOX_OWL), 1);
  EXPECT_THROW(ask_seed_word(console(), stream.random), RunEnded);  // no key comes
  EXPECT_EQ(row(20), " Please enter a word to initialize the random number generator:");
  EXPECT_EQ(console_screen(console()).cursor_row, 20);
  // The prompt starts at column 1 and is 63 characters long with its closing blank, so the input
  // begins at 1 + 63 = 64.
  EXPECT_EQ(console_screen(console()).cursor_column, 64);
}

TEST_F(InteractiveRunTest, TheSeedWordIsTakenWhateverKeyEndsIt) {
  for (const char* end : {"\r", "\x1b[A", "\x1b"}) {
    reopen();
    terminal->type("abc");
    terminal->type(end);
    ask_seed_word(console(), stream.random);
    random_in_range(stream.random, 0, 2);
    // Adding 1 to end skips its control byte in the message: the arrow key prints as "[A", the
    // other two as nothing.
    EXPECT_EQ(random_state(stream.random), 11949u) << "seeded by \"abc\", ended by " << end + 1;
  }
}

TEST_F(InteractiveRunTest, ATypedWordSeedsWithTheSumOfItsBytes) {
  // "\xc3\xa9\xe2\x82\xac" "ab" and "cccccccccca" both sum to 1087.
  unsigned states[2];
  // The literal is split because a hex escape takes in every hex digit after it: "\xac" written
  // together with "ab" would be one escape.
  const char* words[] = {
      "\xc3\xa9\xe2\x82\xac"
      "ab",
      "cccccccccca"};
  for (int i = 0; i < 2; ++i) {
    reopen();
    terminal->type(words[i]);
    terminal->type("\r");
    ask_seed_word(console(), stream.random);
    random_in_range(stream.random, 0, 2);
    states[i] = random_state(stream.random);
  }
  EXPECT_EQ(states[0], states[1]);
}

TEST_F(InteractiveRunTest, ATypedCharacterIsOneKeyThatTheLoopIgnores) {
  // "abc" draws 0, 0, 1: a fox, then a fox again.
  run(FOX_OWL, {"abc\r", "\xc3\xa9", "\xe2\x82\xac", "a", "q", "never read"});
  EXPECT_EQ(row(0), "I saw a fox.");
  EXPECT_EQ(terminal->pending_bursts(), 1u);
  // This is the third draw from the seed; had either ignored key made a text, the state would be
  // further on.
  random_in_range(stream.random, 0, 2);
  EXPECT_EQ(random_state(stream.random), 43719u) << "exactly two draws were made";
}

TEST_F(InteractiveRunTest, TheBarOffersTheOtherDebugState) {
  for (bool debug : {false, true}) {
    show_options(console(), debug);
    EXPECT_EQ(row(21), debug ? BAR_OFF : BAR_ON);
    const int length = static_cast<int>(std::strlen(debug ? BAR_OFF : BAR_ON));
    for (int c = 0; c < 80; ++c) {
      EXPECT_EQ(console_screen(console()).at(21, c).attr, c < length ? ATTR_REVERSE : ATTR_NORMAL)
          << c;
    }
    EXPECT_EQ(console_screen(console()).attribute, ATTR_NORMAL);
  }
}

TEST_F(InteractiveRunTest, CommandsActInEitherCaseAndOtherKeysOnlyRedrawTheBar) {
  // "abc" draws 0, 0, 1, 1, ...: a fox, a fox, an owl.
  run(FOX_OWL, {"abc\r", "a", "x", "\x1b[A", "A", "q"});
  EXPECT_EQ(row(0), "I saw an owl.");
  EXPECT_EQ(row(21), BAR_ON);
  random_in_range(stream.random, 0, 2);
  EXPECT_EQ(random_state(stream.random), 40058u) << "exactly three draws were made";
}

TEST_F(InteractiveRunTest, DebugModeShowsEachChangingPassAndTheBarSaysSo) {
  // Three passes: two change the text and pause, the third changes nothing.
  auto pausing = std::make_shared<PausingTerminal>(25, 80);
  // Reopened before run(), so that the keys typed there reach the terminal that records the
  // screens.
  reopen(pausing);
  run("s: {I saw $n.};\nn: {a $c fox};\nc: {red};\n", {"abc\r", "d", "a", " ", " ", "D", "Q"});
  const char* const PAUSE = "press any key to see next step";
  // What the screen shows at each key read, one key per read: rows 0, 20 and 21 (the pause
  // prompt erases the bar).
  struct Shown {
    const char* before;  // the key about to be read
    const char* row0;
    const char* row20;
    const char* row21;
  };
  const Shown shown[] = {
      {"the seed word", "", " Please enter a word to initialize the random number generator:", ""},
      {"d", "I saw a red fox.", "", BAR_ON},
      {"a", "I saw a red fox.", "", BAR_OFF},
      {"the first pause's key", "I saw a $c fox.", PAUSE, ""},
      {"the second pause's key", "I saw a red fox.", PAUSE, ""},
      {"D", "I saw a red fox.", "", BAR_OFF},
      {"Q", "I saw a red fox.", "", BAR_ON},
  };
  // An ASSERT, since the loop below indexes pauses by the rows of shown.
  ASSERT_EQ(pausing->pauses.size(), std::size(shown)) << "one key read per key typed";
  for (size_t i = 0; i < std::size(shown); ++i) {
    SCOPED_TRACE(std::string("before ") + shown[i].before);
    const ScreenModel& screen = pausing->pauses[i];
    EXPECT_EQ(trimmed_row(screen, 0), shown[i].row0);
    EXPECT_EQ(trimmed_row(screen, 20), shown[i].row20);
    EXPECT_EQ(trimmed_row(screen, 21), shown[i].row21);
  }
  EXPECT_EQ(pausing->pending_bursts(), 0u);
}

TEST_F(InteractiveRunTest, QuitReturnsAtOnce) {
  // The owl is the first text of this seed word, still on the screen because quitting draws no
  // other.
  run(FOX_OWL, {"xyz\r", "q", "this is never read"});
  EXPECT_EQ(terminal->pending_bursts(), 1u);
  EXPECT_EQ(row(0), "I saw an owl.");
}

TEST_F(InteractiveRunTest, NothingToExpandEndsTheRunWithItsMessage) {
  // The source loads although its first template has no alternatives; only making a text fails.
  ASSERT_EQ(load_source("s: ;\nt: {x};"), 1);
  terminal->type("\r");
  EXPECT_TRUE(ends_run([this] { run_interactive(console(), *grammar, stream, save_file()); },
                       RunEnded::Reason::Fatal, "Error doing substitution.\n"));
  // One message for each of the two tries, without and with debug.
  EXPECT_EQ(messages, "No templates!\nNo templates!\n");
  EXPECT_FALSE(console_is_open(console()));
}

}  // namespace
