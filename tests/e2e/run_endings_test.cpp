// Every way a run can end, seen from the terminal: the terminal's settings exactly as they were
// before the start, every saved text in its file, the last screen left standing, and the status
// the parent sees. Also what a run survives and goes on from: a storm of resizes, a suspend and a
// stop from outside with the settings changed meanwhile.
#include <signal.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"
#include "program_texts.h"
#include "steps.h"

namespace e2e {
namespace {

const std::string SOURCE = "s: {" + FOX + "};\n";
const std::string SAVED_ROW = SAVE_PROMPT + "  out.txt";
// Signals and hang-ups come at once; a few seconds is ample even under a sanitizer.
const Duration END{5000};

// Whether the program under test carries AddressSanitizer, which reports a crash signal itself
// (and then exits with status 1) once the program's own handler has passed it on.
bool program_is_sanitized() {
  std::ifstream file(default_program(), std::ios::binary);
  std::string binary((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The instrumented code calls into the sanitizer's run-time from its start.
  return binary.find("__asan_init") != std::string::npos;
}

// The command-loop screen: the text on row 0, the bar on row 21 and, when a save was made, its
// prompt and name on row 20; nothing else.
::testing::AssertionResult shows_command_loop(const Session& s, bool saved) {
  for (int row = 0; row < 25; ++row) {
    std::string want = row == 0 ? FOX : row == 21 ? BAR_DEBUG_OFF : row == 20 && saved ? SAVED_ROW : "";
    if (s.screen_row(row) != want) {
      return ::testing::AssertionFailure() << "row " << row << " should be \"" << want << "\"\n"
                                           << s.screen_dump();
    }
  }
  if (!s.is_reverse(21, 0) || s.is_reverse(0, 0)) {
    return ::testing::AssertionFailure() << "the bar, and only the bar, is in reverse video";
  }
  return ::testing::AssertionSuccess();
}

// Seed word typed, the first text and the bar shown, the next key awaited.
::testing::AssertionResult reach_command_loop(Session& s) {
  if (auto r = reach_seed_prompt(s); !r) return r;
  s.send("seed");
  s.send(keys::ENTER);
  if (auto r = s.wait_for_text(21, BAR_DEBUG_OFF); !r) return r;
  if (auto r = s.wait_key_awaited(); !r) return r;
  return shows_command_loop(s, false);
}

// The first save, into out.txt; the command loop waits for a key again.
::testing::AssertionResult save_once(Session& s) {
  s.send("s");
  if (auto r = save_as(s, "out.txt", FOX); !r) return r;
  return shows_command_loop(s, true);
}

::testing::AssertionResult saved_text_kept(const Session& s) {
  std::optional<std::string> saved = s.read_file("out.txt");
  if (saved == FOX + "\n") return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "out.txt holds \"" << saved.value_or("(no file)")
                                       << "\" instead of the saved text";
}

// The last command-loop screen stands, with the cursor at the start of the line below the bar,
// where the shell goes on.
::testing::AssertionResult screen_left_standing(const Session& s) {
  if (auto r = shows_command_loop(s, true); !r) return r;
  if (s.cursor() != Position{22, 0}) {
    return ::testing::AssertionFailure() << "the cursor is at " << s.cursor()
                                         << " instead of (22, 0)\n" << s.screen_dump();
  }
  if (!s.cursor_visible()) return ::testing::AssertionFailure() << "the cursor is hidden";
  return ::testing::AssertionSuccess();
}

TEST(RunEndings, QuitShowsTheTitleAgainAndRestoresEverything) {
  Session s({"source.txt"}, with_source(SOURCE));
  ASSERT_TRUE(reach_command_loop(s));
  ASSERT_TRUE(save_once(s));
  s.send("q");
  EXPECT_EQ(s.wait_exit(END), ExitStatus::exited(0));
  EXPECT_TRUE(shows_final_title(s));
  EXPECT_EQ(s.stderr_text(), "");
  EXPECT_TRUE(settings_restored(s));
  EXPECT_TRUE(saved_text_kept(s));
}

// Ctrl-C as a key and every terminating signal from outside end the run at a key read: the
// screen stays, the settings come back, and the program ends by that signal with no message.
TEST(RunEndings, BreakKeyAndTerminatingSignalsEndByTheSignalWithTheTerminalRestored) {
  struct Case {
    const char* name;
    int signal;       // sent from outside; 0: Ctrl-C typed
    int ends_by;
  };
  const Case cases[] = {
      {"Ctrl-C typed", 0, SIGINT},    {"SIGINT", SIGINT, SIGINT},
      {"SIGTERM", SIGTERM, SIGTERM},  {"SIGHUP", SIGHUP, SIGHUP},
      {"SIGQUIT", SIGQUIT, SIGQUIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s({"source.txt"}, with_source(SOURCE));
    ASSERT_TRUE(reach_command_loop(s));
    ASSERT_TRUE(save_once(s));
    if (c.signal == 0) {
      s.send(keys::CTRL_C);
    } else {
      s.kill(c.signal);
    }
    EXPECT_EQ(s.wait_exit(END), ExitStatus::signaled(c.ends_by));
    EXPECT_TRUE(screen_left_standing(s));
    EXPECT_EQ(s.stderr_text(), "");
    EXPECT_TRUE(settings_restored(s));
    EXPECT_TRUE(saved_text_kept(s));
  }
}

// A crash signal sent by kill: the terminal is put right first, then the signal goes on to
// whoever had it before. In a plain build that is the default action; under AddressSanitizer it
// is the sanitizer, whose report then comes on a terminal already back in its own settings
// (standard error is the terminal here, so the report's lines start at column 0).
TEST(RunEndings, CrashSignalRestoresTheTerminalThenGoesOnToThePreviousHandler) {
  const bool sanitized = program_is_sanitized();
  SCOPED_TRACE(sanitized ? "sanitizer build" : "plain build");
  Options options = with_source(SOURCE);
  options.stderr_on_pty = true;
  Session s({"source.txt"}, options);
  ASSERT_TRUE(reach_command_loop(s));
  ASSERT_TRUE(save_once(s));
  s.kill(SIGSEGV);
  ExitStatus status = s.wait_exit(Duration(20000));
  EXPECT_TRUE(settings_restored(s));
  EXPECT_TRUE(saved_text_kept(s));
  const std::string& output = s.output();
  // The reset string: attributes reset, cursor shown, to the start of the line below the bar.
  const std::string reset_string = "\x1b[0m\x1b[?25h\x1b[22;1H\r\n";
  const size_t reset = output.rfind(reset_string);
  EXPECT_NE(reset, std::string::npos) << "no reset string was written";
  if (!sanitized) {
    EXPECT_EQ(status, ExitStatus::signaled(SIGSEGV));
    EXPECT_EQ(reset + reset_string.size(), output.size())
        << "something came after the reset string";
    EXPECT_TRUE(screen_left_standing(s));
    return;
  }
  EXPECT_EQ(status, ExitStatus::exited(1));
  const size_t report = output.find("ERROR: AddressSanitizer: SEGV");
  ASSERT_NE(report, std::string::npos) << "no sanitizer report";
  EXPECT_LT(reset, report) << "the report came before the terminal was restored";
  // The report's lines, on screen or scrolled off, each start at column 0.
  std::vector<std::string> lines = s.scrollback();
  for (int row = 0; row < 25; ++row) lines.push_back(s.screen_row(row));
  const std::string header = "==" + std::to_string(s.pid()) + "==ERROR: AddressSanitizer: SEGV";
  bool found = false;
  for (const std::string& line : lines) found = found || line.rfind(header, 0) == 0;
  EXPECT_TRUE(found) << "no line starts with \"" << header << "\"\n" << s.screen_dump();
}

// The terminal goes away under the program. With the hang-up signal's default action the
// signal and the failed read race, and either ends the run; with the signal ignored (as under
// nohup) it must stay ignored, so only the read can end the run, with its message.
TEST(RunEndings, ClosedTerminalEndsTheRunWithEveryTextSaved) {
  for (bool ignore_hangup : {false, true}) {
    SCOPED_TRACE(ignore_hangup ? "SIGHUP ignored" : "SIGHUP with its default action");
    Options options = with_source(SOURCE);
    if (ignore_hangup) options.ignored_signals = {SIGHUP};
    Session s({"source.txt"}, options);
    ASSERT_TRUE(reach_command_loop(s));
    ASSERT_TRUE(save_once(s));
    s.close_master();
    ExitStatus status = s.wait_exit(END);
    if (ignore_hangup || status == ExitStatus::exited(1)) {
      EXPECT_EQ(status, ExitStatus::exited(1));
      EXPECT_EQ(s.stderr_text(), INPUT_ENDED);
    } else {
      EXPECT_EQ(status, ExitStatus::signaled(SIGHUP));
      EXPECT_EQ(s.stderr_text(), "");
    }
    EXPECT_TRUE(saved_text_kept(s));
    // No settings to compare: the hang-up took every descriptor of the terminal with it, the
    // harness's own included.
  }
}

// Keys piped from a file: the settings are never touched, the keys work as typed ones, and the
// end of the file ends the run with its message and status 1, the saved text kept.
TEST(RunEndings, KeysFromAFileThatEndsEndTheRunWithItsMessage) {
  Options options = with_source(SOURCE);
  options.keys_from_file = "seed\rsout.txt\r";
  Session s({"source.txt"}, options);
  EXPECT_EQ(s.wait_exit(END), ExitStatus::exited(1));
  EXPECT_EQ(s.stderr_text(), INPUT_ENDED);
  EXPECT_TRUE(saved_text_kept(s));
  EXPECT_TRUE(settings_restored(s));
  // The screen was rendered all the same, and left for the shell below the bar.
  EXPECT_TRUE(shows_command_loop(s, true));
  EXPECT_EQ(s.cursor(), (Position{22, 0}));
}

// Sizes down to nothing and back, faster than the program can draw: no crash, and at 80 x 25
// again the screen is exactly the command loop's.
TEST(RunEndings, ResizeStormDownToNothingAndBackLeavesTheScreenRight) {
  Session s({"source.txt"}, with_source(SOURCE));
  ASSERT_TRUE(reach_command_loop(s));
  ASSERT_TRUE(save_once(s));
  const std::pair<int, int> sizes[] = {{24, 79}, {10, 40}, {2, 2}, {1, 1}, {0, 0}, {1, 0},
                                       {0, 1},   {1, 1},   {0, 0}, {3, 200}, {100, 5}, {25, 80}};
  for (int round = 0; round < 5; ++round) {
    for (auto [rows, columns] : sizes) s.resize(rows, columns);
  }
  // One more step after the storm, so that the last repaint surely follows the last size. The
  // program sees 1 x 1, too small for it: a clear, then the one cell of its notice that fits.
  const size_t before_last_size = s.output().size();
  s.resize(1, 1);
  ASSERT_TRUE(s.wait_for_screen(
      [&](const Session& t) {
        return t.output().find("\x1b[2J", before_last_size) != std::string::npos &&
               t.screen_row(0) == "Q";
      },
      "the notice at 1 x 1"));
  ASSERT_TRUE(s.wait_key_awaited());
  EXPECT_EQ(s.screen_row(0), "Q");
  EXPECT_EQ(s.cursor(), (Position{0, 0}));
  s.resize(25, 80);
  ASSERT_TRUE(s.wait_for_screen([](const Session& t) { return shows_command_loop(t, true); },
                                "the command loop repainted at 80 x 25"));
  ASSERT_TRUE(s.wait_key_awaited());
  EXPECT_TRUE(shows_command_loop(s, true));
  EXPECT_EQ(s.cursor(), (Position{21, static_cast<int>(BAR_DEBUG_OFF.size())}));
  EXPECT_TRUE(is_raw_mode(s.termios_now()));
  // Still answering keys. Another text over the same one changes no cell, so nothing is written
  // for it: the key counts as handled once it is read and the program waits again. "d" then
  // shows on the bar.
  s.send("a");
  ASSERT_TRUE(s.wait_key_awaited());
  EXPECT_EQ(s.screen_row(0), FOX);
  s.send("d");
  ASSERT_TRUE(s.wait_for_text(21, BAR_DEBUG_ON));
  s.send("q");
  EXPECT_EQ(s.wait_exit(END), ExitStatus::exited(0));
  EXPECT_TRUE(settings_restored(s));
  EXPECT_TRUE(saved_text_kept(s));
  EXPECT_EQ(s.stderr_text(), "");
}

// The command loop, the saved name above the bar, back after a resume. After Ctrl-Z the shell
// goes on below the bar.
::testing::AssertionResult resume_in_command_loop(Session& s, StopBy how) {
  return resume_over_shell(
      s, how, [](const Session& t) { return shows_command_loop(t, true); },
      "the command loop repainted", Position{22, 0});
}

// Ctrl-Z: stopped with the terminal as it was, so the shell gets its own settings; on resume raw
// mode again and the whole screen repainted, and the run goes on to a normal end.
TEST(RunEndings, SuspendedByCtrlZAndResumed) {
  Options options = with_source(SOURCE);
  options.job_control = true;
  Session s({"source.txt"}, options);
  ASSERT_TRUE(reach_command_loop(s));
  ASSERT_TRUE(save_once(s));
  ASSERT_TRUE(resume_in_command_loop(s, StopBy::CTRL_Z));
  // The save file is still open for appending.
  s.send("s");
  ASSERT_TRUE(s.wait_for_text(20, "saved..."));
  s.send("q");
  EXPECT_EQ(s.wait_exit(END), ExitStatus::exited(0));
  EXPECT_TRUE(settings_restored(s));
  EXPECT_EQ(s.read_file("out.txt"), FOX + "\n" + FOX + "\n");
}

// SIGSTOP cannot be caught: the program stops in raw mode, and a shell puts its own settings
// back meanwhile. SIGCONT must bring raw mode back and repaint over the shell's text.
TEST(RunEndings, StoppedFromOutsideAndContinuedAfterTheShellChangedTheSettings) {
  Session s({"source.txt"}, with_source(SOURCE));
  ASSERT_TRUE(reach_command_loop(s));
  ASSERT_TRUE(save_once(s));
  ASSERT_TRUE(resume_in_command_loop(s, StopBy::SIGSTOP_FROM_OUTSIDE));
  // Keys are read raw again: no echo, and "q" at once without Enter.
  s.send("q");
  EXPECT_EQ(s.wait_exit(END), ExitStatus::exited(0));
  EXPECT_TRUE(settings_restored(s));
  EXPECT_TRUE(saved_text_kept(s));
}

}  // namespace
}  // namespace e2e
