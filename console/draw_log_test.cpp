#include "console/draw_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "tests/unit_support.h"

namespace {

// One console operation, as a drawing script holds it.
struct Step {
  enum class Kind { Move, Erase, Text, Flush, Attribute } kind;
  int a = 0;
  int b = 0;
  std::string text;
};
using Script = std::vector<Step>;

void run(Console& console, const Script& script) {
  for (const Step& step : script) {
    switch (step.kind) {
      case Step::Kind::Move: console_move(console, step.a, step.b); break;
      case Step::Kind::Erase: console_erase_to_end(console); break;
      case Step::Kind::Text: console_put_text(console, step.text.c_str()); break;
      case Step::Kind::Flush: console_flush_cursor(console); break;
      case Step::Kind::Attribute: console_set_attribute(console, step.a); break;
    }
  }
}

// Everything of the model that shows or that later drawing starts from.
struct Snapshot {
  int rows, columns;
  std::vector<ScreenCell> cells;
  int row, column, attribute, cursor_row, cursor_column;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const Console& console) {
  const ScreenModel& m = console_screen(console);
  return {m.rows, m.columns, m.cells, m.row, m.column, m.attribute, m.cursor_row, m.cursor_column};
}

std::string rows_of(const Snapshot& s) {
  std::string out;
  for (int r = 0; r < s.rows; ++r) {
    std::string line;
    for (int c = 0; c < s.columns; ++c) {
      const ScreenCell& cell = s.cells[static_cast<size_t>(r) * s.columns + c];
      line += cell.ch < 128 && cell.ch >= 32 ? static_cast<char>(cell.ch) : '*';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += std::to_string(r) + "|" + line + "\n";
  }
  return out + "position " + std::to_string(s.row) + "," + std::to_string(s.column) + " cursor " +
         std::to_string(s.cursor_row) + "," + std::to_string(s.cursor_column) + " attribute " +
         std::to_string(s.attribute) + "\n";
}

// The script drawn on a console opened at the first size, which then changes to each of the
// others in turn (a key read takes each change in).
Snapshot drawn_at(const Script& script, const std::vector<std::pair<int, int>>& sizes) {
  MemoryTerminal terminal(sizes[0].first, sizes[0].second);
  TestConsole open(terminal);
  Console& console = open.console;
  run(console, script);
  for (size_t i = 1; i < sizes.size(); ++i) {
    terminal.resize(sizes[i].first, sizes[i].second);
    terminal.type("x");
    EXPECT_EQ(console_read_char(console), 'x');
  }
  return snapshot(console);
}

// Drawing as the program's screens do it, at random: whole screens of text, prompts and bars
// erased from their row, typing and rubbing out at a prompt, message boxes, and now and then
// something no screen does (moves anywhere, carriage returns and backspaces, erases without a
// move) that the log must keep exact too.
class ScriptMaker {
 public:
  // whole_screens: whether a whole screen is ever erased (which starts the log afresh).
  ScriptMaker(unsigned seed, bool whole_screens) : random_(seed), whole_screens_(whole_screens) {}

  Script make(int screens) {
    Script script;
    for (int i = 0; i < screens; ++i) screen(script);
    return script;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

  std::string text(int words) {
    static const char* const pieces[] = {"fox",
                                         "owl ",
                                         "a long word indeed ",
                                         "\n",
                                         "\t",
                                         " ",
                                         "\xe6\x97\xa5\xe6\x9c\xac",
                                         "e\xcc\x81",
                                         "\a",
                                         "\r",
                                         "\b",
                                         "marsh hare ",
                                         "\xe2\x80\x8b",
                                         "\xff",
                                         "x\n\n"};
    std::string out;
    for (int i = 0; i < words; ++i) {
      const int p = pick(0, 14);
      // Carriage returns and backspaces are rare on the program's screens.
      if ((p == 9 || p == 10) && pick(0, 3) != 0) continue;
      // The program's prompts hold no control characters.
      if (!whole_screens_ && (p == 3 || p == 4 || p == 9 || p == 10 || p == 14)) continue;
      out += pieces[p];
    }
    return out;
  }

  void at(Script& s, int row, int column) { s.push_back({Step::Kind::Move, row, column, {}}); }
  void put(Script& s, std::string t) { s.push_back({Step::Kind::Text, 0, 0, std::move(t)}); }
  void erase(Script& s) { s.push_back({Step::Kind::Erase, 0, 0, {}}); }
  void flush(Script& s) { s.push_back({Step::Kind::Flush, 0, 0, {}}); }
  void attribute(Script& s, int a) { s.push_back({Step::Kind::Attribute, a, 0, {}}); }

  void screen(Script& s) {
    // Without whole screens, only what the program draws: the log then drops much.
    switch (whole_screens_ ? pick(0, 9) : pick(1, 6)) {
      case 0:  // a whole text
        at(s, 0, 0);
        erase(s);
        at(s, 0, 0);
        put(s, text(pick(0, 120)));
        flush(s);
        break;
      case 1:
      case 2: {  // a prompt or a bar, erased from its row
        const int row = pick(19, 23);
        at(s, row, 0);
        erase(s);
        at(s, row, pick(0, 1));
        if (pick(0, 1)) attribute(s, ATTR_REVERSE);
        put(s, text(pick(0, 12)));
        attribute(s, ATTR_NORMAL);
        flush(s);
        break;
      }
      case 3:
      case 4: {  // typing and rubbing out at a prompt
        const int row = 20;
        int column = pick(1, 70);
        if (!whole_screens_ || pick(0, 1)) {  // the prompt first
          at(s, row, 0);
          erase(s);
          at(s, row, 1);
          put(s, std::string(static_cast<size_t>(column - 1), 'p'));
        }
        for (int k = pick(0, 40); k > 0; --k) {
          if (pick(0, 2) == 0 && column > 1) {
            put(s, "\b");
            --column;
            at(s, row, column);
            put(s, " ");
          } else {
            put(s, text(1));
            ++column;
          }
          at(s, row, column);
          flush(s);
        }
        break;
      }
      case 5:  // a message box
        at(s, 22, 1);
        erase(s);
        at(s, 22, 1);
        put(s, "Error: could not open file for writing");
        at(s, 23, 1);
        put(s, "(press any key to clear message)");
        flush(s);
        at(s, 22, 1);
        erase(s);
        flush(s);
        break;
      case 6: {  // a prompt that starts in the middle of its row, and may go back on it
        static const int columns[] = {1, 10, 40, 78};
        at(s, pick(0, 1) ? 20 : 22, columns[pick(0, 3)]);
        erase(s);
        const int back = whole_screens_ ? pick(0, 3) : 0;
        put(s, text(pick(0, 30)) + (back == 1 ? "\rback" : back == 2 ? "\b\b\bB" : ""));
        flush(s);
        break;
      }
      default:  // anything
        at(s, pick(0, 30), pick(0, 250));
        if (pick(0, 2) == 0) erase(s);
        put(s, text(pick(0, 40)));
        if (pick(0, 1)) flush(s);
        if (pick(0, 3) == 0) attribute(s, pick(0, 1) ? ATTR_REVERSE : ATTR_NORMAL);
        break;
    }
  }

  std::mt19937 random_;
  bool whole_screens_;
};

// Whatever the program drew, a terminal that changes size shows exactly what one of the new
// size from the start shows after the same drawing; also after several changes.
TEST(DrawLogTest, ARedrawAtANewSizeIsTheDrawingAtThatSizeFromTheStart) {
  const std::vector<std::pair<int, int>> sizes = {{25, 80}, {24, 80},  {40, 120},
                                                  {30, 81}, {60, 200}, {24, 100}};
  for (unsigned seed = 1; seed <= 300; ++seed) {
    // The last few long, and never erasing the whole screen, so that the log drops much and
    // packs its texts again.
    const bool long_script = seed > 290;
    ScriptMaker maker(seed, !long_script);
    const Script script = maker.make(long_script ? 800 : 1 + static_cast<int>(seed % 25));
    const auto from = sizes[seed % sizes.size()];
    const auto to = sizes[(seed / 6 + 1 + seed) % sizes.size()];
    const auto then = sizes[(seed / 3) % sizes.size()];
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Snapshot direct = drawn_at(script, {to});
    const Snapshot resized = drawn_at(script, {from, to});
    ASSERT_EQ(resized, direct) << "at " << from.second << "x" << from.first << " then " << to.second
                               << "x" << to.first << "\nwanted\n"
                               << rows_of(direct) << "got\n"
                               << rows_of(resized);
    ASSERT_EQ(drawn_at(script, {from, then, to}), direct);
  }
}

// The program's loops at their prompts (the bar drawn again for every key, the save prompt and
// its message box over and over, "saved..." after every save) leave the log as small as one
// round of them.
TEST(DrawLogTest, StaysSmallWhileAProgramLoopsAtItsPrompts) {
  DrawLog log;
  auto draw_at = [&](int row, int column, const std::string& text, int attribute) {
    log.move(row, 0);
    log.erase(ATTR_NORMAL, 0, 0);
    log.move(row, column);
    log.attribute(attribute);
    log.text(text);
    log.attribute(ATTR_NORMAL);
    log.flush();
  };
  log.move(0, 0);
  log.erase(ATTR_NORMAL, 0, 0);
  log.text("a text of the program");
  log.flush();
  size_t after_one_round = 0;
  for (int round = 0; round < 100000; ++round) {
    draw_at(21, 0, "Options: ...", ATTR_REVERSE);
    draw_at(20, 0, "What file do you want to save it in?", ATTR_NORMAL);
    for (char c : std::string("name")) {
      log.text(std::string(1, c));
      log.move(20, 39);
      log.flush();
    }
    log.move(22, 1);
    log.erase(ATTR_NORMAL, 20, 42);
    log.move(22, 1);
    log.text("Error: could not open file for writing");
    log.move(23, 1);
    log.text("(press any key to clear message)");
    log.flush();
    log.move(22, 1);
    log.erase(ATTR_NORMAL, 23, 33);
    log.flush();
    draw_at(20, 0, "saved...", ATTR_NORMAL);
    if (round == 0) after_one_round = log.entries().size();
  }
  EXPECT_TRUE(log.complete());
  EXPECT_LE(log.entries().size(), after_one_round);
}

// A prompt that takes keys for ever outgrows the log: it is given up, and taken up again at the
// next erase of the whole screen.
TEST(DrawLogTest, IsGivenUpPastItsBoundsUntilTheScreenIsErasedWhole) {
  DrawLog log;
  log.move(20, 0);
  log.erase(ATTR_NORMAL, 0, 0);
  log.text("Please enter a word: ");
  for (size_t i = 0; i < DrawLog::MAX_ENTRIES; ++i) {
    log.text("\b");
    log.move(20, 21);
    log.text(" ");
    log.move(20, 21);
    log.flush();
  }
  EXPECT_FALSE(log.complete());
  EXPECT_TRUE(log.entries().empty());
  log.move(3, 0);
  log.erase(ATTR_NORMAL, 0, 0);
  EXPECT_FALSE(log.complete());
  log.move(0, 0);
  log.erase(ATTR_NORMAL, 20, 21);
  EXPECT_TRUE(log.complete());
  EXPECT_FALSE(log.entries().empty());
}

// Given up, a change of size keeps the cells as they stand, cut to the new size.
TEST(DrawLogTest, AConsoleWhoseLogWasGivenUpKeepsItsCellsAtANewSize) {
  MemoryTerminal terminal(40, 120);
  TestConsole open(terminal);
  Console& console = open.console;
  console_move(console, 20, 1);
  console_put_text(console, "Please enter a word");
  console_move(console, 5, 100);
  console_put_text(console, "far right");
  for (size_t i = 0; i < DrawLog::MAX_ENTRIES; ++i) {
    console_move(console, 20, 21);
    console_put_text(console, " ");
  }
  terminal.resize(25, 80);
  terminal.type("x");
  EXPECT_EQ(console_read_char(console), 'x');
  EXPECT_EQ(console_screen(console).rows, 25);
  EXPECT_EQ(console_screen(console).columns, 80);
  EXPECT_EQ(trimmed_row(console_screen(console), 20), " Please enter a word");
  EXPECT_EQ(trimmed_row(console_screen(console), 5), "");
}

}  // namespace

namespace {

// A bell drawn before the change of size rang when it was drawn; drawing it again does not ring
// it again.
TEST(DrawLogTest, ARedrawRingsNoBellAgain) {
  MemoryTerminal terminal(40, 120);
  TestConsole open(terminal);
  Console& console = open.console;
  console_move(console, 20, 1);
  console_put_text(console, "full\a");
  terminal.type("x");
  EXPECT_EQ(console_read_char(console), 'x');
  terminal.resize(25, 80);
  terminal.type("y");
  EXPECT_EQ(console_read_char(console), 'y');
  EXPECT_EQ(trimmed_row(console_screen(console), 20), " full");
  const std::string& out = terminal.output();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1);
}

}  // namespace
