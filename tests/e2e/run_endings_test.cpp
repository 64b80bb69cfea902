// Every way a run can end, seen from the terminal, in one table with where it ends (at the seed
// prompt or in the command loop): the status the parent sees, the message, the last screen left
// standing (the title screen after a quit), the terminal's settings exactly as they were before
// the start, and every saved text in its file. Also what a run survives and goes on from: a storm
// of resizes, and a suspend or a stop from outside, at either place, with a shell writing over the
// screen and changing the settings meanwhile.
#include <signal.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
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
    std::string want = row == 0             ? FOX
                       : row == 21          ? BAR_DEBUG_OFF
                       : row == 20 && saved ? SAVED_ROW
                                            : "";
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

// Seed word typed ("abc", which gives the fox from either source), the first text and the bar
// shown, the next key awaited.
::testing::AssertionResult reach_command_loop(Session& s) {
  if (auto r = reach_seed_prompt(s); !r) return r;
  s.send("abc");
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
  return ::testing::AssertionFailure()
         << "out.txt holds \"" << saved.value_or("(no file)") << "\" instead of the saved text";
}

// The last command-loop screen stands, with the cursor at the start of the line below the bar,
// where the shell goes on.
::testing::AssertionResult screen_left_standing(const Session& s) {
  if (auto r = shows_command_loop(s, true); !r) return r;
  if (s.cursor() != Position{22, 0}) {
    return ::testing::AssertionFailure()
           << "the cursor is at " << s.cursor() << " instead of (22, 0)\n"
           << s.screen_dump();
  }
  if (!s.cursor_visible()) return ::testing::AssertionFailure() << "the cursor is hidden";
  return ::testing::AssertionSuccess();
}

// Where a run is when it ends, or when it is stopped.
enum class Where {
  SEED_PROMPT,   // "xy" typed at the seed prompt
  COMMAND_LOOP,  // the first text shown and saved into out.txt, the next command awaited
};

const char* where_name(Where where) {
  return where == Where::SEED_PROMPT ? "at the seed prompt" : "in the command loop";
}

// The seed prompt on row 20 with `typed` after it (a few characters: the word begins at column 64),
// the cursor after that.
bool seed_prompt_with(const Session& s, const std::string& typed) {
  return s.screen_row(20) == " " + SEED_PROMPT + " " + typed &&
         s.cursor() == Position{20, 64 + static_cast<int>(typed.size())};
}

::testing::AssertionResult reach(Session& s, Where where) {
  if (where == Where::COMMAND_LOOP) {
    if (auto r = reach_command_loop(s); !r) return r;
    return save_once(s);
  }
  if (auto r = reach_seed_prompt(s); !r) return r;
  s.send("xy");
  if (auto r = s.wait_for_screen([](const Session& t) { return seed_prompt_with(t, "xy"); },
                                 "\"xy\" typed at the seed prompt");
      !r) {
    return r;
  }
  return s.wait_key_awaited();
}

// The screen where the run ended stands, the cursor visible at the start of the line below the
// visible one, where the shell goes on.
::testing::AssertionResult last_screen_left_standing(const Session& s, Where where) {
  if (where == Where::COMMAND_LOOP) return screen_left_standing(s);
  if (auto r = shows_title(s); !r) return r;
  if (auto r = blank_rows(s, 12, 19); !r) return r;
  if (s.screen_row(20) != " " + SEED_PROMPT + " xy") {
    return ::testing::AssertionFailure() << "the seed prompt and \"xy\" are gone from row 20\n"
                                         << s.screen_dump();
  }
  if (auto r = blank_rows(s, 21, 24); !r) return r;
  if (s.cursor() != Position{21, 0} || !s.cursor_visible()) {
    return ::testing::AssertionFailure()
           << "the cursor is at " << s.cursor() << (s.cursor_visible() ? "" : " (hidden)")
           << " instead of (21, 0)\n"
           << s.screen_dump();
  }
  return ::testing::AssertionSuccess();
}

// How the program runs.
enum class Run {
  SESSION_LEADER,  // it leads the terminal's session, as the harness starts it
  SIGHUP_IGNORED,  // so, with the hang-up signal ignored (as under nohup)
  JOB,             // in a process group of its own under a shell: no hang-up signal reaches it
  KEYS_PIPED,      // its keys piped from a file that ends where the run should be
};

