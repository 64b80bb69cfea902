// A terminal that changes size while the program runs: afterwards the screen is the one a run at
// the new size from the start gives for the same keys (texts laid out at the new width, the
// prompt with what was typed, the bar, a debug pause), cell for cell and with the cursor. A
// terminal smaller than 80 x 24 shows only a notice of the size needed, keeps the keys typed
// meanwhile and acts on them once it is large enough; Ctrl-C and Ctrl-Z act at once all the same.
// Also Ctrl-C and Ctrl-Z while one text takes many seconds to make.
#include <signal.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "program_texts.h"
#include "steps.h"

namespace e2e {
namespace {

// Texts of some 300 characters with a line feed inside, made in three passes: they wrap
// differently at every width.
const std::string LONG_SOURCE =
    "s: {$a $a $a $a};\n"
    "a: {Once upon a time, in a land far beyond the marsh, there lived $b} |\n"
    "   {A long sentence that goes on and on about the weather and then $b};\n"
    "b: {a fox who sang to the moon every night.\n} | {an owl.};\n";

// Everything the emulated terminal shows of its top rows x columns cells: each row's text, which
// cells are in reverse, and the cursor.
struct Screen {
  std::vector<std::string> rows;
  std::vector<std::string> reverse;  // one '#' or '.' a cell
  Position cursor;
  bool operator==(const Screen&) const = default;
};

Screen screen_of(const Session& s, int rows = 25, int columns = 80) {
  Screen screen;
  for (int r = 0; r < rows; ++r) {
    screen.rows.push_back(s.screen_row(r));
    std::string marks;
    for (int c = 0; c < columns; ++c) marks += s.is_reverse(r, c) ? '#' : '.';
    screen.reverse.push_back(marks);
  }
  screen.cursor = s.cursor();
  return screen;
}

std::string describe(const Screen& screen) {
  std::string out;
  for (size_t r = 0; r < screen.rows.size(); ++r) {
    out += (r < 10 ? " " : "") + std::to_string(r) + " |" + screen.rows[r] + "\n";
  }
  out += "cursor (" + std::to_string(screen.cursor.row) + ", " +
         std::to_string(screen.cursor.column) + ")\n";
  return out;
}

// The bytes the program has read so far (rchar of /proc/PID/io): its source, its keys and the
// bytes of its signal pipe.
long bytes_read(const Session& s) {
  std::ifstream io("/proc/" + std::to_string(s.pid()) + "/io");
  std::string field;
  long value = -1;
  while (io >> field >> value) {
    if (field == "rchar:") return value;
  }
  return -1;
}

// The keys sent one group at a time, each once the program has read the one before and waits
// for a key again. (A key written to the terminal reaches the program's input a moment later,
// so an empty input queue alone does not tell that it was read.)
::testing::AssertionResult run_keys(Session& s, const std::vector<std::string>& keys) {
  if (auto r = s.wait_key_awaited(); !r) return r;
  for (const std::string& k : keys) {
    const long before = bytes_read(s);
    s.send(k);
    const long wanted = before + static_cast<long>(k.size());
    if (auto r = s.wait_for_screen([&](const Session& t) { return bytes_read(t) >= wanted; },
                                   "the keys read");
        !r) {
      return r;
    }
    if (auto r = s.wait_key_awaited(); !r) return r;
  }
  return ::testing::AssertionSuccess();
}

Options sized(int rows, int columns, const std::string& source = LONG_SOURCE) {
  Options options = with_source(source);
  options.rows = rows;
  options.columns = columns;
  return options;
}

// The screen a run at 80 x 25 shows after these keys.
Screen reference_screen(const std::vector<std::string>& keys, const std::string& source) {
  Session s({"source.txt"}, sized(25, 80, source));
  EXPECT_TRUE(run_keys(s, keys));
  return screen_of(s);
}

// After a resize the program draws again: waits until the screen is `want` and the program
// waits for a key; the screen then as it stands.
::testing::AssertionResult shows_after_resize(Session& s, const Screen& want) {
  auto r = s.wait_for_screen([&](const Session& t) { return screen_of(t) == want; },
                             "the screen of a run at 80 x 25", Duration{5000});
  if (!r) {
    return ::testing::AssertionFailure() << "wanted\n"
                                         << describe(want) << "shown\n"
                                         << describe(screen_of(s));
  }
  if (auto k = s.wait_key_awaited(); !k) return k;
  if (screen_of(s) != want) {
    return ::testing::AssertionFailure() << "changed after the resize; wanted\n"
                                         << describe(want) << "shown\n"
                                         << describe(screen_of(s));
  }
  return ::testing::AssertionSuccess();
}

struct ShrinkCase {
  const char* where;
  std::vector<std::string> keys;
  // Keys after the resize, which act on the screen as it is then.
  std::vector<std::string> then;
};

class ShrunkTo80x25 : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrunkTo80x25, TheScreenIsTheOneOfARunStartedThere) {
  const ShrinkCase& c = GetParam();
  std::vector<std::string> all = c.keys;
  all.insert(all.end(), c.then.begin(), c.then.end());
  const Screen want = reference_screen(c.keys, LONG_SOURCE);
  const Screen next = reference_screen(all, LONG_SOURCE);
  const std::pair<int, int> starts[] = {{40, 120}, {50, 200}};
  for (auto [rows, columns] : starts) {
    SCOPED_TRACE(std::string(c.where) + ", started at " + std::to_string(columns) + " x " +
                 std::to_string(rows));
    Session s({"source.txt"}, sized(rows, columns));
    ASSERT_TRUE(run_keys(s, c.keys));
    s.resize(25, 80);
    EXPECT_TRUE(shows_after_resize(s, want));
    ASSERT_TRUE(run_keys(s, c.then));
    EXPECT_EQ(screen_of(s), next) << "wanted\n"
                                  << describe(next) << "shown\n"
                                  << describe(screen_of(s));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Resize, ShrunkTo80x25,
    ::testing::Values(
        ShrinkCase{"the seed prompt with ab typed", {"a", "b"}, {"c", "\r"}},
        ShrinkCase{"a text", {"a", "b", "\r"}, {"a"}},
        ShrinkCase{"a save's confirmation", {"a", "b", "\r", "s", "out.txt\r", "a", "s"}, {"d"}},
        ShrinkCase{"a debug pause", {"a", "b", "\r", "d", "a"}, {"x"}},
        ShrinkCase{"the save prompt with a name typed",
                   {"a", "b", "\r", "s", "o", "u", "t"},
                   {"\x7f", "\r"}},
        ShrinkCase{"the message box", {"a", "b", "\r", "s", "\r"}, {"x", "n\r"}}),
    [](const ::testing::TestParamInfo<ShrinkCase>& info) {
      std::string name;
      for (const char* p = info.param.where; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

// Grown from 80 columns, the texts use the new room: the screen is what a run started at the
// larger size shows.
TEST(Resize, GrownTheTextsUseTheNewWidth) {
  const std::vector<std::string> keys = {"a", "b", "\r"};
  Session wide({"source.txt"}, sized(40, 120));
  ASSERT_TRUE(run_keys(wide, keys));
  const Screen want = screen_of(wide, 40, 120);
  ASSERT_NE(want.rows[0].size(), 0u);

  Session s({"source.txt"}, sized(25, 80));
  ASSERT_TRUE(run_keys(s, keys));
  const Screen narrow = screen_of(s);
  s.resize(40, 120);
  ASSERT_TRUE(s.wait_for_screen([&](const Session& t) { return screen_of(t, 40, 120) == want; },
                                "the screen of a run at 120 x 40", Duration{5000}))
      << "wanted\n"
      << describe(want) << "shown\n"
      << describe(screen_of(s, 40, 120));
  // The first row holds more than 80 characters of the text now.
  EXPECT_GT(s.screen_row(0).size(), 80u);
  // And back: the 80-column screen again.
  s.resize(25, 80);
  EXPECT_TRUE(shows_after_resize(s, narrow));
}

const std::string NOTICE_60x20 = "Quorble needs a terminal of at least 80 x 24 (this one is 60";

// Only a notice while the terminal is too small, from the start; the keys typed meanwhile act,
// in order, once it is large enough.
TEST(Resize, TooSmallAtTheStartShowsANoticeAndKeepsTheKeys) {
  Session s({"source.txt"}, sized(20, 60));
  ASSERT_TRUE(s.wait_for_text(0, NOTICE_60x20));
  ASSERT_TRUE(s.wait_key_awaited());
  for (int row = 1; row < 20; ++row) EXPECT_EQ(s.screen_row(row), "") << "row " << row;
  EXPECT_EQ(s.cursor(), (Position{0, 59}));
  // The seed word and Enter, then "d": nothing changes on the screen yet.
  s.send("ab");
  s.send(keys::ENTER);
  s.send("d");
  ASSERT_TRUE(s.wait_key_awaited());
  EXPECT_EQ(s.screen_row(0), NOTICE_60x20);
  EXPECT_EQ(s.screen_row(1), "");

  s.resize(25, 80);
  EXPECT_TRUE(shows_after_resize(s, reference_screen({"a", "b", "\r", "d"}, LONG_SOURCE)));
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(settings_restored(s));
}

// The notice tells the size the terminal has, cut to its width; made larger in one direction
// only, it is still too small.
TEST(Resize, TheNoticeNamesTheSizeAndIsCutToTheWidth) {
  Session s({"source.txt"}, sized(25, 80));
  ASSERT_TRUE(run_keys(s, {"a", "b", "\r"}));
  const Screen text = screen_of(s);
  struct Size {
    int rows, columns;
    std::string row0;
  };
  const Size sizes[] = {
      {25, 79, "Quorble needs a terminal of at least 80 x 24 (this one is 79 x 25)"},
      {23, 200, "Quorble needs a terminal of at least 80 x 24 (this one is 200 x 23)"},
      {10, 20, "Quorble needs a term"},
      {1, 1, "Q"},
  };
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.row0);
    s.resize(size.rows, size.columns);
    EXPECT_TRUE(s.wait_for_text(0, size.row0));
    ASSERT_TRUE(s.wait_key_awaited());
    EXPECT_EQ(s.screen_row(0), size.row0);
    for (int row = 1; row < size.rows; ++row) EXPECT_EQ(s.screen_row(row), "") << "row " << row;
  }
  s.resize(25, 80);
  EXPECT_TRUE(shows_after_resize(s, text));
}

// Ctrl-C while the terminal is too small ends the run at once, before the keys typed ahead of
// it; the notice stays, and the shell goes on below it.
TEST(Resize, CtrlCWhileTooSmallEndsTheRunAtOnce) {
  Session s({"source.txt"}, sized(25, 80));
  ASSERT_TRUE(run_keys(s, {"a", "b", "\r", "s", "out.txt\r"}));
  s.resize(20, 60);
  ASSERT_TRUE(s.wait_for_text(0, NOTICE_60x20));
  s.send("a");
  s.send(keys::CTRL_C);
  EXPECT_EQ(s.wait_exit(), ExitStatus::signaled(SIGINT));
  EXPECT_EQ(s.screen_row(0), NOTICE_60x20);
  EXPECT_EQ(s.cursor(), (Position{1, 0}));
  EXPECT_TRUE(settings_restored(s));
  EXPECT_NE(s.read_file("out.txt").value_or(""), "");
}

// Ctrl-Z while the terminal is too small suspends at once; on resume the notice is back, and the
// keys typed before the stop act once the terminal is large enough.
TEST(Resize, CtrlZWhileTooSmallSuspendsAtOnceAndKeepsTheOtherKeys) {
  Options options = sized(25, 80);
  options.job_control = true;
  Session s({"source.txt"}, options);
  ASSERT_TRUE(run_keys(s, {"a", "b", "\r"}));
  s.resize(20, 60);
  ASSERT_TRUE(s.wait_for_text(0, NOTICE_60x20));
  s.send("d");
  s.send(keys::CTRL_Z);
  ASSERT_TRUE(s.wait_stopped());
  EXPECT_TRUE(settings_restored(s));
  s.kill(SIGCONT);
  ASSERT_TRUE(s.wait_for_text(0, NOTICE_60x20));
  s.resize(25, 80);
  EXPECT_TRUE(shows_after_resize(s, reference_screen({"a", "b", "\r", "d"}, LONG_SOURCE)));
  s.send("q");
  EXPECT_EQ(s.wait_exit(), ExitStatus::exited(0));
}

// A start text of 2,047 references to a template that only ever replaces itself: it takes the
// whole pass cap, many seconds. "ok" comes first for the seed word "abc", twice; then that text.
std::string slow_source() {
  std::string source = "s: {ok} | {";
  for (int i = 0; i < 2047; ++i) source += "$x";
  source += "};\nx: {$x} | {$x};\n";
  return source;
}

// Up to the long text: "ok", saved, "ok" again, then "a" starts the long one; the program is
// busy (running, not waiting for a key).
::testing::AssertionResult start_long_text(Session& s) {
  if (auto r = run_keys(s, {"abc\r", "s", "out.txt\r", "a"}); !r) return r;
  if (s.screen_row(0) != "ok") return ::testing::AssertionFailure() << s.screen_dump();
  s.send("a");
  const auto deadline = Clock::now() + Duration{3000};
  while (s.unread_keys() > 0 || s.process_state() != 'R') {
    if (Clock::now() > deadline) {
      return ::testing::AssertionFailure() << "the program is not busy with the long text";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(LongGeneration, CtrlCEndsTheRunAtOnce) {
  Session s({"source.txt"}, with_source(slow_source()));
  ASSERT_TRUE(start_long_text(s));
  s.send("d");  // typed ahead; Ctrl-C does not wait for the text
  const auto sent = Clock::now();
  s.send(keys::CTRL_C);
  EXPECT_EQ(s.wait_exit(Duration{5000}), ExitStatus::signaled(SIGINT));
  const auto took = std::chrono::duration_cast<Duration>(Clock::now() - sent);
  // Well under the many seconds the text takes; the program looks every 20 ms.
  EXPECT_LT(took.count(), 1000) << "ms from Ctrl-C to the end";
  EXPECT_EQ(s.read_file("out.txt"), "ok\n");
  EXPECT_TRUE(settings_restored(s));
  EXPECT_EQ(s.stderr_text(), "");
  // The screen stands as it was: the text before, and the bar; the cursor below the bar.
  EXPECT_EQ(s.screen_row(0), "ok");
  EXPECT_EQ(s.screen_row(21), BAR_DEBUG_OFF);
  EXPECT_EQ(s.cursor(), (Position{22, 0}));
}

TEST(LongGeneration, CtrlZSuspendsAndTheTextGoesOnAfterTheResume) {
  Options options = with_source(slow_source());
  options.job_control = true;
  Session s({"source.txt"}, options);
  ASSERT_TRUE(start_long_text(s));
  s.send(keys::CTRL_Z);
  ASSERT_TRUE(s.wait_stopped(Duration{2000}));
  EXPECT_TRUE(settings_restored(s));
  s.kill(SIGCONT);
  // Running again, in raw mode, still making the text.
  EXPECT_TRUE(s.wait_for_screen(
      [](const Session& t) { return t.process_state() == 'R' && is_raw_mode(t.termios_now()); },
      "the program running in raw mode"));
  s.send(keys::CTRL_C);
  EXPECT_EQ(s.wait_exit(Duration{5000}), ExitStatus::signaled(SIGINT));
  EXPECT_EQ(s.read_file("out.txt"), "ok\n");
  EXPECT_TRUE(settings_restored(s));
}

}  // namespace
}  // namespace e2e
