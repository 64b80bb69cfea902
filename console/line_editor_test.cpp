/*
 * Checks edit_line and get_key through the console: a test queues input on the fixture's terminal,
 * makes the call, then compares the returned code, the stored bytes and the screen model. Input is
 * queued before the call, and for edit_line it has to contain a key that ends the line, because
 * its loop returns on nothing else. The table-driven tests reopen the console for each case, so
 * that one case's screen does not leak into the next. Where a screen is hard to spell out by hand,
 * the expected one is made by writing the finished text with console_put_text on a reopened
 * console and comparing the cells.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit_support.h"

namespace {

using LineEditorTest = ConsoleFixture;

TEST_F(LineEditorTest, BackspaceCorrectsTheLineAndEnterEndsIt) {
  char buffer[LINE_INPUT_SIZE];
  // The literal is split because a hex escape takes in every hex digit after it: "\x7fc" would be
  // one escape, not DEL and then c. Other literals below are split for the same reason.
  terminal->type(
      "ab\x7f"
      "c\r");
  EXPECT_EQ(edit_line(console(), buffer, 20, 64), KEY_ENTER_DONE);
  EXPECT_STREQ(buffer, "ac");
  // a goes to column 64 and b to 65; DEL blanks 65 and steps back to it, c lands there, and the
  // cursor ends on 66.
  EXPECT_EQ(console_screen(console()).row_text(20).substr(64, 3), "ac ");
  EXPECT_EQ(console_screen(console()).cursor_row, 20);
  EXPECT_EQ(console_screen(console()).cursor_column, 66);
}

// With no character to drop, edit_line does not call rub_out but writes a blank at the input
// position itself, so the X drawn there beforehand disappears while the column stays 10. The input
// also covers the other codes for the two keys: 8 for backspace and 10 for Enter.
TEST_F(LineEditorTest, BackspaceAtTheStartWritesABlankAndKeepsTheColumn) {
  char buffer[LINE_INPUT_SIZE];
  console_move(console(), 5, 10);
  console_put_text(console(), "X");
  terminal->type("\b\n");
  EXPECT_EQ(edit_line(console(), buffer, 5, 10), KEY_ENTER_DONE);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(console_screen(console()).at(5, 10).ch, ' ');
  EXPECT_EQ(console_screen(console()).cursor_column, 10);
}

TEST_F(LineEditorTest, KeysThatEndTheLineKeepTheText) {
  struct Case {
    const char* keys;
    int want;
  };
  // Enter is reported as KEY_ENTER_DONE, but these keys come back under their own code. Keys that
  // code_for_scan does not list fall to its default, hence KEY_RIGHT for Page Up and Delete.
  const Case cases[] = {
      {"\x1b", 27},  // a lone Esc
      {"\x1b[A", KEY_UP},     {"\x1bOB", KEY_DOWN}, {"\x1b[D", KEY_LEFT},   {"\x1b[C", KEY_RIGHT},
      {"\x1b[H", KEY_HOME},   {"\x1b[F", KEY_END},  {"\x1b[5~", KEY_RIGHT},  // Page Up
      {"\x1b[3~", KEY_RIGHT},                                                // Delete
  };
  for (const Case& c : cases) {
    reopen();
    char buffer[LINE_INPUT_SIZE];
    terminal->type("hi");
    terminal->type(c.keys);
    // The message skips the first byte, the Esc, so that a failure prints readable text; for the
    // lone Esc it is empty.
    EXPECT_EQ(edit_line(console(), buffer, 20, 64), c.want) << c.keys + 1;
    EXPECT_STREQ(buffer, "hi") << c.keys + 1;
  }
}

// The bytes 128 to 133 have the same values as the cursor key codes, so ends_line cannot tell them
// apart. Unlike a real cursor key, such a byte carries a character, so edit_line echoes it before
// it ends the line, at column 65 after the w.
TEST_F(LineEditorTest, ATypedCursorKeyCodeIsEchoedButNotStored) {
  for (int code = KEY_UP; code <= KEY_END; ++code) {
    reopen();
    char buffer[LINE_INPUT_SIZE];
    terminal->type(std::string("w") + static_cast<char>(code));
    EXPECT_EQ(edit_line(console(), buffer, 20, 64), code);
    EXPECT_STREQ(buffer, "w");
    EXPECT_EQ(console_screen(console()).at(20, 65).ch, code);
  }
}

TEST_F(LineEditorTest, ALongLineContinuesOnTheNextRowAndBackspaceFollowsIt) {
  char buffer[LINE_INPUT_SIZE];
  terminal->type("abcdefghijklmnopq");  // 17 characters from column 64
  terminal->type("\x7f\x7f");
  terminal->type("\r");
  EXPECT_EQ(edit_line(console(), buffer, 20, 64), KEY_ENTER_DONE);
  EXPECT_STREQ(buffer, "abcdefghijklmno");
  // Columns 64 to 79 hold 16 characters, a to p, and q falls on row 21. edit_line does not wrap
  // its column: it counts on to 81 and relies on console_move to turn columns from 80 up into the
  // next row. The two backspaces bring it from 81 to 79, back on row 20.
  EXPECT_EQ(console_screen(console()).row_text(20).substr(64), "abcdefghijklmno ");
  EXPECT_EQ(console_screen(console()).at(21, 0).ch, ' ') << "the 17th character was rubbed out";
  EXPECT_EQ(console_screen(console()).cursor_row, 20);
  EXPECT_EQ(console_screen(console()).cursor_column, 79);
}

TEST_F(LineEditorTest, TheSeventeenthCharacterLandsOnTheNextRow) {
  char buffer[LINE_INPUT_SIZE];
  terminal->type("abcdefghijklmnopq\r");
  EXPECT_EQ(edit_line(console(), buffer, 20, 64), KEY_ENTER_DONE);
  EXPECT_STREQ(buffer, "abcdefghijklmnopq");
  EXPECT_EQ(console_screen(console()).at(21, 0).ch, 'q');
  EXPECT_EQ(console_screen(console()).cursor_row, 21);
  // The column has reached 64 + 17 = 81, which is column 1 of the next row on an 80-column screen.
  EXPECT_EQ(console_screen(console()).cursor_column, 1);
}

TEST_F(LineEditorTest, AFullBufferRefusesMoreCharactersWithABell) {
  char buffer[LINE_INPUT_SIZE + 16];
  // The extra 16 bytes are filled with a marker so that a write beyond LINE_INPUT_SIZE shows up.
  std::memset(buffer, '#', sizeof buffer);
  std::string line(LINE_INPUT_SIZE - 1, 'x');
  terminal->type(line);
  terminal->type("y");  // refused: neither stored nor shown
  terminal->type("z");
  terminal->type(
      "\x7f"
      "w");  // backspace still works, and then there is room again
  terminal->type("\r");
  EXPECT_EQ(edit_line(console(), buffer, 2, 0), KEY_ENTER_DONE);
  // 255 bytes fill the line, y and z each ring the bell, backspace drops one x to leave 254, and w
  // takes the last free byte.
  EXPECT_EQ(std::string(buffer), std::string(LINE_INPUT_SIZE - 2, 'x') + "w");
  EXPECT_EQ(buffer[LINE_INPUT_SIZE], '#') << "nothing written past the caller's buffer";
  EXPECT_EQ(std::count(terminal->output().begin(), terminal->output().end(), '\a'), 2);
  // 255 characters from (2, 0) end at cell 2 * 80 + 254 = row 5, column 14.
  EXPECT_EQ(console_screen(console()).at(5, 14).ch, 'w');
  EXPECT_EQ(console_screen(console()).at(5, 15).ch, ' ') << "a refused key is not shown";
}

TEST_F(LineEditorTest, AFullBufferStillEndsOnEnterEscAndCursorKeys) {
  struct Case {
    const char* keys;
    int want;
  };
  // On a full line Enter, Esc and the lone byte 130 no longer fit, so they are not echoed, yet
  // they must still end the line: edit_line tests ends_line before it refuses a key. The arrow
  // sequence carries no bytes and therefore fits even here.
  for (const Case& c : {Case{"\r", KEY_ENTER_DONE}, Case{"\x1b", 27}, Case{"\x1b[A", KEY_UP},
                        Case{"\x82", KEY_LEFT}}) {
    reopen();
    char buffer[LINE_INPUT_SIZE];
    terminal->type(std::string(LINE_INPUT_SIZE - 1, 'x'));
    terminal->type(c.keys);
    EXPECT_EQ(edit_line(console(), buffer, 2, 0), c.want) << c.want;
    EXPECT_EQ(std::strlen(buffer), static_cast<size_t>(LINE_INPUT_SIZE - 1));
    // 255 characters from (2, 0) end at row 5, column 14: nothing is echoed after them.
    EXPECT_EQ(console_screen(console()).at(5, 15).ch, ' ') << c.want;
  }
}

// Typed characters in a UTF-8 locale and in the C locale. Where `shown` is
// given, the screen must be exactly what console_put_text makes of that text
// written at the input position, with the cursor where it leaves the output
// position: each character echoed as one, and backspace taking back all the
// cells it took.
TEST_F(LineEditorTest, TypedCharactersAreStoredWholeAndRubbedOutWhole) {
  struct Case {
    const char* name;
    bool utf8;
    int row;
    int column;
    std::vector<std::string> bursts;  // each arrives in one read
    std::string stored;
    int result;
    // Null skips the screen comparison. It is used where a byte equal to a cursor key code ends
    // the line, since that byte is echoed but not stored.
    const char* shown;
  };
  const std::string bs = "\x7f";
  const std::string acute = "\xcc\x81";     // U+0301, a combining mark
  const std::string wide = "\xe4\xb8\xad";  // U+4E2D, two cells
  // The combining mark cases exercise the redraw in rub_out. With e at column 64 and two marks
  // after it, both marks are recorded at column 65. Dropping the second blanks column 65, then the
  // search steps back over the first mark to the e, and e with its remaining mark is drawn again
  // from column 64.
  const Case cases[] = {
      {"two, three and one byte",
       true,
       20,
       64,
       {"\xc3\xa9\xe2\x82\xac"
        "ab",
        "\r"},
       "\xc3\xa9\xe2\x82\xac"
       "ab",
       KEY_ENTER_DONE,
       "\xc3\xa9\xe2\x82\xac"
       "ab"},
      {"backspace after a two-byte character",
       true,
       20,
       64,
       {"\xc4\x85", bs, "ab\r"},
       "ab",
       KEY_ENTER_DONE,
       "ab"},
      {"backspace twice", true, 20, 64, {"a\xe2\x82\xac", bs, bs, "\r"}, "", KEY_ENTER_DONE, ""},
      {"four bytes",
       true,
       20,
       64,
       {"\xf0\x9f\x98\x80"
        "b",
        bs, "\r"},
       "\xf0\x9f\x98\x80",
       KEY_ENTER_DONE,
       "\xf0\x9f\x98\x80"},
      {"a mark after its letter",
       true,
       20,
       64,
       {"e", acute, "\r"},
       "e" + acute,
       KEY_ENTER_DONE,
       "e\xcc\x81"},
      {"the mark rubbed out, the letter stays",
       true,
       20,
       64,
       {"e", acute, bs, "\r"},
       "e",
       KEY_ENTER_DONE,
       "e"},
      {"one mark of two rubbed out",
       true,
       20,
       64,
       {"e", acute, acute, bs, "\r"},
       "e" + acute,
       KEY_ENTER_DONE,
       "e\xcc\x81"},
      {"a mark alone", true, 20, 64, {acute, bs, "x\r"}, "x", KEY_ENTER_DONE, "x"},
      {"a wide character",
       true,
       20,
       64,
       {wide + "a", "\r"},
       wide + "a",
       KEY_ENTER_DONE,
       "\xe4\xb8\xad"
       "a"},
      {"a wide character rubbed out",
       true,
       20,
       64,
       {"a" + wide, bs, "\r"},
       "a",
       KEY_ENTER_DONE,
       "a"},
      {"a wide character in the last column",
       true,
       5,
       79,
       {wide, "\r"},
       wide,
       KEY_ENTER_DONE,
       "\xe4\xb8\xad"},
      {"and rubbed out there", true, 5, 79, {wide, bs, "b\r"}, "b", KEY_ENTER_DONE, "b"},
      {"a character in pieces",
       true,
       20,
       64,
       {"\xe2", "\x82", "\xac", "\r"},
       "\xe2\x82\xac",
       KEY_ENTER_DONE,
       "\xe2\x82\xac"},
      {"a lead byte cut short is a byte",
       true,
       20,
       64,
       {"\xe2"
        "a\r"},
       "\xe2"
       "a",
       KEY_ENTER_DONE,
       "\xe2"
       "a"},
      {"a cut-short byte of 130 is Left",
       true,
       20,
       64,
       {"\xe2\x82"
        "a"},
       "\xe2",
       KEY_LEFT,
       nullptr},
      {"a lone byte of 133 is End", true, 20, 64, {"x\x85"}, "x", KEY_END, nullptr},
      {"C locale: bytes, 130 is Left", false, 20, 64, {"\xe2\x82\xac"}, "\xe2", KEY_LEFT, nullptr},
      {"C locale: backspace takes one byte",
       false,
       20,
       64,
       {"\xc3\xa9", bs, "\r"},
       "\xc3",
       KEY_ENTER_DONE,
       "\xc3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = std::make_shared<MemoryTerminal>(25, 80);
    t->set_utf8(c.utf8);
    reopen(t);
    for (const std::string& burst : c.bursts) terminal->type(burst);
    char buffer[LINE_INPUT_SIZE];
    EXPECT_EQ(edit_line(console(), buffer, c.row, c.column), c.result);
    EXPECT_EQ(std::string(buffer), c.stored);
    // The line must not end before the last burst was read. Bytes that follow the ending key
    // within its own burst do not count as pending.
    EXPECT_EQ(terminal->pending_bursts(), 0u);
    if (c.shown == nullptr) continue;
    // Copied by value, because the console is reopened before the comparison.
    const ScreenModel typed = console_screen(console());

    reopen(t);
    console_move(console(), c.row, c.column);
    console_put_text(console(), c.shown);
    const ScreenModel& written = console_screen(console());
    // The row texts are compared first to name the row that differs; the cell comparison after the
    // loop is the exact check.
    for (int r = 0; r < written.rows; ++r) {
      EXPECT_EQ(trimmed_row(typed, r), trimmed_row(written, r)) << "row " << r;
    }
    EXPECT_TRUE(typed.cells == written.cells);
    // edit_line flushes the cursor to its input position, while the second pass only writes text,
    // so the cursor of the first is held against the output position of the second.
    EXPECT_EQ(typed.cursor_row, written.row);
    EXPECT_EQ(typed.cursor_column, written.column);
  }
}

TEST_F(LineEditorTest, ACharacterThatDoesNotFitWholeIsRefusedWithABell) {
  struct Case {
    size_t filler;  // "x" typed first
    std::string then;
    // Lower than filler only where a backspace takes back an x: with 254 typed, the two-byte
    // character is refused, the backspace leaves 253, and the second try fills the line to 255.
    size_t kept;         // of the filler
    std::string stored;  // after it
    long bells;
  };
  const Case cases[] = {
      {253, "\xc3\xa9", 253, "\xc3\xa9", 0},  // exactly 255 bytes
      {252, "\xe2\x82\xac", 252, "\xe2\x82\xac", 0},
      {254,
       "\xc3\xa9"
       "a",
       254, "a", 1},  // refused; one byte still fits
      {253, "\xe2\x82\xac\xc3\xa9", 253, "\xc3\xa9", 1},
      // Refused, then a backspace makes room for it.
      {254, "\xc3\xa9\x7f\xc3\xa9", 253, "\xc3\xa9", 1},
      {253,
       "\xc3\xa9\xc3\xa9"
       "a",
       253, "\xc3\xa9", 2},  // full: nothing more
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.filler) + " bytes, then " + std::to_string(c.then.size()));
    reopen();
    char buffer[LINE_INPUT_SIZE + 16];
    std::memset(buffer, '#', sizeof buffer);
    terminal->type(std::string(c.filler, 'x'));
    // A character arriving in pieces must still be judged as one key, so a refusal rings one bell
    // and not one for each byte.
    for (char b : c.then) terminal->type(std::string(1, b));  // one byte a read
    terminal->type("\r");
    EXPECT_EQ(edit_line(console(), buffer, 2, 0), KEY_ENTER_DONE);
    EXPECT_EQ(std::string(buffer), std::string(c.kept, 'x') + c.stored);
    EXPECT_EQ(buffer[LINE_INPUT_SIZE], '#') << "nothing written past the caller's buffer";
    EXPECT_EQ(std::count(terminal->output().begin(), terminal->output().end(), '\a'), c.bells);
    // Only what was stored is shown.
    const ScreenModel typed = console_screen(console());
    reopen();
    console_move(console(), 2, 0);
    console_put_text(console(), buffer);
    EXPECT_TRUE(typed.cells == console_screen(console()).cells);
  }
}

TEST_F(LineEditorTest, GetKeyTakesATypedCharacterWholeAndReturnsItsFirstByte) {
  console_move(console(), 4, 4);
  terminal->type(
      "\xc3\xa9\xe2\x82\xac"
      "a");
  // The code is only the first byte, so a caller that wants the whole character has to ask
  // console_key_bytes before it reads the next key.
  EXPECT_EQ(get_key(console(), false), 0xc3);
  EXPECT_EQ(console_key_bytes(console()), "\xc3\xa9");
  EXPECT_EQ(get_key(console(), true), 0xe2);
  EXPECT_EQ(console_key_bytes(console()), "\xe2\x82\xac");
  EXPECT_EQ(get_key(console(), false), 'a');
  const ScreenModel typed = console_screen(console());
  reopen();
  console_move(console(), 4, 4);
  console_put_text(console(), "\xe2\x82\xac");
  EXPECT_TRUE(typed.cells == console_screen(console()).cells) << "only the echoed one is shown";
}

TEST_F(LineEditorTest, GetKeyWithoutEchoWritesNothing) {
  terminal->type("aZ\x1b[B");
  EXPECT_EQ(get_key(console(), false), 'a');
  EXPECT_EQ(get_key(console(), false), 'Z');
  EXPECT_EQ(get_key(console(), false), KEY_DOWN);
  // The arrow key must not leave traces of its escape sequence either.
  for (int r = 0; r < 25; ++r) EXPECT_EQ(row(r), "") << r;
}

TEST_F(LineEditorTest, GetKeyWithEchoShowsCharactersOnly) {
  console_move(console(), 4, 4);
  terminal->type("q\x1b[A");
  EXPECT_EQ(get_key(console(), true), 'q');
  EXPECT_EQ(get_key(console(), true), KEY_UP);
  // The arrow has no character, so its echo writes an empty string and q stays alone at column 4.
  EXPECT_EQ(row(4), "    q");
}

}  // namespace
