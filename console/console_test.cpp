/*
 * Drives a console over an in-memory terminal and checks the result at two levels: the screen
 * model that console_screen returns, and the bytes the terminal received. Tests move the output
 * position, write text, then read rows, cells, positions and attributes back from the model.
 * Rendering is checked after a key read or a close, by searching the output or, for the table of
 * texts, by replaying it through a separate VtermScreen. Tests that need a given size, locale or
 * fresh state call reopen; otherwise later steps build on the cells and position that earlier ones
 * left. Bare row and column numbers assume a 25 by 80 screen unless the test opens another size.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/unit_support.h"
#include "tests/vterm_screen.h"

namespace {

using ConsoleModelTest = ConsoleFixture;

TEST_F(ConsoleModelTest, OpensAtTheTerminalSizeButNeverBelow24By80) {
  struct Case {
    int rows, columns, want_rows, want_columns;
  };
  // The minimum applies to rows and columns alike, so 10x40 opens as 24x80. A size of 0x0 is a
  // separate case: it gives 25 rows, not the 24 that raising zero to the minimum would give.
  for (const Case& c : {Case{25, 80, 25, 80}, Case{24, 80, 24, 80}, Case{50, 132, 50, 132},
                        Case{10, 40, 24, 80}, Case{0, 0, 25, 80}}) {
    auto t = std::make_shared<MemoryTerminal>(c.rows, c.columns);
    reopen(t);
    EXPECT_EQ(console_screen(console()).rows, c.want_rows) << c.rows << "x" << c.columns;
    EXPECT_EQ(console_screen(console()).columns, c.want_columns) << c.rows << "x" << c.columns;
    EXPECT_TRUE(t->opened());
  }
}

TEST_F(ConsoleModelTest, TextWrapsAtTheLastColumnAndScrollsAtTheLastRow) {
  // "a" and "b" take columns 78 and 79, the last two of the row; "c" then lands at row 1, column
  // 0, which leaves the output position at (1, 1).
  console_move(console(), 0, 78);
  console_put_text(console(), "abc");
  EXPECT_EQ(console_screen(console()).row_text(0).substr(78), "ab");
  EXPECT_EQ(row(1), "c");
  EXPECT_EQ(console_screen(console()).row, 1);
  EXPECT_EQ(console_screen(console()).column, 1);

  // Filling (24, 79) carries the position past the last row, so the screen scrolls without waiting
  // for another character. The "Z" ends up on row 23, the "c" from the first half of the test
  // moves from row 1 to row 0, and the new last row is blank.
  console_move(console(), 24, 79);
  console_put_text(console(), "Z");  // the last cell: scrolls at once
  EXPECT_EQ(console_screen(console()).row, 24);
  EXPECT_EQ(console_screen(console()).column, 0);
  EXPECT_EQ(console_screen(console()).row_text(23)[79], 'Z');
  EXPECT_EQ(row(0), "c");
  EXPECT_EQ(row(24), "");
}

TEST_F(ConsoleModelTest, ControlCodesMoveTheOutputPosition) {
  struct Case {
    int column;
    const char* text;
    int want_row, want_column;
  };
  // Backspace stops at column 0 and does not climb to the row above. A tab goes to the next
  // multiple of 8, so 7 gives 8 and 8 gives 16, but it stops at the last column: from 78 the next
  // stop would be 80, and the position becomes 79. Line feed, vertical tab and form feed all go to
  // column 0 of the next row, while a carriage return stays on its row.
  const Case cases[] = {
      {5, "\b", 3, 4},   {0, "\b", 3, 0},  {0, "\t", 3, 8},
      {7, "\t", 3, 8},   {8, "\t", 3, 16}, {78, "\t", 3, 79},
      {79, "\t", 3, 79}, {40, "\n", 4, 0}, {40, "\v", 4, 0},
      {40, "\f", 4, 0},  {40, "\r", 3, 0}, {40, "\x01\x1b\x7f\x1f", 3, 40},  // ignored
  };
  for (const Case& c : cases) {
    console_move(console(), 3, c.column);
    console_put_text(console(), c.text);
    // The code is printed as a number because the character itself would not be readable in a
    // failure message.
    EXPECT_EQ(console_screen(console()).row, c.want_row) << c.column << " " << int(c.text[0]);
    EXPECT_EQ(console_screen(console()).column, c.want_column) << c.column << " " << int(c.text[0]);
  }
  // The console is not reopened between cases, so a mark left on this row by an earlier case would
  // still be here.
  EXPECT_EQ(row(3), "") << "no control code may leave a mark";
}

TEST_F(ConsoleModelTest, LineFeedOnTheLastRowScrolls) {
  console_move(console(), 0, 0);
  console_put_text(console(), "top");
  // Starting at column 5 shows that the text keeps its indent when its row moves up to 23, and
  // that the line feed also returns the position to column 0. "top" was on row 0 and is scrolled
  // off.
  console_move(console(), 24, 5);
  console_put_text(console(), "bottom\n");
  EXPECT_EQ(row(23), "     bottom");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(console_screen(console()).row, 24);
  EXPECT_EQ(console_screen(console()).column, 0);
}

TEST_F(ConsoleModelTest, BellSetsAFlagAndHighBytesAreCharacters) {
  console_move(console(), 2, 0);
  // E9 could open a three-byte UTF-8 sequence and 80 could continue it, but FF cannot, so the
  // sequence fails and the three bytes keep a cell each, holding their byte values. The bell takes
  // no cell: E9 is still at column 0.
  console_put_text(console(), "\a\xe9\x80\xff");
  EXPECT_TRUE(console_screen(console()).bell);
  EXPECT_EQ(console_screen(console()).at(2, 0).ch, 0xe9);
  EXPECT_EQ(console_screen(console()).at(2, 1).ch, 0x80);
  EXPECT_EQ(console_screen(console()).at(2, 2).ch, 0xff);
}

TEST_F(ConsoleModelTest, EraseBlanksToTheEndInNormalWithoutMoving) {
  // Reverse stays the current attribute through the erase, so the checks below can tell blanks
  // made in normal from blanks made in the current attribute.
  console_set_attribute(console(), ATTR_REVERSE);
  console_move(console(), 5, 0);
  console_put_text(console(), "keep this");
  console_move(console(), 6, 0);
  console_put_text(console(), "gone");
  console_move(console(), 24, 70);
  console_put_text(console(), "gone too");
  // The erase starts inside "keep this": columns 0 to 3 survive with their reverse attribute, and
  // column 4 is the first cell blanked.
  console_move(console(), 5, 4);
  console_erase_to_end(console());
  EXPECT_EQ(console_screen(console()).row, 5);
  EXPECT_EQ(console_screen(console()).column, 4);
  EXPECT_EQ(row(5), "keep");
  EXPECT_EQ(console_screen(console()).at(5, 3).attr, ATTR_REVERSE);
  EXPECT_EQ(console_screen(console()).at(5, 4).attr, ATTR_NORMAL);
  EXPECT_EQ(row(6), "");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(console_screen(console()).at(24, 79).attr, ATTR_NORMAL);
}

TEST_F(ConsoleModelTest, AColumnPastTheWidthMeansTheCellsThatFollow) {
  // Column 82 on an 80-column screen is two cells into the next row: 20 + 82 / 80 = 21 and 82 % 80
  // = 2.
  console_move(console(), 20, 82);
  console_put_text(console(), "x");
  EXPECT_EQ(console_screen(console()).at(21, 2).ch, 'x');
  // The visible cursor follows the same rule as text, so column 85 puts it at (21, 5).
  console_move(console(), 20, 85);
  console_flush_cursor(console());
  EXPECT_EQ(console_screen(console()).cursor_row, 21);
  EXPECT_EQ(console_screen(console()).cursor_column, 5);
}

TEST_F(ConsoleModelTest, OutputBeyondTheLastCellIsDropped) {
  // Row 25 is one past the last row. Text there must not scroll the screen, unlike text that runs
  // off the end of row 24.
  console_move(console(), 25, 0);
  console_put_text(console(), "lost");
  console_move(console(), -1, 0);
  console_put_text(console(), "lost");
  for (int r = 0; r < 25; ++r) EXPECT_EQ(row(r), "") << r;
}

TEST_F(ConsoleModelTest, TheVisibleCursorMovesOnlyOnFlush) {
  console_move(console(), 10, 10);
  console_put_text(console(), "hello");
  // The text has already moved the output position to column 15, but the visible cursor still
  // stands where it was when the console opened.
  EXPECT_EQ(console_screen(console()).cursor_row, 0);
  EXPECT_EQ(console_screen(console()).cursor_column, 0);
  console_flush_cursor(console());
  EXPECT_EQ(console_screen(console()).cursor_row, 10);
  EXPECT_EQ(console_screen(console()).cursor_column, 15);
}

TEST_F(ConsoleModelTest, TextWrittenIsInTheCurrentAttribute) {
  console_move(console(), 1, 0);
  console_put_text(console(), "a");
  // Changing the attribute affects later text; the "a" already in its cell keeps the attribute it
  // was written with.
  console_set_attribute(console(), ATTR_REVERSE);
  console_put_text(console(), "b");
  console_set_attribute(console(), ATTR_NORMAL);
  console_put_text(console(), "c");
  EXPECT_EQ(console_screen(console()).at(1, 0).attr, ATTR_NORMAL);
  EXPECT_EQ(console_screen(console()).at(1, 1).attr, ATTR_REVERSE);
  EXPECT_EQ(console_screen(console()).at(1, 2).attr, ATTR_NORMAL);
}

// Each read shows the screen first; the run ends on Ctrl-C or once the keys run out. Ctrl-Z is a
// key (as read from a pipe) and a scan code is never taken for a break key.
TEST_F(ConsoleModelTest, KeyReadsRenderFirstAndEndOnCtrlCOrWhenTheKeyboardIsGone) {
  struct Case {
    const char* keys;
    std::vector<int> reads;  // what console_read_char returns before the run ends
    RunEnded::Reason end;
  };
  // An arrow key comes back as two reads, a zero and then a scan code, so "\x1b[A" gives 0 and 72.
  // In the second case 26 is returned as a key and the byte 3 after it ends the run.
  const Case cases[] = {
      {"x", {'x'}, RunEnded::Reason::InputEnded},
      {"\x1a\x03", {26}, RunEnded::Reason::Interrupt},
      {"\x1b[A", {0, 72}, RunEnded::Reason::InputEnded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
    reopen();
    console_move(console(), 3, 3);
    console_put_text(console(), "shown");
    terminal->type(c.keys);
    // These reads must all succeed; the one that ends the run is made separately below, after the
    // output has been checked.
    for (int want : c.reads) EXPECT_EQ(console_read_char(console()), want);
    // Nothing here flushes or closes the console, so the text can only have reached the terminal
    // through the reads.
    EXPECT_NE(terminal->output().find("shown"), std::string::npos);
    EXPECT_TRUE(ends_run([this] { console_read_char(console()); }, c.end));
  }
}

// Text is written in runs; the result must be what writing it a byte at a time gives, from any
// output position (off the screen and past the last column included) and in either attribute.
TEST_F(ConsoleModelTest, TextInOneCallEqualsTextByteByByte) {
  // The 70 copies of 'w' make up 70 of the 94 entries, so about three picks in four extend a
  // printable run, long enough to wrap. The rest mix in controls and high bytes; C3 followed by A9
  // may come up as a whole character, and other picks give broken sequences. There is no zero
  // byte, as it would end the C string passed to the console.
  const std::string alphabet = std::string("abc XYZ09") +
                               "\x07\x08\x09\x0a\x0b\x0c\x0d\x01\x1b\x7f" + "\x80\x9b\xff\xc3\xa9" +
                               std::string(70, 'w');
  // A fixed seed makes a failing round repeatable. The remainder is used in place of a standard
  // distribution, whose results may differ between libraries.
  std::mt19937 random(7);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // Lengths run from 0 to 399, so an empty text can occur as well as one that covers several
    // rows.
    const int length = pick(400);
    for (int i = 0; i < length; ++i)
      text += alphabet[static_cast<size_t>(pick(static_cast<int>(alphabet.size())))];
    // Rows run from -1 to 26, which is one above the screen and up to two below it.
    const int row = pick(28) - 1;
    // Columns run from -1 to 168, so a start may be left of the row or up to two full rows further
    // on.
    const int column = pick(170) - 1;
    const int attribute = pick(2) == 0 ? ATTR_NORMAL : ATTR_REVERSE;
    SCOPED_TRACE("round " + std::to_string(round));

    // Both ways start from a newly opened console with the same position and attribute, so a
    // difference can come only from how the text was split. The model is returned by value, since
    // the next call reopens the console.
    auto write = [&](bool whole) {
      reopen();
      console_move(console(), row, column);
      console_set_attribute(console(), attribute);
      if (whole) {
        console_put_text(console(), text.c_str());
      } else {
        // Splitting by byte also cuts UTF-8 sequences across calls, so the console has to carry an
        // unfinished one from one call to the next.
        for (char c : text) console_put_text(console(), std::string(1, c).c_str());
      }
      console_flush_cursor(console());
      return console_screen(console());
    };
    const ScreenModel whole = write(true);
    const ScreenModel bytes = write(false);
    // Comparing inside ASSERT_TRUE keeps a failure from printing two whole screens of cells; the
    // round number in the trace is enough to repeat it.
    ASSERT_TRUE(whole.cells == bytes.cells);
    ASSERT_EQ(whole.row, bytes.row);
    ASSERT_EQ(whole.column, bytes.column);
    ASSERT_EQ(whole.cursor_row, bytes.cursor_row);
    ASSERT_EQ(whole.cursor_column, bytes.cursor_column);
    ASSERT_EQ(whole.bell, bytes.bell);
  }
}

// One step of a text case: a move to a column of row 0 (-1: no move), then a
// text written there, or an erase to the end when text is null.
struct TextStep {
  int column;
  const char* text;
};

// What rows 0 and 1 show (trailing blanks dropped) and where the output
// position ends, in one locale.
struct Outcome {
  std::string_view row0;
  std::string_view row1;
  int row;
  int column;
};

struct TextCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // characters that GoogleTest accepts there.
  const char* name;
  // Carried out in order on one console, so a step sees the cells, the position and any unfinished
  // UTF-8 sequence left by the one before.
  std::vector<TextStep> steps;
  Outcome utf8;      // in a UTF-8 locale, on the terminal
  Outcome c_locale;  // in the C locale, on the terminal
  // The model's row 0 in the UTF-8 locale where it is not what the terminal
  // shows (a Byte cell holds its byte, the terminal its code page 437 glyph).
  std::string_view model_row0 = {};
};

const TextCase TEXT_CASES[] = {
    {"Ascii", {{0, "plain text"}}, {"plain text", "", 0, 10}, {"plain text", "", 0, 10}},
    {"Precomposed",
     {{0, "caf\xc3\xa9!"}},
     {"caf\xc3\xa9!", "", 0, 5},
     {"caf??"
      "!",
      "", 0, 6}},
    {"CombiningAccent",
     {{0, "cafe\xcc\x81!"}},
     {"cafe\xcc\x81!", "", 0, 5},
     {"cafe??"
      "!",
      "", 0, 7}},
    {"EuroDashQuotes",
     {{0, "5\xe2\x82\xac \xe2\x80\x94 \xe2\x80\x9cq\xe2\x80\x9d"}},
     {"5\xe2\x82\xac \xe2\x80\x94 \xe2\x80\x9cq\xe2\x80\x9d", "", 0, 8},
     {"5??? ??? ???q???", "", 0, 16}},
    {"WideAtColumn78",
     {{78, "\xe4\xb8\xad!"}},
     {"                                                                              \xe4\xb8\xad",
      "!", 1, 1},
     {"                                                                              ??", "?!", 1,
      2}},
    {"WideAtColumn79MovesToTheNextRow",
     {{79, "\xe4\xb8\xad!"}},
     {"", "\xe4\xb8\xad!", 1, 3},
     {"                                                                               ?",
      "??"
      "!",
      1, 3}},
    {"EightyTwoByteCharactersFillOneRow",
     {{0,
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"}},
     {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
      "", 1, 0},
     {"????????????????????????????????????????????????????????????????????????????????",
      "????????????????????????????????????????????????????????????????????????????????", 2, 0}},
    {"AccentAfterColumn79JoinsItsLetter",
     {{79, "e"}, {80, "\xcc\x81"}, {-1, "x"}},
     {"                                                                               e\xcc\x81",
      "x", 1, 1},
     {"                                                                               e", "??x", 1,
      3}},
    {"TabAfterAWideCharacter",
     {{0, "\xe4\xb8\xad\tx"}},
     {"\xe4\xb8\xad      x", "", 0, 9},
     {"???     x", "", 0, 9}},
    {"WritingOverTheRightHalfBlanksTheLeft",
     {{0, "\xe4\xb8\xad\xe6\x97\xa5"}, {1, "x"}},
     {" x\xe6\x97\xa5", "", 0, 2},
     {"?x????", "", 0, 2}},
    {"WritingOverTheLeftHalfBlanksTheRight",
     {{0, "\xe4\xb8\xad\xe6\x97\xa5"}, {2, "y"}},
     {"\xe4\xb8\xady", "", 0, 3},
     {"??y???", "", 0, 3}},
    {"ErasingFromTheRightHalfBlanksTheLeft",
     {{0, "a\xe4\xb8\xad"}, {2, nullptr}},
     {"a", "", 0, 2},
     {"a?", "", 0, 2}},
    {"BackspaceOntoAWideCharacterBlanksIt",
     {{0, "a\xe4\xb8\xad\b"}},
     {"a", "", 0, 2},
     {"a???", "", 0, 3}},
    {"LoneContinuationByte",
     {{0, "a\xa9z"}},
     {"a\xe2\x8c\x90z", "", 0, 3},
     {"a?z", "", 0, 3},
     "a\xa9z"},
    {"OverlongForm",
     {{0, "\xc0\xaf"}},
     {"\xe2\x94\x94\xc2\xbb", "", 0, 2},
     {"??", "", 0, 2},
     "\xc0\xaf"},
    {"Surrogate",
     {{0, "\xed\xa0\x80"}},
     {"\xcf\x86\xc3\xa1\xc3\x87", "", 0, 3},
     {"???", "", 0, 3},
     "\xed\xa0\x80"},
    {"TruncatedAtTheEndOfTheText",
     {{0, "ab\xe2\x82"}},
     {"ab\xce\x93\xc3\xa9", "", 0, 4},
     {"ab??", "", 0, 4},
     "ab\xe2\x82"},
    {"SequenceWrittenAByteAtATime",
     {{0, "\xe2"}, {-1, "\x82"}, {-1, "\xac"}, {-1, "!"}},
     {"\xe2\x82\xac!", "", 0, 2},
     {"???"
      "!",
      "", 0, 4}},
    {"SequenceCutByAMove",
     {{0, "\xe2\x82"}, {5, "\xac"}},
     {"\xce\x93\xc3\xa9   \xc2\xbc", "", 0, 6},
     {"??   ?", "", 0, 6},
     "\xe2\x82   \xac"},
    {"RightToLeftOverrideAndLineSeparator",
     {{0,
       "a\xe2\x80\xae"
       "b\xe2\x80\xa8"
       "c"}},
     {"a?b?c", "", 0, 5},
     {"a???b???c", "", 0, 9}},
    {"WellFormedC1Control",
     {{0,
       "\xc2\x9b"
       "x"}},
     {"?x", "", 0, 2},
     {"??x", "", 0, 3}},
    {"JoinerAndVariationSelectorDropped",
     {{0,
       "a\xe2\x80\x8d\xef\xb8\x8f"
       "b"}},
     {"ab", "", 0, 2},
     {"a??????b", "", 0, 8}},
    {"AtMostTwoMarksACell",
     {{0,
       "e\xcc\x81\xcc\x82\xcc\x83"
       "f"}},
     {"e\xcc\x81\xcc\x82"
      "f",
      "", 0, 2},
     {"e??????f", "", 0, 8}},
    {"MarkAfterAMoveIsDropped",
     {{0, "e"}, {5, "\xcc\x81x"}},
     {"e    x", "", 0, 6},
     {"e    ??x", "", 0, 8}},
};

// Adds a TextCase parameter to the fixture, so the body can use reopen, console and row together
// with GetParam.
class ConsoleTextTest : public ConsoleFixture, public testing::WithParamInterface<TextCase> {};

// The text's cells in the model, the terminal showing them through the
// renderer, and the output position, in a UTF-8 locale and in the C locale.
TEST_P(ConsoleTextTest, CellsHoldCharactersInAUtf8Locale) {
  const TextCase& param = GetParam();
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "C locale");
    auto t = std::make_shared<MemoryTerminal>(25, 80);
    // Set before reopen, so that the console has the locale from the moment it opens on this
    // terminal.
    t->set_utf8(utf8);
    reopen(t);
    for (const TextStep& step : param.steps) {
      // A move is not neutral, which is why -1 skips it: E2, 82, AC written without moves join
      // into one euro sign, whereas a move between them leaves separate bytes.
      if (step.column >= 0) console_move(console(), 0, step.column);
      if (step.text == nullptr) {
        console_erase_to_end(console());
      } else {
        console_put_text(console(), step.text);
      }
    }
    console_flush_cursor(console());
    const Outcome& want = utf8 ? param.utf8 : param.c_locale;
    EXPECT_EQ(console_screen(console()).row, want.row);
    EXPECT_EQ(console_screen(console()).column, want.column);
    // The model is compared in UTF-8 only: the C locale outcomes list the "?" the terminal shows,
    // while the model's cells keep the bytes themselves.
    if (utf8) {
      // A default string_view has a null data pointer, which marks a case without its own model
      // row. Testing data() and not empty() would still let a case ask for a blank row by giving
      // "".
      EXPECT_EQ(row(0), param.model_row0.data() != nullptr ? param.model_row0 : want.row0);
      EXPECT_EQ(row(1), want.row1);
    }
    // The output is taken after the close, so what closing writes is checked and replayed as well.
    console_close(console());
    std::string why;
    EXPECT_TRUE(terminal_output_is_safe(t->output(), 25, 80, utf8, /*finishing=*/true, why)) << why;
    // Replaying the bytes on a separate screen of the same size and locale checks the renderer
    // without relying on the console's own model.
    VtermScreen vt(25, 80, utf8);
    vt.feed(t->output());
    for (int r : {0, 1}) {
      std::string shown = vt.row_text(r);
      // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole string
      // is erased as intended.
      shown.erase(shown.find_last_not_of(' ') + 1);
      EXPECT_EQ(shown, r == 0 ? want.row0 : want.row1) << "row " << r;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, ConsoleTextTest, testing::ValuesIn(TEXT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A wide character that does not fit in the last cell of the screen scrolls
// it, as the last character of a row does; the cell it leaves is blank.
TEST_F(ConsoleModelTest, WideCharacterAtTheLastCellScrolls) {
  console_move(console(), 0, 0);
  console_put_text(console(), "top");
  // The character needs two cells and only one is left, so (24, 79) stays blank and the screen
  // scrolls. The old last row becomes row 23 and is empty, "top" is lost, and the character takes
  // columns 0 and 1 of the new last row, leaving the position at column 2.
  console_move(console(), 24, 79);
  console_put_text(console(), "\xe4\xb8\xad");
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(row(23), "");
  EXPECT_EQ(row(24), "\xe4\xb8\xad");
  EXPECT_EQ(console_screen(console()).at(24, 0).kind, CellKind::WideLeft);
  EXPECT_EQ(console_screen(console()).at(24, 1).kind, CellKind::WideRight);
  EXPECT_EQ(console_screen(console()).row, 24);
  EXPECT_EQ(console_screen(console()).column, 2);
}

// Two consoles at once, each on its terminal: what one draws and the keys it reads are its own,
// and so are its terminal's bytes and the UTF-8 it assembles.
TEST(TwoConsoles, DrawAndReadApart) {
  // The terminals are declared before the consoles that use them, so they are destroyed after
  // them.
  MemoryTerminal first_terminal(25, 80);
  MemoryTerminal second_terminal(30, 100);
  second_terminal.set_utf8(false);
  TestConsole first(first_terminal);
  TestConsole second(second_terminal);
  console_move(first.console, 3, 0);
  console_put_text(first.console, "first \xc3");  // half a character, finished below
  console_move(second.console, 3, 0);
  // Drawn while the first console still waits for the second byte of its character. If that state
  // were shared, these bytes would join or break the pending C3.
  console_put_text(second.console, "second \xc3\xa9");
  console_put_text(first.console, "\xa9");
  first_terminal.type("a");
  second_terminal.type("b");
  // Read in the opposite order to the typing, so a shared key queue would give the wrong letter.
  EXPECT_EQ(console_read_char(second.console), 'b');
  EXPECT_EQ(console_read_char(first.console), 'a');
  EXPECT_EQ(trimmed_row(console_screen(first.console), 3), "first \xc3\xa9");
  // "first " fills columns 0 to 5 and the joined character takes column 6 alone, so column 7 must
  // be blank.
  EXPECT_EQ(console_screen(first.console).at(3, 7).ch, U' ');
  // Not UTF-8: two bytes, two cells.
  EXPECT_EQ(console_screen(second.console).at(3, 7).kind, CellKind::Byte);
  // "second " is seven cells long, which puts its two bytes in columns 7 and 8.
  EXPECT_EQ(console_screen(second.console).at(3, 8).kind, CellKind::Byte);
  EXPECT_EQ(console_screen(second.console).rows, 30);
  // Both consoles have drawn by now, as each has read a key, so a text that went to the wrong
  // terminal would show up here.
  EXPECT_EQ(first_terminal.output().find("second"), std::string::npos);
  EXPECT_NE(second_terminal.output().find("second"), std::string::npos);
  // Closing one console must leave the other console open and its terminal in use.
  console_close(first.console);
  EXPECT_TRUE(first_terminal.closed());
  EXPECT_FALSE(second_terminal.closed());
  EXPECT_TRUE(console_is_open(second.console));
}

}  // namespace
