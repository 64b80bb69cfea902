// The keyboard seen from a terminal: the seed prompt and its line editing, the keys that end a
// line, Esc and Alt keys, the full line buffer, and the keys and signals that stop, suspend or end
// the run with the terminal's settings put back.
#include <signal.h>

#include <string>
#include <vector>

#include "harness.h"
#include "program_texts.h"
#include "steps.h"

namespace e2e {
namespace {

constexpr int INPUT_COLUMN = 64;

// The prompt on row 20 from column 1, the typed text after it, and the cursor where the next
// character goes.
bool seed_input_shown(const Session& s, const std::string& typed, Position cursor) {
  std::string wanted = (" " + SEED_PROMPT + " " + typed).substr(0, 80);
  while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
  return s.screen_row(20) == wanted && s.cursor() == cursor;
}

std::string seed_input_described(const std::string& typed, Position cursor) {
  return "\"" + typed + "\" typed at the seed prompt, the cursor at (" +
         std::to_string(cursor.row) + ", " + std::to_string(cursor.column) + ")";
}

// The seed input as above, and the program waiting for the next key.
::testing::AssertionResult shows_seed_input(Session& s, const std::string& typed, Position cursor) {
  if (auto shown = s.wait_for_screen(
          [&](const Session& t) { return seed_input_shown(t, typed, cursor); },
          seed_input_described(typed, cursor));
      !shown) {
    return shown;
  }
  return s.wait_key_awaited();
}

// All of the program's screen back after a resume, and none of the shell's text: the title
// screen, and the seed prompt with `typed` after it.
::testing::AssertionResult resume_at_seed_prompt(Session& s, StopBy how, const std::string& typed,
                                                 Position cursor) {
  return resume_over_shell(
      s, how,
      [&](const Session& t) {
        return t.screen_row(0).empty() && t.screen_row(1).empty() &&
               t.screen_row(2) == TITLE_ROW && seed_input_shown(t, typed, cursor);
      },
      "the title screen repainted and " + seed_input_described(typed, cursor),
      // After Ctrl-Z the shell goes on below the prompt.
      Position{21, 0});
}

// The first text on row 0, the options bar, and the command loop waiting for a key.
::testing::AssertionResult shows_first_text(Session& s, const std::string& text) {
  if (auto shown = s.wait_for_screen(
          [&](const Session& t) {
            return t.screen_row(0) == text && t.screen_row(21) == BAR_DEBUG_OFF &&
                   t.screen_row(20).empty();
          },
          "\"" + text + "\" on row 0 and the options bar on row 21");
      !shown) {
    return shown;
  }
  return s.wait_key_awaited();
}

TEST(Keyboard, SeedPromptEchoesEditsAndWrapsToTheNextRow) {
  Session s({"source.txt"}, with_source());
  ASSERT_TRUE(reach_seed_prompt(s));
  EXPECT_EQ(s.text_at(20, 0, 1), " ");
  EXPECT_TRUE(s.screen_row(21).empty());

  s.send("q");
  ASSERT_TRUE(shows_seed_input(s, "q", {20, 65}));
  // Backspace as DEL and as Ctrl-H; the second finds nothing left to drop and stays put.
  s.send(keys::BACKSPACE);
  ASSERT_TRUE(shows_seed_input(s, "", {20, 64}));
  s.send("\b");
  ASSERT_TRUE(shows_seed_input(s, "", {20, 64}));

  // Sixteen characters fill the row; the cursor waits at the start of the next one.
  s.send("seedwordseedword");
  ASSERT_TRUE(shows_seed_input(s, "seedwordseedword", {21, 0}));
  s.send("z");
  ASSERT_TRUE(s.wait_for_screen(
      [](const Session& t) { return t.screen_row(21) == "z" && t.cursor() == Position{21, 1}; },
      "the 17th character at (21, 0)"));
  EXPECT_EQ(s.screen_row(20), " " + SEED_PROMPT + " seedwordseedword");

  s.send(keys::BACKSPACE);
  ASSERT_TRUE(s.wait_for_screen(
      [](const Session& t) { return t.screen_row(21).empty() && t.cursor() == Position{21, 0}; },
      "the 17th character gone, the cursor at (21, 0)"));
  s.send(keys::BACKSPACE);
  ASSERT_TRUE(shows_seed_input(s, "seedwordseedwor", {20, 79}));
  EXPECT_TRUE(s.screen_row(21).empty());

  // "seedwordseedwor" gives the second alternative; the seventeen letters would give the first.
  s.send(keys::ENTER);
  ASSERT_TRUE(shows_first_text(s, OWL));
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

TEST(Keyboard, WhateverKeyEndsTheSeedWordTheTypedTextSeeds) {
  struct Case {
    const char* name;
    std::string key;
    std::string word;
    const std::string& text;
  };
  const Case cases[] = {
      {"Enter", std::string(keys::ENTER), "abc", FOX},
      {"Enter", std::string(keys::ENTER), "xyz", OWL},
      {"Enter", std::string(keys::ENTER), "", FOX},
      {"line feed", "\n", "xyz", OWL},
      // Alone, with nothing after it: it ends the line once 50 ms pass in silence.
      {"Esc", std::string(keys::ESC), "xyz", OWL},
      {"Up", std::string(keys::UP), "xyz", OWL},
      {"Down", std::string(keys::DOWN), "xyz", OWL},
      {"Left", std::string(keys::LEFT), "xyz", OWL},
      {"Right", std::string(keys::RIGHT), "abc", FOX},
      // As a terminal in application cursor mode sends them.
      {"Up (application mode)", "\x1bOA", "xyz", OWL},
      {"Left (application mode)", "\x1bOD", "abc", FOX},
      {"Home", std::string(keys::HOME), "xyz", OWL},
      {"End", std::string(keys::END), "xyz", OWL},
      {"Page Up", std::string(keys::PAGE_UP), "xyz", OWL},
      {"Delete", "\x1b[3~", "xyz", OWL},
      {"F1", "\x1bOP", "xyz", OWL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " after \"" + c.word + "\"");
    Session s({"source.txt"}, with_source());
    ASSERT_TRUE(reach_seed_prompt(s));
    s.send(c.word);
    ASSERT_TRUE(
        shows_seed_input(s, c.word, {20, INPUT_COLUMN + static_cast<int>(c.word.size())}));
    s.send(c.key);
    ASSERT_TRUE(shows_first_text(s, c.text));
    EXPECT_EQ(s.bells(), 0);
    // The command loop reads the keys that follow.
    s.send("q");
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  }
}

TEST(Keyboard, EscAndALetterInOneWriteIsAnAltKey) {
  Session s({"source.txt"}, with_source());
  ASSERT_TRUE(reach_seed_prompt(s));
  s.send("abc");
  ASSERT_TRUE(shows_seed_input(s, "abc", {20, 67}));

  // Alt-Q: a key without a character (0, then scan code 16). It ends the line like Right does,
  // echoing nothing. Taken as Esc and "q", the "q" would quit; taken as "q", it would be typed.
  s.send("\x1bq");
  ASSERT_TRUE(shows_first_text(s, FOX));

  // In the command loop Alt keys are no commands, whichever case the letter comes in: the
  // program neither quits nor switches debug mode. The "d" that follows, a command, shows that
  // all of them were read.
  s.send("\x1bq");
  s.send("\x1bQ");
  s.send("\x1b" "d");
  s.send("\x1b" "7");
  s.send("d");
  ASSERT_TRUE(s.wait_for_text(21, BAR_DEBUG_ON));
  ASSERT_TRUE(s.wait_key_awaited());
  EXPECT_EQ(s.screen_row(21), BAR_DEBUG_ON);
  EXPECT_EQ(s.screen_row(0), FOX);

  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(s.bells(), 0);
}

TEST(Keyboard, SeedWordHoldsAtMost255CharactersAndRefusesMoreWithABell) {
  std::string word;
  for (int i = 0; i < 255; ++i) word += static_cast<char>('a' + i % 26);
  Session s({"source.txt"}, with_source());
  ASSERT_TRUE(reach_seed_prompt(s));
  s.send(word);
  // 16 characters on row 20, 80 on each of rows 21 and 22, 79 on row 23.
  ASSERT_TRUE(s.wait_for_screen(
      [](const Session& t) { return t.cursor() == Position{23, 79}; },
      "the cursor after the 255th character, at (23, 79)"));
  ASSERT_TRUE(s.wait_key_awaited());
  EXPECT_EQ(s.screen_row(20), " " + SEED_PROMPT + " " + word.substr(0, 16));
  EXPECT_EQ(s.screen_row(21), word.substr(16, 80));
  EXPECT_EQ(s.screen_row(22), word.substr(96, 80));
  EXPECT_EQ(s.screen_row(23), word.substr(176, 79));
  EXPECT_EQ(s.bells(), 0);

  // The 256th is neither shown nor stored.
  s.send("c");
  ASSERT_TRUE(s.wait_for_screen([](const Session& t) { return t.bells() == 1; }, "one bell"));
  ASSERT_TRUE(s.wait_key_awaited());
  EXPECT_EQ(s.screen_row(23), word.substr(176, 79));
  EXPECT_EQ(s.cursor(), (Position{23, 79}));

  // The letters add up to 27870, which gives the second alternative; with the refused "c" (99)
  // stored too, the sum would give the first.
  s.send(keys::ENTER);
  ASSERT_TRUE(shows_first_text(s, OWL));
  EXPECT_EQ(s.bells(), 1);
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

TEST(Keyboard, CtrlZSuspendsWithTheTerminalRestoredAndResumeRepaints) {
  Options options = with_source();
  options.job_control = true;
  Session s({"source.txt"}, options);
  ASSERT_TRUE(reach_seed_prompt(s));
  s.send("xy");
  ASSERT_TRUE(shows_seed_input(s, "xy", {20, 66}));
  ASSERT_TRUE(resume_at_seed_prompt(s, StopBy::CTRL_Z, "xy", {20, 66}));

  // The key read goes on: Ctrl-Z was not typed into the word. "xyy" gives the second
  // alternative; "xy", Ctrl-Z and "y" would give the first.
  s.send("y");
  ASSERT_TRUE(shows_seed_input(s, "xyy", {20, 67}));
  s.send(keys::ENTER);
  ASSERT_TRUE(shows_first_text(s, OWL));
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(settings_restored(s));
}

TEST(Keyboard, ContinuedAfterAStopFromOutsideTakesRawModeBackAndRepaints) {
  Session s({"source.txt"}, with_source());
  ASSERT_TRUE(reach_seed_prompt(s));
  s.send("go");
  ASSERT_TRUE(shows_seed_input(s, "go", {20, 66}));
  ASSERT_TRUE(resume_at_seed_prompt(s, StopBy::SIGSTOP_FROM_OUTSIDE, "go", {20, 66}));

  // Typed in raw mode: "l" arrives at once, and Enter as 13. "gol" gives the second alternative.
  s.send("l");
  ASSERT_TRUE(shows_seed_input(s, "gol", {20, 67}));
  s.send(keys::ENTER);
  ASSERT_TRUE(shows_first_text(s, OWL));
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(settings_restored(s));
}

// Ctrl-C typed, or a terminating signal from outside, at a key read: the terminal's settings come
// back, the last screen stays with no title screen drawn over it, and the run ends by that signal
// with no message.
TEST(Keyboard, BreakKeyOrTerminatingSignalAtAKeyReadRestoresTheTerminalAndEndsByTheSignal) {
  struct Case {
    int signal;  // sent from outside; 0: Ctrl-C typed
    int ends_by;
    bool at_seed_prompt;
    std::string word;  // typed at the seed prompt
  };
  const Case cases[] = {
      {0, SIGINT, true, "ab"},          {0, SIGINT, false, "ab"},
      {SIGTERM, SIGTERM, true, "xyz"},  {SIGTERM, SIGTERM, false, "xyz"},
      {SIGHUP, SIGHUP, true, "xyz"},    {SIGQUIT, SIGQUIT, false, "xyz"},
      {SIGINT, SIGINT, true, "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signal == 0 ? "Ctrl-C typed" : strsignal(c.signal)) +
                 (c.at_seed_prompt ? " at the seed prompt" : " in the command loop"));
    Session s({"source.txt"}, with_source());
    ASSERT_TRUE(reach_seed_prompt(s));
    s.send(c.word);
    ASSERT_TRUE(
        shows_seed_input(s, c.word, {20, INPUT_COLUMN + static_cast<int>(c.word.size())}));
    if (!c.at_seed_prompt) {
      s.send(keys::ENTER);
      ASSERT_TRUE(shows_first_text(s, OWL));
    }
    if (c.signal == 0) {
      s.send(keys::CTRL_C);
    } else {
      s.kill(c.signal);
    }
    EXPECT_EQ(s.wait_exit(), ExitStatus::signaled(c.ends_by));
    EXPECT_TRUE(settings_restored(s));
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.stderr_text(), "") << "an interrupt or a signal writes no message";
    // The last screen stays; the cursor goes to the start of the line below the visible cursor.
    if (c.at_seed_prompt) {
      EXPECT_EQ(s.screen_row(20), " " + SEED_PROMPT + " " + c.word);
      EXPECT_EQ(s.cursor(), (Position{21, 0}));
    } else {
      EXPECT_EQ(s.screen_row(0), OWL);
      EXPECT_TRUE(blank_rows(s, 1, 20));
      EXPECT_EQ(s.screen_row(21), BAR_DEBUG_OFF);
      EXPECT_EQ(s.cursor(), (Position{22, 0}));
    }
  }
}

TEST(Keyboard, ClosedTerminalEndsTheRunWithoutSpinning) {
  const Duration GONE{2000};
  {
    SCOPED_TRACE("the program leads the terminal's session");
    Session s({"source.txt"}, with_source());
    ASSERT_TRUE(reach_seed_prompt(s));
    s.close_master();
    // The hang-up signal and the failed read race: either ends the run.
    ExitStatus status = s.wait_exit(GONE);
    if (status == ExitStatus::exited(1)) {
      EXPECT_EQ(s.stderr_text(), INPUT_ENDED);
    } else {
      EXPECT_EQ(status, ExitStatus::signaled(SIGHUP));
      EXPECT_EQ(s.stderr_text(), "");
    }
  }
  {
    // In a job of its own the program gets no hang-up signal: only the read finds the keyboard
    // gone.
    SCOPED_TRACE("the program runs as a job under a shell");
    Options options = with_source();
    options.job_control = true;
    Session s({"source.txt"}, options);
    ASSERT_TRUE(reach_seed_prompt(s));
    s.send("abc");
    s.send(keys::ENTER);
    ASSERT_TRUE(shows_first_text(s, FOX));
    s.close_master();
    EXPECT_EQ(s.wait_exit(GONE), ExitStatus::exited(1));
    EXPECT_EQ(s.stderr_text(), INPUT_ENDED);
  }
}

}  // namespace
}  // namespace e2e
