// The program's entry and shutdown, seen from a terminal: the command line, the title screen, the
// start-up failures with their messages and statuses, a normal quit, and the terminal's settings.
#include <vterm.h>

#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "program_texts.h"
#include "steps.h"

namespace e2e {
namespace {

const std::string COMMENTS_ONLY = "/* nothing\n   but comments */\n\n/*/   \n/* and one more */\n";
// The "{" on line 3 comes where ":" or "|" must.
const std::string ERROR_ON_LINE3 = "/* first line */\ns: {fine};\nnoun {fox};\n";

const std::string READ_ERROR = "Error reading source file -- please correct and try again.\n";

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
    SCOPED_TRACE("argv0 \"" + c.argv0 + "\", " + std::to_string(c.arguments.size()) + " arguments");
    Options options;
    options.argv0 = c.argv0;
    options.files = {{"one.txt", FOX_OWL_SOURCE}, {"two.txt", FOX_OWL_SOURCE}};
    Session s(c.arguments, options);
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(1));
    EXPECT_EQ(s.stderr_text(), c.usage);
    EXPECT_EQ(s.output(), "") << "the program wrote to the terminal";
    EXPECT_EQ(s.screen_row(0), "earlier shell output, line 0");
    EXPECT_TRUE(settings_restored(s));
  }
}

