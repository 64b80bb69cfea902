#include "console/console.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/unit_support.h"

namespace {

using ConsoleModelTest = ConsoleFixture;

TEST_F(ConsoleModelTest, OpensAtTheTerminalSizeButNeverBelow24By80) {
  struct Case {
    int rows, columns, want_rows, want_columns;
  };
  for (const Case& c : {Case{25, 80, 25, 80}, Case{24, 80, 24, 80}, Case{50, 132, 50, 132},
                        Case{10, 40, 24, 80}, Case{0, 0, 25, 80}}) {
    auto t = std::make_shared<MemoryTerminal>(c.rows, c.columns);
    reopen(t);
    EXPECT_EQ(console_screen().rows, c.want_rows) << c.rows << "x" << c.columns;
    EXPECT_EQ(console_screen().columns, c.want_columns) << c.rows << "x" << c.columns;
    EXPECT_TRUE(t->opened());
  }
}

TEST_F(ConsoleModelTest, TextWrapsAtTheLastColumnAndScrollsAtTheLastRow) {
  console_move(0, 78);
  console_put_text("abc");
  EXPECT_EQ(console_screen().row_text(0).substr(78), "ab");
  EXPECT_EQ(row(1), "c");
  EXPECT_EQ(console_screen().row, 1);
  EXPECT_EQ(console_screen().column, 1);

  console_move(24, 79);
  console_put_text("Z");  // the last cell: scrolls at once
  EXPECT_EQ(console_screen().row, 24);
  EXPECT_EQ(console_screen().column, 0);
  EXPECT_EQ(console_screen().row_text(23)[79], 'Z');
  EXPECT_EQ(row(0), "c");
  EXPECT_EQ(row(24), "");
}

TEST_F(ConsoleModelTest, ControlCodesMoveTheOutputPosition) {
  struct Case {
    int column;
    const char* text;
    int want_row, want_column;
  };
  const Case cases[] = {
      {5, "\b", 3, 4},   {0, "\b", 3, 0},   {0, "\t", 3, 8},   {7, "\t", 3, 8},
      {8, "\t", 3, 16},  {78, "\t", 3, 79}, {79, "\t", 3, 79}, {40, "\n", 4, 0},
      {40, "\v", 4, 0},  {40, "\f", 4, 0},  {40, "\r", 3, 0},
      {40, "\x01\x1b\x7f\x1f", 3, 40},  // ignored
  };
  for (const Case& c : cases) {
    console_move(3, c.column);
    console_put_text(c.text);
    EXPECT_EQ(console_screen().row, c.want_row) << c.column << " " << int(c.text[0]);
    EXPECT_EQ(console_screen().column, c.want_column) << c.column << " " << int(c.text[0]);
  }
  EXPECT_EQ(row(3), "") << "no control code may leave a mark";
}

TEST_F(ConsoleModelTest, LineFeedOnTheLastRowScrolls) {
  console_move(0, 0);
  console_put_text("top");
  console_move(24, 5);
  console_put_text("bottom\n");
  EXPECT_EQ(row(23), "     bottom");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(console_screen().row, 24);
  EXPECT_EQ(console_screen().column, 0);
}

TEST_F(ConsoleModelTest, BellSetsAFlagAndHighBytesAreCharacters) {
  console_move(2, 0);
  console_put_text("\a\xe9\x80\xff");
  EXPECT_TRUE(console_screen().bell);
  EXPECT_EQ(console_screen().at(2, 0).ch, 0xe9);
  EXPECT_EQ(console_screen().at(2, 1).ch, 0x80);
  EXPECT_EQ(console_screen().at(2, 2).ch, 0xff);
}

TEST_F(ConsoleModelTest, EraseBlanksToTheEndInNormalWithoutMoving) {
  console_set_attribute(ATTR_REVERSE);
  console_move(5, 0);
  console_put_text("keep this");
  console_move(6, 0);
  console_put_text("gone");
  console_move(24, 70);
  console_put_text("gone too");
  console_move(5, 4);
  console_erase_to_end();
  EXPECT_EQ(console_screen().row, 5);
  EXPECT_EQ(console_screen().column, 4);
  EXPECT_EQ(row(5), "keep");
  EXPECT_EQ(console_screen().at(5, 3).attr, ATTR_REVERSE);
  EXPECT_EQ(console_screen().at(5, 4).attr, ATTR_NORMAL);
  EXPECT_EQ(row(6), "");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(console_screen().at(24, 79).attr, ATTR_NORMAL);
}

TEST_F(ConsoleModelTest, AColumnPastTheWidthMeansTheCellsThatFollow) {
  console_move(20, 82);
  console_put_text("x");
  EXPECT_EQ(console_screen().at(21, 2).ch, 'x');
  console_move(20, 85);
  console_flush_cursor();
  EXPECT_EQ(console_screen().cursor_row, 21);
  EXPECT_EQ(console_screen().cursor_column, 5);
}

TEST_F(ConsoleModelTest, OutputBeyondTheLastCellIsDropped) {
  console_move(25, 0);
  console_put_text("lost");
  console_move(-1, 0);
  console_put_text("lost");
  for (int r = 0; r < 25; ++r) EXPECT_EQ(row(r), "") << r;
}

TEST_F(ConsoleModelTest, TheVisibleCursorMovesOnlyOnFlush) {
  console_move(10, 10);
  console_put_text("hello");
  EXPECT_EQ(console_screen().cursor_row, 0);
  EXPECT_EQ(console_screen().cursor_column, 0);
  console_flush_cursor();
  EXPECT_EQ(console_screen().cursor_row, 10);
  EXPECT_EQ(console_screen().cursor_column, 15);
}

TEST_F(ConsoleModelTest, TextWrittenIsInTheCurrentAttribute) {
  console_move(1, 0);
  console_put_text("a");
  console_set_attribute(ATTR_REVERSE);
  console_put_text("b");
  console_set_attribute(ATTR_NORMAL);
  console_put_text("c");
  EXPECT_EQ(console_screen().at(1, 0).attr, ATTR_NORMAL);
  EXPECT_EQ(console_screen().at(1, 1).attr, ATTR_REVERSE);
  EXPECT_EQ(console_screen().at(1, 2).attr, ATTR_NORMAL);
}

// Each read shows the screen first; the run ends on Ctrl-C or once the keys run out. Ctrl-Z is a
// key (as read from a pipe) and a scan code is never taken for a break key.
TEST_F(ConsoleModelTest, KeyReadsRenderFirstAndEndOnCtrlCOrWhenTheKeyboardIsGone) {
  struct Case {
    const char* keys;
    std::vector<int> reads;  // what console_read_char returns before the run ends
    RunEnded::Reason end;
  };
  const Case cases[] = {
      {"x", {'x'}, RunEnded::Reason::InputEnded},
      {"\x1a\x03", {26}, RunEnded::Reason::Interrupt},
      {"\x1b[A", {0, 72}, RunEnded::Reason::InputEnded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
    reopen();
    console_move(3, 3);
    console_put_text("shown");
    terminal->type(c.keys);
    for (int want : c.reads) EXPECT_EQ(console_read_char(), want);
    EXPECT_NE(terminal->output().find("shown"), std::string::npos);
    EXPECT_TRUE(ends_run([] { console_read_char(); }, c.end));
  }
}

// Text is written in runs; the result must be what writing it a byte at a time gives, from any
// output position (off the screen and past the last column included) and in either attribute.
TEST_F(ConsoleModelTest, TextInOneCallEqualsTextByteByByte) {
  const std::string alphabet = std::string("abc XYZ09") + "\x07\x08\x09\x0a\x0b\x0c\x0d\x01\x1b\x7f" +
                               "\x80\x9b\xff\xc3\xa9" + std::string(70, 'w');
  std::mt19937 random(7);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int length = pick(400);
    for (int i = 0; i < length; ++i) text += alphabet[static_cast<size_t>(pick(static_cast<int>(alphabet.size())))];
    const int row = pick(28) - 1;
    const int column = pick(170) - 1;
    const int attribute = pick(2) == 0 ? ATTR_NORMAL : ATTR_REVERSE;
    SCOPED_TRACE("round " + std::to_string(round));

    auto write = [&](bool whole) {
      reopen();
      console_move(row, column);
      console_set_attribute(attribute);
      if (whole) {
        console_put_text(text.c_str());
      } else {
        for (char c : text) console_put_text(std::string(1, c).c_str());
      }
      console_flush_cursor();
      return console_screen();
    };
    const ScreenModel whole = write(true);
    const ScreenModel bytes = write(false);
    ASSERT_TRUE(whole.cells == bytes.cells);
    ASSERT_EQ(whole.row, bytes.row);
    ASSERT_EQ(whole.column, bytes.column);
    ASSERT_EQ(whole.cursor_row, bytes.cursor_row);
    ASSERT_EQ(whole.cursor_column, bytes.cursor_column);
    ASSERT_EQ(whole.bell, bytes.bell);
  }
}

}  // namespace
