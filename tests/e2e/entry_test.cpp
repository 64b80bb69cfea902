// The program's entry and shutdown, seen from a terminal: the command line, the title screen, the
// start-up failures with their messages and statuses, a normal quit, and the terminal's settings.
#include <string>
#include <vector>

#include "harness.h"
#include "program_texts.h"

namespace e2e {
namespace {

const std::string kCommentsOnly = "/* nothing\n   but comments */\n\n/*/   \n/* and one more */\n";
// The "{" on line 3 comes where ":" or "|" must.
const std::string kErrorOnLine3 = "/* first line */\ns: {fine};\nnoun {fox};\n";

const std::string kReadError = "Error reading source file -- please correct and try again.\n";

// Text that starts exactly at `column` of `row`, with blanks before it.
::testing::AssertionResult starts_at(const Session& s, int row, int column) {
  std::string text = s.screen_row(row);
  if (text.size() > static_cast<size_t>(column) &&
      text.find_first_not_of(' ') == static_cast<size_t>(column)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "row " << row << " should have text from column " << column << ": \"" << text << "\"";
}

// The title screen on rows 0 to 11.
::testing::AssertionResult shows_title(const Session& s) {
  auto fail = [&s](const std::string& why) {
    return ::testing::AssertionFailure() << why << "\n" << s.screen_dump();
  };
  for (int row : {0, 1, 5, 8}) {
    if (!s.screen_row(row).empty()) return fail("row " + std::to_string(row) + " is not blank");
  }
  if (s.screen_row(2) != std::string(10, ' ') + kTitle) return fail("no title on row 2");
  if (s.screen_row(3) != std::string(30, ' ') + "Version 1.1") return fail("no version on row 3");
  for (auto [row, column] : {std::pair{4, 21}, {6, 5}, {7, 5}, {9, 5}, {10, 5}, {11, 5}}) {
    if (auto placed = starts_at(s, row, column); !placed) return fail(placed.message());
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult blank_rows(const Session& s, int first, int last) {
  for (int row = first; row <= last; ++row) {
    if (!s.screen_row(row).empty()) {
      return ::testing::AssertionFailure() << "row " << row << " is not blank\n" << s.screen_dump();
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult no_reverse_cells(const Session& s) {
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      if (s.is_reverse(row, column)) {
        return ::testing::AssertionFailure()
               << "cell (" << row << ", " << column << ") is reverse\n" << s.screen_dump();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

Options with_source(const std::string& content) {
  Options options;
  options.files = {{"source.txt", content}};
  return options;
}

// Up to the seed prompt, waiting for the first key.
::testing::AssertionResult reach_seed_prompt(Session& s) {
  if (auto shown = s.wait_for_screen(
          [](const Session& t) {
            return t.screen_row(20) == " " + kSeedPrompt &&
                   t.cursor() == Position{20, 64};
          },
          "the seed prompt on row 20 with the cursor at (20, 64)");
      !shown) {
    return shown;
  }
  return s.wait_key_awaited();
}

TEST(Entry, WrongArgumentCountWritesUsageAndTouchesNothing) {
  struct Case {
    std::vector<std::string> arguments;
    std::string argv0;
    std::string usage;
  };
  const Case cases[] = {
      {{}, "quorble", "Usage: quorble source-file"},
      {{"one.txt", "two.txt"}, "./bin/quorble", "Usage: ./bin/quorble source-file"},
      {{}, "", "Usage:  source-file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("argv0 \"" + c.argv0 + "\", " + std::to_string(c.arguments.size()) +
                 " arguments");
    Options options;
    options.argv0 = c.argv0;
    options.files = {{"one.txt", kFoxOwlSource}, {"two.txt", kFoxOwlSource}};
    Session s(c.arguments, options);
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(1));
    EXPECT_EQ(s.stderr_text(), c.usage);
    EXPECT_EQ(s.output(), "") << "the program wrote to the terminal";
    EXPECT_EQ(s.screen_row(0), "earlier shell output, line 0");
    EXPECT_EQ(termios_differences(s.initial_termios(), s.termios_now()), "");
  }
}

TEST(Entry, FatalStartupEndsWithItsMessageAndStatus1) {
  struct Case {
    const char* name;
    std::string path;
    std::string source;  // written to source.txt
    std::string messages;
    bool title_stays;
  };
  const Case cases[] = {
      {"missing file", "nowhere/missing.txt", kFoxOwlSource,
       "Error opening source file \"nowhere/missing.txt\"\n", false},
      {"comments only", "source.txt", kCommentsOnly, kReadError, true},
      {"syntax error on line 3", "source.txt", kErrorOnLine3,
       "Error: syntax error at line 3\n" + kReadError, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s({c.path}, with_source(c.source));
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(1));
    EXPECT_EQ(s.stderr_text(), c.messages);
    if (c.title_stays) {
      EXPECT_TRUE(shows_title(s));
      EXPECT_TRUE(blank_rows(s, 12, 24));
      // Just below the last notice line, where the shell goes on.
      EXPECT_EQ(s.cursor(), (Position{12, 0}));
    } else {
      // The shell's earlier text is gone too: the screen was cleared.
      EXPECT_TRUE(blank_rows(s, 0, 24));
      EXPECT_EQ(s.cursor(), (Position{0, 0}));
    }
    EXPECT_EQ(termios_differences(s.initial_termios(), s.termios_now()), "");
  }
}

TEST(Entry, SeedWordFirstTextThenQuitLeavesTitleScreen) {
  Session s({"source.txt"}, with_source(kFoxOwlSource));
  ASSERT_TRUE(reach_seed_prompt(s));
  EXPECT_TRUE(shows_title(s));
  EXPECT_TRUE(blank_rows(s, 12, 19));
  EXPECT_TRUE(blank_rows(s, 21, 24));

  s.send("abc");
  ASSERT_TRUE(s.wait_for_screen(
      [](const Session& t) {
        return t.text_at(20, 64, 4) == "abc " && t.cursor() == Position{20, 67};
      },
      "\"abc\" typed at (20, 64)"));

  s.send(keys::kEnter);
  // The seed word "abc" makes the first draw 0: "a fox".
  ASSERT_TRUE(s.wait_for_text(0, "I saw a fox."));
  ASSERT_TRUE(s.wait_for_text(21, kBarDebugOff));
  ASSERT_TRUE(s.wait_key_awaited());
  EXPECT_EQ(s.screen_row(0), "I saw a fox.");
  EXPECT_TRUE(blank_rows(s, 1, 20));
  EXPECT_EQ(s.screen_row(21), kBarDebugOff);
  EXPECT_TRUE(s.is_reverse(21, 0));
  EXPECT_TRUE(s.is_reverse(21, static_cast<int>(kBarDebugOff.size()) - 1));
  EXPECT_FALSE(s.is_reverse(0, 0));

  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(shows_title(s));
  EXPECT_TRUE(blank_rows(s, 12, 24));
  EXPECT_TRUE(no_reverse_cells(s));
  EXPECT_EQ(s.cursor(), (Position{12, 0}));
  EXPECT_EQ(s.stderr_text(), "");
}

TEST(Entry, RawModeWhileWaitingForKeysAndSettingsRestoredAtExit) {
  Session s({"source.txt"}, with_source(kFoxOwlSource));
  ASSERT_TRUE(reach_seed_prompt(s));
  EXPECT_TRUE(is_raw_mode(s.termios_now())) << "at the seed prompt";

  s.send("seed");
  s.send(keys::kEnter);
  ASSERT_TRUE(s.wait_for_text(21, "Options:"));
  ASSERT_TRUE(s.wait_key_awaited());
  EXPECT_TRUE(is_raw_mode(s.termios_now())) << "in the command loop";

  s.send("Q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  // Every field as it was, the distinctive erase, kill and interrupt characters included.
  EXPECT_EQ(termios_differences(s.initial_termios(), s.termios_now()), "");
}

TEST(Entry, MessagesOnTheTerminalFollowTheTitleScreen) {
  Options options = with_source(kErrorOnLine3);
  options.stderr_on_pty = true;
  Session s({"source.txt"}, options);
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(1));
  EXPECT_TRUE(shows_title(s));
  EXPECT_EQ(s.screen_row(12), "Error: syntax error at line 3");
  EXPECT_EQ(s.screen_row(13), kReadError.substr(0, kReadError.size() - 1));
  EXPECT_TRUE(blank_rows(s, 14, 24));
  EXPECT_EQ(s.cursor(), (Position{14, 0}));
  EXPECT_EQ(termios_differences(s.initial_termios(), s.termios_now()), "");
}

}  // namespace
}  // namespace e2e