// --help and --version, or -h and -V, answer on standard output (the terminal here, which turns
// each line feed into a carriage return and a line feed) and touch nothing else; any other
// spelling is a source file's name, or more than one argument.
TEST(Entry, HelpAndVersionAnswerOnStandardOutput) {
  struct Case {
    std::vector<std::string> arguments;
    ExitStatus status;
    std::string output;  // as the terminal receives it
    std::string messages;
  };
  const Case cases[] = {
      {{"--version"}, ExitStatus::exited(0), "quorble " QUORBLE_VERSION "\r\n", ""},
      {{"--help", "extra"}, ExitStatus::exited(1), "", "Usage: quorble source-file"},
      {{"--Version"}, ExitStatus::exited(1), "", "Error opening source file \"--Version\"\n"},
      {{"-h", "extra"}, ExitStatus::exited(1), "", "Usage: quorble source-file"},
      {{"-v"}, ExitStatus::exited(1), "", "Error opening source file \"-v\"\n"},
      {{"-H"}, ExitStatus::exited(1), "", "Error opening source file \"-H\"\n"},
      {{"-hV"}, ExitStatus::exited(1), "", "Error opening source file \"-hV\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " and " + std::to_string(c.arguments.size() - 1) + " more");
    Options options;
    options.argv0 = "quorble";
    Session s(c.arguments, options);
    EXPECT_EQ(s.wait_exit(), c.status);
    EXPECT_EQ(s.stderr_text(), c.messages);
    if (c.status == ExitStatus::exited(0)) {
      EXPECT_EQ(s.output(), c.output);
    }
    EXPECT_TRUE(settings_restored(s));
  }

  Options options;
  options.argv0 = "quorble";
  Session help({"--help"}, options);
  EXPECT_EQ(help.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(help.stderr_text(), "");
  const std::string& shown = help.output();
  EXPECT_EQ(shown.rfind("Usage: quorble source-file\r\n", 0), 0u) << shown;
  EXPECT_NE(shown.find("quorble(1)"), std::string::npos) << "the help names the manual page";
  EXPECT_EQ(shown.substr(shown.size() - 2), "\r\n");
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "the console was opened";
  EXPECT_NE(shown.find("  -h, --help "), std::string::npos) << "the help names -h";
  EXPECT_NE(shown.find("  -V, --version "), std::string::npos) << "the help names -V";

  // The short names answer exactly as the long ones.
  const std::pair<std::string, std::string> pairs[] = {{"-h", "--help"}, {"-V", "--version"}};
  for (const auto& [short_name, long_name] : pairs) {
    SCOPED_TRACE(short_name);
    Session by_short({short_name}, options);
    Session by_long({long_name}, options);
    EXPECT_EQ(by_short.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(by_long.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(by_short.output(), by_long.output());
    EXPECT_FALSE(by_short.output().empty());
    EXPECT_EQ(by_short.stderr_text(), "");
    EXPECT_TRUE(settings_restored(by_short));
  }
}

TEST(Entry, SourceFileNamedLikeAnOptionIsReadThroughItsPath) {
  for (const std::string name : {"--help", "-h", "-V"}) {
    SCOPED_TRACE(name);
    Options options = with_source();
    options.files = {{name, FOX_OWL_SOURCE}};
    Session s({"./" + name}, options);
    ASSERT_TRUE(reach_seed_prompt(s));
    s.send("abc");
    s.send(keys::ENTER);
    ASSERT_TRUE(s.wait_for_text(0, FOX));
    ASSERT_TRUE(s.wait_key_awaited());
    s.send("q");
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
    EXPECT_TRUE(shows_final_title(s));
    EXPECT_EQ(s.stderr_text(), "");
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
      {"missing file", "nowhere/missing.txt", FOX_OWL_SOURCE,
       "Error opening source file \"nowhere/missing.txt\"\n", false},
      // A directory opens for reading but reads as nothing: it is reported as not opening.
      {"a directory", ".", FOX_OWL_SOURCE, "Error opening source file \".\"\n", false},
      // Its control bytes escaped, so that the name never acts on the terminal.
      {"a name with control bytes", "a\tb\x1b[2J\a\n\x7f.txt", FOX_OWL_SOURCE,
       "Error opening source file \"a\\tb\\x1b[2J\\x07\\n\\x7f.txt\"\n", false},
      {"comments only", "source.txt", COMMENTS_ONLY, READ_ERROR, true},
      {"syntax error on line 3", "source.txt", ERROR_ON_LINE3,
       "Error: syntax error at line 3\n" + READ_ERROR, true},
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
    EXPECT_TRUE(settings_restored(s));
  }
}

// A source file's name with ESC, BEL and a line feed, its message written on the terminal by
// either program: the name is shown with those bytes escaped, on one row, and the terminal rings
// no bell, takes no title and changes no colour.
TEST(Entry, ControlBytesOfAnUnopenedNameNeverActOnTheTerminal) {
  const std::string name = "no\x1b]0;X\a\x1b[31msuch\nfile";
  const std::string shown = "no\\x1b]0;X\\x07\\x1b[31msuch\\nfile";
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    std::string message;  // the one row it takes on the screen
  } cases[] = {
      {default_program(), {name}, "Error opening source file \"" + shown + "\""},
      {QUORBLE_PRINT_BINARY,
       {"-n", "1", name},
       "quorble-print: " + shown + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Options options;
    options.program = c.program;
    options.stderr_on_pty = true;
    Session s(c.arguments, options);
    EXPECT_EQ(s.wait_exit(), ExitStatus::exited(1));
    int rows_with_message = 0;
    for (int row = 0; row < 25; ++row) {
      if (s.screen_row(row) == c.message) ++rows_with_message;
    }
    EXPECT_EQ(rows_with_message, 1) << s.screen_dump();
    EXPECT_EQ(s.bells(), 0);
    for (int property = VTERM_PROP_CURSORVISIBLE; property <= VTERM_PROP_MOUSE; ++property) {
      EXPECT_EQ(s.property_changes(property), 0) << "property " << property << " changed";
    }
    EXPECT_TRUE(settings_restored(s));
  }
}

TEST(Entry, SeedWordFirstTextThenQuitLeavesTitleScreen) {
  Session s({"source.txt"}, with_source());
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

  s.send(keys::ENTER);
  // The seed word "abc" makes the first draw 0: "a fox".
  ASSERT_TRUE(s.wait_for_text(0, FOX));
  ASSERT_TRUE(s.wait_for_text(21, BAR_DEBUG_OFF));
  ASSERT_TRUE(s.wait_key_awaited());
  EXPECT_EQ(s.screen_row(0), FOX);
  EXPECT_TRUE(blank_rows(s, 1, 20));
  EXPECT_EQ(s.screen_row(21), BAR_DEBUG_OFF);
  EXPECT_TRUE(s.is_reverse(21, 0));
  EXPECT_TRUE(s.is_reverse(21, static_cast<int>(BAR_DEBUG_OFF.size()) - 1));
  EXPECT_FALSE(s.is_reverse(0, 0));

  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(shows_final_title(s));
  EXPECT_EQ(s.stderr_text(), "");
}

TEST(Entry, RawModeWhileWaitingForKeysAndSettingsRestoredAtExit) {
  Session s({"source.txt"}, with_source());
  ASSERT_TRUE(reach_seed_prompt(s));
  EXPECT_TRUE(is_raw_mode(s.termios_now())) << "at the seed prompt";

  s.send("seed");
  s.send(keys::ENTER);
  ASSERT_TRUE(s.wait_for_text(21, "Options:"));
  ASSERT_TRUE(s.wait_key_awaited());
  EXPECT_TRUE(is_raw_mode(s.termios_now())) << "in the command loop";

  s.send("Q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  // Every field as it was, the distinctive erase, kill and interrupt characters included.
  EXPECT_TRUE(settings_restored(s));
}

TEST(Entry, MessagesOnTheTerminalFollowTheTitleScreen) {
  Options options = with_source(ERROR_ON_LINE3);
  options.stderr_on_pty = true;
  Session s({"source.txt"}, options);
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(1));
  EXPECT_TRUE(shows_title(s));
  EXPECT_EQ(s.screen_row(12), "Error: syntax error at line 3");
  EXPECT_EQ(s.screen_row(13), READ_ERROR.substr(0, READ_ERROR.size() - 1));
  EXPECT_TRUE(blank_rows(s, 14, 24));
  EXPECT_EQ(s.cursor(), (Position{14, 0}));
  EXPECT_TRUE(settings_restored(s));
}

}  // namespace
}  // namespace e2e