// What ends the run once it is where it should be.
using Act = std::function<void(Session&)>;
Act typed(std::string_view key) {
  return [key](Session& s) { s.send(key); };
}
Act sent(int signal) {
  return [signal](Session& s) { s.kill(signal); };
}
void close_terminal(Session& s) { s.close_master(); }
void nothing(Session&) {}

// What the parent sees, and what standard error holds.
struct Outcome {
  ExitStatus status;
  std::string message;
};

// What the terminal shows after the end.
enum class Leaves {
  TITLE,        // the title screen again, every row below it blank, the cursor below it
  LAST_SCREEN,  // the screen where the run ended, the cursor at the start of the line below
  NOTHING,      // the terminal is gone: no screen to see, no settings to compare (the hang-up
                // took every descriptor of it, the harness's own included)
};

struct Ending {
  const char* how;
  Where where;
  Act act;
  // The one outcome, or either of two where the hang-up signal and the failed read race.
  std::vector<Outcome> outcomes;
  Leaves leaves;
  Run run = Run::SESSION_LEADER;
};

TEST(RunEndings, EveryWayARunEndsAtEitherPlace) {
  const Outcome by_quit{ExitStatus::exited(0), ""};
  const Outcome input_ended{ExitStatus::exited(1), INPUT_ENDED};
  // Ctrl-C and every terminating signal end the run by that signal, with no message.
  auto by = [](int signal) { return Outcome{ExitStatus::signaled(signal), ""}; };
  const auto seed = Where::SEED_PROMPT;
  const auto loop = Where::COMMAND_LOOP;
  const auto standing = Leaves::LAST_SCREEN;
  const auto gone = Leaves::NOTHING;
  const Ending endings[] = {
      // The way, where, what the test does, the outcomes it may have, what it leaves, and how
      // the program runs when not as the session's leader.
      {"q", loop, typed("q"), {by_quit}, Leaves::TITLE},
      {"Ctrl-C typed", seed, typed(keys::CTRL_C), {by(SIGINT)}, standing},
      {"Ctrl-C typed", loop, typed(keys::CTRL_C), {by(SIGINT)}, standing},
      {"SIGINT", seed, sent(SIGINT), {by(SIGINT)}, standing},
      {"SIGINT", loop, sent(SIGINT), {by(SIGINT)}, standing},
      {"SIGTERM", seed, sent(SIGTERM), {by(SIGTERM)}, standing},
      {"SIGTERM", loop, sent(SIGTERM), {by(SIGTERM)}, standing},
      {"SIGHUP", seed, sent(SIGHUP), {by(SIGHUP)}, standing},
      {"SIGHUP", loop, sent(SIGHUP), {by(SIGHUP)}, standing},
      {"SIGQUIT", seed, sent(SIGQUIT), {by(SIGQUIT)}, standing},
      {"SIGQUIT", loop, sent(SIGQUIT), {by(SIGQUIT)}, standing},
      // The terminal goes away under the program: the hang-up signal and the failed read race,
      // and either ends the run. Ignored, the signal must stay ignored, and in a job of its own
      // the program gets none: then only the read finds the keyboard gone.
      {"the terminal closed", seed, close_terminal, {by(SIGHUP), input_ended}, gone},
      {"the terminal closed", loop, close_terminal, {by(SIGHUP), input_ended}, gone},
      {"the terminal closed, SIGHUP ignored",
       seed,
       close_terminal,
       {input_ended},
       gone,
       Run::SIGHUP_IGNORED},
      {"the terminal closed, SIGHUP ignored",
       loop,
       close_terminal,
       {input_ended},
       gone,
       Run::SIGHUP_IGNORED},
      {"the terminal closed under a shell", seed, close_terminal, {input_ended}, gone, Run::JOB},
      {"the terminal closed under a shell", loop, close_terminal, {input_ended}, gone, Run::JOB},
      // The settings are never touched, the keys work as typed ones, and the screen is rendered
      // all the same.
      {"the piped keys ran out", seed, nothing, {input_ended}, standing, Run::KEYS_PIPED},
      {"the piped keys ran out", loop, nothing, {input_ended}, standing, Run::KEYS_PIPED},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(std::string(e.how) + " " + where_name(e.where));
    Options options = with_source();
    if (e.run == Run::SIGHUP_IGNORED) options.ignored_signals = {SIGHUP};
    options.job_control = e.run == Run::JOB;
    if (e.run == Run::KEYS_PIPED) {
      options.keys_from_file = e.where == Where::SEED_PROMPT ? "xy" : "abc\rsout.txt\r";
    }
    Session s({"source.txt"}, options);
    if (e.run != Run::KEYS_PIPED) {
      ASSERT_TRUE(reach(s, e.where));
    }
    e.act(s);
    const ExitStatus status = s.wait_exit(END);
    bool expected = false;
    for (const Outcome& outcome : e.outcomes) {
      if (status != outcome.status) continue;
      expected = true;
      EXPECT_EQ(s.stderr_text(), outcome.message);
    }
    EXPECT_TRUE(expected) << "the program " << status;
    if (e.leaves == Leaves::TITLE) {
      EXPECT_TRUE(shows_final_title(s));
    } else if (e.leaves == Leaves::LAST_SCREEN) {
      EXPECT_TRUE(last_screen_left_standing(s, e.where));
    }
    if (e.leaves != Leaves::NOTHING) {
      EXPECT_TRUE(settings_restored(s));
    }
    if (e.where == Where::COMMAND_LOOP) {
      EXPECT_TRUE(saved_text_kept(s));
    }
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

// Sizes down to nothing and back, faster than the program can draw: no crash, and at 80 x 25
// again the screen is exactly the command loop's.
TEST(RunEndings, ResizeStormDownToNothingAndBackLeavesTheScreenRight) {
  Session s({"source.txt"}, with_source(SOURCE));
  ASSERT_TRUE(reach_command_loop(s));
  ASSERT_TRUE(save_once(s));
  const std::pair<int, int> sizes[] = {{24, 79}, {10, 40}, {2, 2}, {1, 1},   {0, 0},   {1, 0},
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

// Stopped where the case says, by Ctrl-Z typed (the program stops itself, with the terminal as it
// was, so the shell gets its own settings) or by SIGSTOP from outside (it stops in raw mode, and
// the shell puts its own settings back), while a shell writes over the screen; continued, it takes
// raw mode back, repaints the whole screen, and goes on where it was to a normal end: at the seed
// prompt the word goes on (neither Ctrl-Z nor anything else was typed into it: "xyy" gives the owl,
// "xy", Ctrl-Z and "y" would give the fox), in the command loop the save file is still open for
// appending.
TEST(RunEndings, SuspendedOrStoppedAndContinuedGoesOnWhereItWas) {
  for (StopBy how : {StopBy::CTRL_Z, StopBy::SIGSTOP_FROM_OUTSIDE}) {
    for (Where where : {Where::SEED_PROMPT, Where::COMMAND_LOOP}) {
      SCOPED_TRACE(std::string(how == StopBy::CTRL_Z ? "Ctrl-Z " : "SIGSTOP ") + where_name(where));
      Options options = with_source();
      options.job_control = how == StopBy::CTRL_Z;
      Session s({"source.txt"}, options);
      ASSERT_TRUE(reach(s, where));
      if (where == Where::SEED_PROMPT) {
        // After Ctrl-Z the shell goes on below the prompt.
        ASSERT_TRUE(resume_over_shell(
            s, how,
            [](const Session& t) {
              return t.screen_row(0).empty() && t.screen_row(1).empty() &&
                     t.screen_row(2) == TITLE_ROW && seed_prompt_with(t, "xy");
            },
            "the title screen repainted and \"xy\" at the seed prompt", Position{21, 0}));
        s.send("y");
        ASSERT_TRUE(s.wait_for_screen([](const Session& t) { return seed_prompt_with(t, "xyy"); },
                                      "\"xyy\" typed at the seed prompt"));
        s.send(keys::ENTER);
        ASSERT_TRUE(s.wait_for_screen(
            [](const Session& t) {
              return t.screen_row(0) == OWL && t.screen_row(21) == BAR_DEBUG_OFF;
            },
            "the owl on row 0 and the bar"));
      } else {
        // After Ctrl-Z the shell goes on below the bar.
        ASSERT_TRUE(resume_over_shell(
            s, how, [](const Session& t) { return shows_command_loop(t, true); },
            "the command loop repainted", Position{22, 0}));
        s.send("s");
        ASSERT_TRUE(s.wait_for_text(20, "saved..."));
      }
      s.send("q");
      EXPECT_EQ(s.wait_exit(END), ExitStatus::exited(0));
      EXPECT_TRUE(shows_final_title(s));
      EXPECT_TRUE(settings_restored(s));
      if (where == Where::COMMAND_LOOP) {
        EXPECT_EQ(s.read_file("out.txt"), FOX + "\n" + FOX + "\n");
      }
    }
  }
}

}  // namespace
}  // namespace e2e
