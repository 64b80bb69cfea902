// The keyboard seen from a terminal: the seed prompt and its line editing, the keys that end a
// line, Esc and Alt keys, and the full line buffer. The keys that end or suspend a run (Ctrl-C,
// Ctrl-Z) are with the other ways a run ends, in run_endings_test.cpp.
#include <string>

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
  if (auto shown =
          s.wait_for_screen([&](const Session& t) { return seed_input_shown(t, typed, cursor); },
                            seed_input_described(typed, cursor));
      !shown) {
    return shown;
  }
  return s.wait_key_awaited();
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
      [](const Session& t) {
        return t.screen_row(21) == "z" && t.cursor() == Position{21, 1};
      },
      "the 17th character at (21, 0)"));
  EXPECT_EQ(s.screen_row(20), " " + SEED_PROMPT + " seedwordseedword");

  s.send(keys::BACKSPACE);
  ASSERT_TRUE(s.wait_for_screen(
      [](const Session& t) {
        return t.screen_row(21).empty() && t.cursor() == Position{21, 0};
      },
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
    ASSERT_TRUE(shows_seed_input(s, c.word, {20, INPUT_COLUMN + static_cast<int>(c.word.size())}));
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
  s.send(
      "\x1b"
      "d");
  s.send(
      "\x1b"
      "7");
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
      [](const Session& t) {
        return t.cursor() == Position{23, 79};
      },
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

}  // namespace
}  // namespace e2e
