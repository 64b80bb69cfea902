#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/unit_support.h"

namespace {

using LineEditorTest = ConsoleFixture;

TEST_F(LineEditorTest, BackspaceCorrectsTheLineAndEnterEndsIt) {
  char buffer[LINE_INPUT_SIZE];
  terminal->type("ab\x7f" "c\r");
  EXPECT_EQ(edit_line(buffer, 20, 64), KEY_ENTER_DONE);
  EXPECT_STREQ(buffer, "ac");
  EXPECT_EQ(console_screen().row_text(20).substr(64, 3), "ac ");
  EXPECT_EQ(console_screen().cursor_row, 20);
  EXPECT_EQ(console_screen().cursor_column, 66);
}

TEST_F(LineEditorTest, BackspaceAtTheStartWritesABlankAndKeepsTheColumn) {
  char buffer[LINE_INPUT_SIZE];
  console_move(5, 10);
  console_put_text("X");
  terminal->type("\b\n");
  EXPECT_EQ(edit_line(buffer, 5, 10), KEY_ENTER_DONE);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(console_screen().at(5, 10).ch, ' ');
  EXPECT_EQ(console_screen().cursor_column, 10);
}

TEST_F(LineEditorTest, KeysThatEndTheLineKeepTheText) {
  struct Case {
    const char* keys;
    int want;
  };
  const Case cases[] = {
      {"\x1b", 27},                    // a lone Esc
      {"\x1b[A", KEY_UP},     {"\x1bOB", KEY_DOWN},   {"\x1b[D", KEY_LEFT},
      {"\x1b[C", KEY_RIGHT},  {"\x1b[H", KEY_HOME},   {"\x1b[F", KEY_END},
      {"\x1b[5~", KEY_RIGHT},  // Page Up
      {"\x1b[3~", KEY_RIGHT},  // Delete
  };
  for (const Case& c : cases) {
    reopen();
    char buffer[LINE_INPUT_SIZE];
    terminal->type("hi");
    terminal->type(c.keys);
    EXPECT_EQ(edit_line(buffer, 20, 64), c.want) << c.keys + 1;
    EXPECT_STREQ(buffer, "hi") << c.keys + 1;
  }
}

TEST_F(LineEditorTest, ATypedCursorKeyCodeIsEchoedButNotStored) {
  for (int code = KEY_UP; code <= KEY_END; ++code) {
    reopen();
    char buffer[LINE_INPUT_SIZE];
    terminal->type(std::string("w") + static_cast<char>(code));
    EXPECT_EQ(edit_line(buffer, 20, 64), code);
    EXPECT_STREQ(buffer, "w");
    EXPECT_EQ(console_screen().at(20, 65).ch, code);
  }
}

TEST_F(LineEditorTest, ALongLineContinuesOnTheNextRowAndBackspaceFollowsIt) {
  char buffer[LINE_INPUT_SIZE];
  terminal->type("abcdefghijklmnopq");  // 17 characters from column 64
  terminal->type("\x7f\x7f");
  terminal->type("\r");
  EXPECT_EQ(edit_line(buffer, 20, 64), KEY_ENTER_DONE);
  EXPECT_STREQ(buffer, "abcdefghijklmno");
  EXPECT_EQ(console_screen().row_text(20).substr(64), "abcdefghijklmno ");
  EXPECT_EQ(console_screen().at(21, 0).ch, ' ') << "the 17th character was rubbed out";
  EXPECT_EQ(console_screen().cursor_row, 20);
  EXPECT_EQ(console_screen().cursor_column, 79);
}

TEST_F(LineEditorTest, TheSeventeenthCharacterLandsOnTheNextRow) {
  char buffer[LINE_INPUT_SIZE];
  terminal->type("abcdefghijklmnopq\r");
  EXPECT_EQ(edit_line(buffer, 20, 64), KEY_ENTER_DONE);
  EXPECT_STREQ(buffer, "abcdefghijklmnopq");
  EXPECT_EQ(console_screen().at(21, 0).ch, 'q');
  EXPECT_EQ(console_screen().cursor_row, 21);
  EXPECT_EQ(console_screen().cursor_column, 1);
}

TEST_F(LineEditorTest, AFullBufferRefusesMoreCharactersWithABell) {
  char buffer[LINE_INPUT_SIZE + 16];
  std::memset(buffer, '#', sizeof buffer);
  std::string line(LINE_INPUT_SIZE - 1, 'x');
  terminal->type(line);
  terminal->type("y");  // refused: neither stored nor shown
  terminal->type("z");
  terminal->type("\x7f" "w");  // backspace still works, and then there is room again
  terminal->type("\r");
  EXPECT_EQ(edit_line(buffer, 2, 0), KEY_ENTER_DONE);
  EXPECT_EQ(std::string(buffer), std::string(LINE_INPUT_SIZE - 2, 'x') + "w");
  EXPECT_EQ(buffer[LINE_INPUT_SIZE], '#') << "nothing written past the caller's buffer";
  EXPECT_EQ(std::count(terminal->output().begin(), terminal->output().end(), '\a'), 2);
  // 255 characters from (2, 0) end at cell 2 * 80 + 254 = row 5, column 14.
  EXPECT_EQ(console_screen().at(5, 14).ch, 'w');
  EXPECT_EQ(console_screen().at(5, 15).ch, ' ') << "a refused key is not shown";
}

TEST_F(LineEditorTest, AFullBufferStillEndsOnEnterEscAndCursorKeys) {
  struct Case {
    const char* keys;
    int want;
  };
  for (const Case& c : {Case{"\r", KEY_ENTER_DONE}, Case{"\x1b", 27}, Case{"\x1b[A", KEY_UP},
                        Case{"\x82", KEY_LEFT}}) {
    reopen();
    char buffer[LINE_INPUT_SIZE];
    terminal->type(std::string(LINE_INPUT_SIZE - 1, 'x'));
    terminal->type(c.keys);
    EXPECT_EQ(edit_line(buffer, 2, 0), c.want) << c.want;
    EXPECT_EQ(std::strlen(buffer), static_cast<size_t>(LINE_INPUT_SIZE - 1));
    // 255 characters from (2, 0) end at row 5, column 14: nothing is echoed after them.
    EXPECT_EQ(console_screen().at(5, 15).ch, ' ') << c.want;
  }
}

TEST_F(LineEditorTest, GetKeyWithoutEchoWritesNothing) {
  terminal->type("aZ\x1b[B");
  EXPECT_EQ(get_key(false), 'a');
  EXPECT_EQ(get_key(false), 'Z');
  EXPECT_EQ(get_key(false), KEY_DOWN);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(row(r), "") << r;
}

TEST_F(LineEditorTest, GetKeyWithEchoShowsCharactersOnly) {
  console_move(4, 4);
  terminal->type("q\x1b[A");
  EXPECT_EQ(get_key(true), 'q');
  EXPECT_EQ(get_key(true), KEY_UP);
  EXPECT_EQ(row(4), "    q");
}

}  // namespace
