// The renderer's bytes are fed into a real terminal emulator (libvterm), which
// must then show exactly the model's cells.
#include "console/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "tests/screen_check.h"
#include "tests/unit_support.h"
#include "tests/vterm_screen.h"

namespace {

constexpr int ROWS = 25;
constexpr int COLUMNS = 80;
// What a full repaint starts with: normal attributes, the scroll margins
// reset, the cursor home and the screen cleared.
constexpr std::string_view FULL_REPAINT = "\x1b[0m\x1b[r\x1b[H\x1b[2J";

ScreenModel blank_model(int rows = ROWS, int columns = COLUMNS) {
  ScreenModel model;
  model.rows = rows;
  model.columns = columns;
  model.cells.assign(static_cast<size_t>(rows) * columns, ScreenCell{});
  return model;
}

ScreenCell& cell_at(ScreenModel& model, int row, int column) {
  return model.cells[static_cast<size_t>(row) * model.columns + column];
}

// Writes characters one cell wide into consecutive cells from (row, column),
// flowing onto the next row.
void put(ScreenModel& model, int row, int column, std::u32string_view text,
         int attr = ATTR_NORMAL) {
  size_t cell = static_cast<size_t>(row) * model.columns + column;
  for (char32_t ch : text) {
    if (cell >= model.cells.size()) return;
    model.cells[cell++] = {ch, {}, static_cast<unsigned char>(attr), CellKind::Character};
  }
}

void put(ScreenModel& model, int row, int column, std::string_view ascii, int attr = ATTR_NORMAL) {
  put(model, row, column, std::u32string(ascii.begin(), ascii.end()), attr);
}

// A character two cells wide at (row, column) and (row, column + 1).
void put_wide(ScreenModel& model, int row, int column, char32_t ch, int attr = ATTR_NORMAL) {
  const auto a = static_cast<unsigned char>(attr);
  cell_at(model, row, column) = {ch, {}, a, CellKind::WideLeft};
  cell_at(model, row, column + 1) = {ch, {}, a, CellKind::WideRight};
}

// Whether the emulated terminal shows the model: its top-left part that fits,
// blanks beyond it, every cell plain, and the cursor at the visible cursor.
::testing::AssertionResult shows_model(const VtermScreen& vt, const ScreenModel& model, bool utf8) {
  const std::string faults = screen_differences(vt, model, utf8);
  if (faults.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << faults;
}

// Checks that an update's bytes to a terminal of rows x columns are only
// printable characters (none past ASCII when utf8 is off), BEL, and the
// renderer's sequences, none of what it sends only when the program ends.
::testing::AssertionResult only_safe_bytes(std::string_view out, int rows, int columns, bool utf8) {
  std::string why;
  if (terminal_output_is_safe(out, rows, columns, utf8, /*finishing=*/false, why)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << why;
}

// Fills a terminal with text the renderer must clear: colours, reverse, wide
// characters, combining marks, the cursor left somewhere and the pen coloured.
void fill_with_garbage(VtermScreen& vt, std::mt19937& random) {
  std::string junk = "\x1b[31;44m";
  for (int r = 0; r < vt.rows(); ++r) {
    junk += "\x1b[" + std::to_string(r + 1) + ";1H";
    for (int c = 0; c < vt.columns() / 2; ++c) {
      switch (random() % 6) {
        case 0: junk += "\xe6\x97\xa5"; break;  // wide
        case 1: junk += "e\xcc\x81"; break;     // combining
        case 2: junk += random() % 2 ? "\x1b[7m" : "\x1b[27;1m"; break;
        default: junk += static_cast<char>('!' + random() % 90); break;
      }
    }
  }
  junk += "\x1b[7;42m\x1b[" + std::to_string(vt.rows() / 2) + ";17H";
  vt.feed(junk);
  vt.clear_counts();
}

// Text the random tests write through the console: mostly letters, then
// characters of one and two cells and combining marks (all of widths the
// emulator agrees on), bytes outside UTF-8, characters shown as "?", and
// controls that move the output position.
std::string random_text(std::mt19937& random) {
  static const char* const PIECES[] = {
      "\xc3\xa9",     "\xe2\x82\xac",
      "\xe2\x80\x94", "\xce\xb1",
      "\xe2\x94\x80", "\xe4\xb8\xad",
      "\xe6\x97\xa5", "\xf0\x9f\x98\x80",
      "\xcc\x81",     "\xcc\x88\xcc\xa7",
      "\xc2\x9b",     "\xa9",
      "\xb0",         "\xc3",
      "\xe2\x82",     "\xed\xa0\x80",
      "\xef\xbb\xbf", "\xe2\x80\xae",
      "\xe2\x80\x8d", "\xff",
      "\x80",         "\x1b",
      "\t",           "\b",
      "\x7f",
  };
  std::string bytes;
  const int pieces = 1 + static_cast<int>(random() % 5);
  for (int i = 0; i < pieces; ++i) {
    if (random() % 3 == 0) {
      bytes += PIECES[random() % (sizeof PIECES / sizeof PIECES[0])];
    } else {
      bytes += static_cast<char>(' ' + random() % 95);
    }
  }
  return bytes;
}

struct RandomCase {
  const char* name;
  bool utf8;
  bool autowrap;
  unsigned seed;
};

class RendererRandomTest : public ::testing::TestWithParam<RandomCase> {};

// Many small random changes made by the console's own routines, with bells,
// cursor moves, scrolls, repaints and resizes between them: after every
// update the terminal shows the model, the bytes are safe, and nothing ever
// scrolled the terminal.
TEST_P(RendererRandomTest, TerminalShowsModelAfterEveryUpdate) {
  const RandomCase& param = GetParam();
  std::mt19937 random(param.seed);
  auto terminal = std::make_shared<MemoryTerminal>(ROWS, COLUMNS);
  terminal->set_utf8(param.utf8);
  TestConsole open(*terminal);
  Console& console = open.console;
  VtermScreen vt(ROWS, COLUMNS, param.utf8);
  fill_with_garbage(vt, random);
  if (!param.autowrap) vt.feed("\x1b[?7l");
  Renderer renderer;
  renderer.invalidate();
  int term_rows = ROWS;
  int term_columns = COLUMNS;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int kind = static_cast<int>(random() % 20);
    const int row = static_cast<int>(random() % ROWS);
    const int column = static_cast<int>(random() % COLUMNS);
    console_set_attribute(console, random() % 3 == 0 ? ATTR_REVERSE : ATTR_NORMAL);
    if (kind < 9) {
      if (random() % 2 == 0) console_move(console, row, column);
      console_put_text(console, random_text(random).c_str());
    } else if (kind == 9) {
      console_move(console, row, column);
      console_erase_to_end(console);
    } else if (kind == 10) {  // the model scrolls up one row
      console_move(console, ROWS - 1, 0);
      console_put_text(console, "\n");
    } else if (kind == 11) {  // a whole row of text, last column included
      std::string line;
      for (int c = 0; c < COLUMNS; ++c) line += static_cast<char>('A' + (c + step) % 26);
      console_move(console, row, 0);
      console_put_text(console, line.c_str());
    } else if (kind == 12) {  // a row of wide characters, the last one moving to the next row
      console_move(console, row, column % 2);
      for (int i = 0; i < 40; ++i) console_put_text(console, "\xe6\x97\xa5");
    } else if (kind == 13) {
      renderer.invalidate();
    } else if (kind == 14) {  // the window changes size: smaller, larger or back
      const int choice = static_cast<int>(random() % 3);
      term_rows = choice == 0 ? 5 + static_cast<int>(random() % 20) : choice == 1 ? 30 : ROWS;
      term_columns = choice == 0   ? 10 + static_cast<int>(random() % 70)
                     : choice == 1 ? 100
                                   : COLUMNS;
      vt.resize(term_rows, term_columns);
      vt.clear_counts();
      renderer.invalidate();
    }
    console_flush_cursor(console);
    ScreenModel model = console_screen(console);
    if (random() % 4 == 0) {
      model.cursor_row = static_cast<int>(random() % (ROWS + 2)) - 1;
      model.cursor_column = static_cast<int>(random() % (COLUMNS + 20));
    }
    model.bell = random() % 10 == 0;

    const std::string out = renderer.update(model, term_rows, term_columns, param.utf8);
    ASSERT_TRUE(only_safe_bytes(out, term_rows, term_columns, param.utf8));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), model.bell ? 1 : 0);
    vt.feed(out);
    ASSERT_TRUE(shows_model(vt, model, param.utf8));
    ASSERT_EQ(vt.scrolled_lines(), 0);
    ASSERT_EQ(vt.bells(), model.bell ? 1 : 0);
    ASSERT_EQ(vt.termprops(), 0);
    vt.clear_counts();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererRandomTest,
                         ::testing::Values(RandomCase{"Utf8", true, true, 1},
                                           RandomCase{"Utf8NoAutowrap", true, false, 2},
                                           RandomCase{"CLocale", false, true, 3},
                                           RandomCase{"CLocaleNoAutowrap", false, false, 4},
                                           RandomCase{"Utf8Again", true, true, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// What cells show that the console fills with something other than a plain
// character: a byte's code page 437 glyph (in the C locale "?"), and "?" for
// a character that may not be written, whatever the cell claims.
TEST(RendererCells, BytesAndUnwritableCharacters) {
  struct Case {
    const char* name;
    ScreenCell cell;
    char32_t utf8, c_locale;
  };
  const Case CASES[] = {
      {"ByteB0", {0xB0, {}, ATTR_NORMAL, CellKind::Byte}, U'\u2591', U'?'},
      {"ByteA9", {0xA9, {}, ATTR_NORMAL, CellKind::Byte}, U'\u2310', U'?'},
      {"Byte80", {0x80, {}, ATTR_NORMAL, CellKind::Byte}, U'\u00c7', U'?'},
      {"ByteFF", {0xFF, {}, ATTR_NORMAL, CellKind::Byte}, U'\u00a0', U'?'},
      {"Accented", {U'\u00e9', {}, ATTR_NORMAL, CellKind::Character}, U'\u00e9', U'?'},
      {"Escape", {0x1B, {}, ATTR_NORMAL, CellKind::Character}, U'?', U'?'},
      {"C1", {0x9B, {}, ATTR_NORMAL, CellKind::Character}, U'?', U'?'},
      {"RightToLeftOverride", {0x202E, {}, ATTR_NORMAL, CellKind::Character}, U'?', U'?'},
      {"LineSeparator", {0x2028, {}, ATTR_NORMAL, CellKind::Character}, U'?', U'?'},
      {"Surrogate", {0xD800, {}, ATTR_NORMAL, CellKind::Character}, U'?', U'?'},
      {"PastU10FFFF", {0x110000, {}, ATTR_NORMAL, CellKind::Character}, U'?', U'?'},
      {"MarkThatIsAFormatControl",
       {U'e', {0x200B, 0x0301}, ATTR_NORMAL, CellKind::Character},
       U'e',
       U'e'},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    for (bool utf8 : {true, false}) {
      ScreenModel model = blank_model(2, 10);
      cell_at(model, 0, 3) = c.cell;
      VtermScreen vt(2, 10, utf8);
      Renderer renderer;
      const std::string out = renderer.update(model, 2, 10, utf8);
      EXPECT_TRUE(only_safe_bytes(out, 2, 10, utf8));
      vt.feed(out);
      EXPECT_EQ(uint32_t{vt.ch(0, 3)}, uint32_t{utf8 ? c.utf8 : c.c_locale}) << utf8;
      EXPECT_TRUE(shows_model(vt, model, utf8));
    }
  }
}

// Every code page 437 glyph is one cell of one character in the emulator.
TEST(RendererCells, EveryCodePage437GlyphTakesOneCell) {
  ScreenModel model = blank_model(4, 40);
  for (int byte = 128; byte < 256; ++byte) {
    cell_at(model, (byte - 128) / 32, (byte - 128) % 32) = {
        static_cast<char32_t>(byte), {}, ATTR_NORMAL, CellKind::Byte};
  }
  VtermScreen vt(4, 40);
  Renderer renderer;
  vt.feed(renderer.update(model, 4, 40, true));
  EXPECT_TRUE(shows_model(vt, model, true));
  for (int byte = 128; byte < 256; ++byte) {
    const int r = (byte - 128) / 32;
    const int c = (byte - 128) % 32;
    EXPECT_EQ(vt.width(r, c), 1) << byte;
    EXPECT_EQ(vt.char_count(r, c), 1) << byte;
  }
}

// A fixture with a terminal that already shows the model.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override { render(); }
  // One update into the terminal; its bytes.
  std::string render(bool utf8 = true) {
    std::string out = renderer.update(model, vt.rows(), vt.columns(), utf8);
    vt.feed(out);
    return out;
  }
  ScreenModel model = blank_model();
  VtermScreen vt{ROWS, COLUMNS};
  Renderer renderer;
};

// A wide character is drawn whole; changing either half of one that is shown
// draws both cells again, whatever a terminal makes of the half left over.
TEST_F(RendererTest, WideCharactersAreDrawnWhole) {
  struct Edit {
    const char* name;
    void (*apply)(ScreenModel&);
    std::u32string_view shown;  // cells 0 to 4 afterwards, a wide character's second half as "_"
  };
  const Edit EDITS[] = {
      {"wide at 0", [](ScreenModel& m) { put_wide(m, 0, 0, U'\u4e2d'); }, U"\u4e2d_   "},
      {"wide at 2", [](ScreenModel& m) { put_wide(m, 0, 2, U'\u65e5'); }, U"\u4e2d_\u65e5_ "},
      {"narrow over the left half", [](ScreenModel& m) { put(m, 0, 0, "x "); }, U"x \u65e5_ "},
      {"wide over two halves",
       [](ScreenModel& m) {
         put(m, 0, 1, " ");
         put_wide(m, 0, 1, U'\u4e2d');
         put(m, 0, 3, " ");
       },
       U"x\u4e2d_  "},
      {"narrow over the right half", [](ScreenModel& m) { put(m, 0, 1, " y"); }, U"x y  "},
      {"in reverse", [](ScreenModel& m) { put_wide(m, 0, 3, U'\u65e5', ATTR_REVERSE); },
       U"x y\u65e5_"},
      {"with a mark", [](ScreenModel& m) { cell_at(m, 0, 3).marks[0] = U'\u0301'; }, U"x y\u65e5_"},
  };
  for (const Edit& edit : EDITS) {
    SCOPED_TRACE(edit.name);
    edit.apply(model);
    const std::string out = render();
    EXPECT_TRUE(shows_model(vt, model, true));
    for (int c = 0; c < 5; ++c) {
      const char32_t want = edit.shown[static_cast<size_t>(c)];
      EXPECT_EQ(vt.chars(0, c).substr(0, 1), want == U'_' ? U"" : std::u32string(1, want)) << c;
    }
  }
}

// A wide character whose second half would fall off a narrower terminal
// shows as a blank there, and whole again on a wide enough one.
TEST_F(RendererTest, WideCharacterAtTheLastColumnOfANarrowerTerminalIsABlank) {
  put(model, 3, 0, std::string(39, 'a'));
  put_wide(model, 3, 39, U'\u4e2d', ATTR_REVERSE);
  render();
  vt.resize(ROWS, 40);
  renderer.invalidate();
  render();
  EXPECT_TRUE(shows_model(vt, model, true));
  EXPECT_EQ(vt.chars(3, 39), U" ");
  EXPECT_TRUE(vt.reverse(3, 39));
  vt.resize(ROWS, 41);
  renderer.invalidate();
  render();
  EXPECT_TRUE(shows_model(vt, model, true));
  EXPECT_EQ(vt.chars(3, 39), U"\u4e2d");
  EXPECT_EQ(vt.width(3, 39), 2);
}

TEST_F(RendererTest, UnchangedModelWritesNothing) {
  put(model, 3, 5, U"some text \u00e9", ATTR_REVERSE);
  put_wide(model, 3, 16, U'\u4e2d');
  render();
  EXPECT_EQ(render(), "");
}

// Output is close to the number of changed characters.
TEST_F(RendererTest, SmallChangesWriteLittle) {
  model.cursor_row = 20;
  model.cursor_column = 0;
  render();
  put(model, 5, 10, "hello");
  EXPECT_EQ(render(), "\x1b[6;11Hhello\x1b[21;1H");
  put(model, 5, 10, "jelly");  // two changes three cells apart: no CUP between them
  EXPECT_EQ(render(), "\x1b[6;11Hjelly\x1b[21;1H");
  EXPECT_TRUE(shows_model(vt, model, true));
}

// A row's old tail goes with EL where that is shorter than blanks, and
// always in the normal attribute; a single cell is a blank.
TEST_F(RendererTest, RowTailsAreErasedWithElWhereShorter) {
  model.cursor_row = 20;
  model.cursor_column = 0;
  put(model, 3, 0, "a long line of text");
  put(model, 4, 0, "normal");
  put(model, 4, 6, " and reverse", ATTR_REVERSE);
  put(model, 5, 0, "abc");
  render();
  put(model, 3, 6, std::string(13, ' '));
  EXPECT_EQ(render(), "\x1b[4;8H\x1b[K\x1b[21;1H");  // column 6 was a blank already
  put(model, 4, 6, std::string(12, ' '));
  EXPECT_EQ(render(), "\x1b[5;7H\x1b[K\x1b[21;1H");
  EXPECT_TRUE(shows_model(vt, model, true));  // blanks in normal, not reverse
  put(model, 5, 2, " ");
  EXPECT_EQ(render(), "\x1b[6;3H \x1b[21;1H");
  EXPECT_TRUE(shows_model(vt, model, true));
}

// Rows below are reached with CR and line feeds where that is shorter than
// a CUP, also after the last column (whether or not the terminal wrapped).
TEST_F(RendererTest, RowsBelowAreReachedWithCarriageReturnAndLineFeed) {
  model.cursor_row = 20;
  model.cursor_column = 0;
  render();
  put(model, 5, 0, "ab");
  put(model, 6, 0, "cd");
  put(model, 8, 1, "ef");
  EXPECT_EQ(render(), "\x1b[6;1Hab\r\ncd\r\n\n ef\x1b[21;1H");
  put(model, 9, 0, std::string(COLUMNS, 'x'));
  put(model, 10, 0, "y");
  EXPECT_EQ(render(), "\x1b[10;1H" + std::string(COLUMNS, 'x') + "\r\ny\x1b[21;1H");
  EXPECT_TRUE(shows_model(vt, model, true));
  EXPECT_EQ(vt.scrolled_lines(), 0);
}

// Many rows to clear above a row that stays: ED, then what stays drawn again.
TEST_F(RendererTest, ManyRowsGoWithEdAndWhatStaysIsDrawnAgain) {
  for (int r = 0; r < 20; ++r) put(model, r, 0, std::string(COLUMNS, static_cast<char>('a' + r)));
  put(model, 21, 0, "the bar", ATTR_REVERSE);
  model.cursor_row = 21;
  model.cursor_column = 7;
  render();
  for (int r = 1; r < 20; ++r) put(model, r, 0, std::string(COLUMNS, ' '));
  put(model, 0, 5, std::string(COLUMNS - 5, ' '));
  const std::string out = render();
  EXPECT_NE(out.find("\x1b[J"), std::string::npos) << testing::PrintToString(out);
  EXPECT_LT(out.size(), 40u) << testing::PrintToString(out);
  EXPECT_TRUE(shows_model(vt, model, true));

  // Nearly everything changes: the whole screen is cleared first.
  for (int r = 0; r < 20; ++r) put(model, r, 0, std::string(COLUMNS, static_cast<char>('A' + r)));
  render();
  for (int r = 0; r < 20; ++r) put(model, r, 0, std::string(COLUMNS, ' '));
  put(model, 21, 0, "another", ATTR_REVERSE);
  const std::string cleared = render();
  EXPECT_NE(cleared.find("\x1b[2J"), std::string::npos) << testing::PrintToString(cleared);
  EXPECT_TRUE(shows_model(vt, model, true));
}

// A full repaint resets scroll margins that an earlier program left, so a
// line feed on what was the last row of a region moves down.
TEST_F(RendererTest, FullRepaintResetsTheScrollMargins) {
  vt.feed("\x1b[3;8r");
  for (int r = 0; r < ROWS; ++r) put(model, r, 0, "row " + std::to_string(r));
  renderer.invalidate();
  render();
  put(model, 7, 0, "seven");
  put(model, 8, 0, "eight");
  const std::string out = render();
  EXPECT_NE(out.find("\r\n"), std::string::npos) << testing::PrintToString(out);
  EXPECT_TRUE(shows_model(vt, model, true));
}

TEST_F(RendererTest, FullRepaintOfAFullScreenIsAboutOneByteACell) {
  for (int r = 0; r < ROWS; ++r) {
    for (int c = 0; c < COLUMNS; ++c)
      cell_at(model, r, c).ch = static_cast<unsigned char>('a' + (r + c) % 26);
  }
  renderer.invalidate();
  const std::string out = render();
  EXPECT_LE(out.size(), size_t{ROWS * COLUMNS + ROWS * 8 + 20});
  EXPECT_TRUE(shows_model(vt, model, true));
  EXPECT_EQ(vt.scrolled_lines(), 0);
}

// The worst one-cell change: far from the visible cursor, in reverse among
// normal cells, a byte drawn as a three-byte character; and back again.
TEST_F(RendererTest, OneCellChangeCostsAtMost32Bytes) {
  for (int r = 0; r < ROWS; ++r) {
    for (int c = 0; c < COLUMNS; ++c) {
      model.cursor_row = (r + 13) % ROWS;
      model.cursor_column = (c + 41) % COLUMNS;
      render();
      cell_at(model, r, c) = {0xB0, {}, ATTR_REVERSE, CellKind::Byte};
      const std::string there = render();
      cell_at(model, r, c) = ScreenCell{};
      const std::string back = render();
      ASSERT_LE(there.size(), 32u) << "(" << r << "," << c << ")";
      ASSERT_LE(back.size(), 32u) << "(" << r << "," << c << ")";
      ASSERT_NE(there.find("\xe2\x96\x91"), std::string::npos);  // U+2591
    }
  }
  model.cursor_row = 24;
  model.cursor_column = 79;
  render();
  cell_at(model, 23, 78) = {0xB0, {}, ATTR_REVERSE, CellKind::Byte};
  const std::string out = render();
  EXPECT_EQ(out, "\x1b[24;79H\x1b[0;7m\xe2\x96\x91\x1b[0m\x1b[25;80H");
  EXPECT_TRUE(shows_model(vt, model, true));
}

TEST_F(RendererTest, BottomRightCellNeverScrolls) {
  vt.feed("\x1b[?7h");  // autowrap on: the last column leaves a pending wrap
  for (int r = 0; r < ROWS; ++r) put(model, r, 0, std::string(COLUMNS, static_cast<char>('a' + r)));
  cell_at(model, 24, 79) = {U'Z', {}, ATTR_REVERSE};
  renderer.invalidate();
  std::string out = render();
  EXPECT_TRUE(shows_model(vt, model, true));
  EXPECT_EQ(vt.row_text(0), std::string(COLUMNS, 'a'));
  EXPECT_EQ(vt.scrolled_lines(), 0);
  // After the bottom-right cell, only attribute reset and a CUP.
  EXPECT_EQ(out.substr(out.rfind('Z')), "Z\x1b[0m\x1b[1;1H");

  cell_at(model, 24, 79) = {0xDB, {}, ATTR_NORMAL, CellKind::Byte};  // a three-byte glyph there
  model.cursor_row = 24;
  model.cursor_column = 79;
  out = render();
  EXPECT_EQ(out, "\x1b[25;80H\xe2\x96\x88\x1b[25;80H");
  EXPECT_TRUE(shows_model(vt, model, true));
  EXPECT_EQ(vt.scrolled_lines(), 0);
}

TEST_F(RendererTest, PendingBellIsOneBel) {
  model.bell = true;
  EXPECT_EQ(render(), "\a");
  EXPECT_EQ(vt.bells(), 1);
  put(model, 0, 0, "x");
  std::string out = render();  // the console clears the flag, not the renderer
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1);
  EXPECT_EQ(vt.bells(), 2);
  model.bell = false;
  put(model, 0, 0, "y");
  out = render();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 0);
  EXPECT_EQ(vt.bells(), 2);
}

TEST_F(RendererTest, FirstUpdateClearsTheTerminalInNormalColours) {
  std::mt19937 random(7);
  fill_with_garbage(vt, random);
  put(model, 2, 3, "kept", ATTR_REVERSE);
  model.cursor_row = 2;
  model.cursor_column = 7;
  renderer.invalidate();
  const std::string out = render();
  EXPECT_EQ(out.substr(0, FULL_REPAINT.size()), FULL_REPAINT);
  EXPECT_TRUE(shows_model(vt, model, true));  // every cell plain, only "kept" in reverse
}

// The C locale: no byte of 128 or above is written; such cells show "?", and a
// change of locale redraws them.
TEST_F(RendererTest, CLocaleWritesOnlyAscii) {
  VtermScreen eight_bit(ROWS, COLUMNS, false);
  put(model, 0, 0, U"caf\u00e9 \u20ac ");
  cell_at(model, 0, 3).marks[0] = U'\u0301';
  put_wide(model, 0, 7, U'\u4e2d');
  int column = 9;
  for (char32_t byte : {0xB0, 0x9B, 0x9B, 0xFF}) {
    cell_at(model, 0, column++) = {byte, {}, ATTR_NORMAL, CellKind::Byte};
  }
  const std::string out = renderer.update(model, ROWS, COLUMNS, false);
  for (char byte : out) EXPECT_LT(static_cast<unsigned char>(byte), 128);
  eight_bit.feed(out);
  EXPECT_EQ(eight_bit.row_text(0).substr(0, 14), "caf? ? ?????? ");
  EXPECT_TRUE(shows_model(eight_bit, model, false));

  vterm_set_utf8(eight_bit.vterm(), 1);
  eight_bit.feed(renderer.update(model, ROWS, COLUMNS, true));
  EXPECT_TRUE(shows_model(eight_bit, model, true));
  vterm_set_utf8(eight_bit.vterm(), 0);
  const std::string again = renderer.update(model, ROWS, COLUMNS, false);
  for (char byte : again) EXPECT_LT(static_cast<unsigned char>(byte), 128);
  eight_bit.feed(again);
  EXPECT_TRUE(shows_model(eight_bit, model, false));
}

// A smaller terminal shows the top-left part of the model with the cursor
// clamped onto it; back at full size, everything again.
TEST_F(RendererTest, ResizeRepaintsThePartThatFits) {
  for (int r = 0; r < ROWS; ++r) {
    put(model, r, 0, "row " + std::to_string(r) + std::string(70, '.'));
    put(model, r, 76, U"\u00e9\u00e9");
    put_wide(model, r, 78, U'\u65e5');
  }
  model.cursor_row = 22;
  model.cursor_column = 75;
  render();
  vt.resize(10, 40);  // libvterm itself pushes rows off the top to keep its cursor
  vt.clear_counts();
  renderer.invalidate();
  render();
  EXPECT_TRUE(shows_model(vt, model, true));
  EXPECT_EQ(vt.cursor_row(), 9);
  EXPECT_EQ(vt.cursor_column(), 39);
  EXPECT_EQ(vt.scrolled_lines(), 0);

  vt.resize(ROWS, COLUMNS);
  renderer.invalidate();
  render();
  EXPECT_TRUE(shows_model(vt, model, true));
  EXPECT_EQ(vt.cursor_row(), 22);
  EXPECT_EQ(vt.cursor_column(), 75);
}

// A size other than the last update's repaints even without invalidate().
TEST_F(RendererTest, NewSizeRepaintsWithoutInvalidate) {
  put(model, 0, 0, "top");
  render();
  vt.resize(30, 100);
  std::mt19937 random(3);
  fill_with_garbage(vt, random);
  const std::string out = render();
  EXPECT_EQ(out.substr(0, FULL_REPAINT.size()), FULL_REPAINT);
  EXPECT_TRUE(shows_model(vt, model, true));  // beyond the model, blank
}

TEST_F(RendererTest, NoTerminalSizeDrawsNothing) {
  model.bell = true;
  put(model, 0, 0, "x");
  EXPECT_EQ(renderer.update(model, 0, 0, true), "\a");
  model.bell = false;
  EXPECT_EQ(render().substr(0, FULL_REPAINT.size()), FULL_REPAINT);
  EXPECT_TRUE(shows_model(vt, model, true));
}

TEST(RendererCursor, CellNumberKeptInModelThenClampedOntoTerminal) {
  struct Case {
    int row, column, term_rows, term_columns, want_row, want_column;
  };
  const Case CASES[] = {
      {3, 7, 25, 80, 3, 7},     {3, 85, 25, 80, 4, 5}, {24, 85, 25, 80, 24, 79},
      {30, 0, 25, 80, 24, 79},  {-1, 5, 25, 80, 0, 0}, {10, -3, 25, 80, 9, 77},
      {22, 70, 20, 60, 19, 59}, {5, 5, 40, 120, 5, 5}, {0, 0, 0, 0, 0, 0},
  };
  ScreenModel model = blank_model();
  for (const Case& c : CASES) {
    model.cursor_row = c.row;
    model.cursor_column = c.column;
    int row, column;
    renderer_cursor(model, c.term_rows, c.term_columns, row, column);
    EXPECT_EQ(row, c.want_row) << c.row << "," << c.column;
    EXPECT_EQ(column, c.want_column) << c.row << "," << c.column;
  }
}

// finish(): attributes reset, and the start of the next line unless the
// cursor is at column 0; on the last row the line feed scrolls, as a shell
// expects.
TEST_F(RendererTest, FinishLeavesTheCursorWhereAShellWantsIt) {
  struct Case {
    int row, column;
    std::string_view bytes;
    int want_row, scrolled;
  };
  const Case CASES[] = {{3, 0, "\x1b[0m", 3, 0},
                        {3, 5, "\x1b[0m\r\n", 4, 0},
                        {24, 5, "\x1b[0m\r\n", 24, 1},
                        {24, 0, "\x1b[0m", 24, 0}};
  for (const Case& c : CASES) {
    put(model, c.row, 0, "prompt", ATTR_REVERSE);
    model.cursor_row = c.row;
    model.cursor_column = c.column;
    render();
    vt.clear_counts();
    const std::string out = renderer.finish(model, ROWS, COLUMNS);
    EXPECT_EQ(out, c.bytes);
    vt.feed(out);
    EXPECT_EQ(vt.cursor_row(), c.want_row);
    EXPECT_EQ(vt.cursor_column(), 0);
    EXPECT_EQ(vt.scrolled_lines(), c.scrolled);
    vt.feed("x");
    EXPECT_FALSE(vt.reverse(vt.cursor_row(), 0));
    renderer.invalidate();
  }
}

// reset_string(): whatever state the terminal was left in, attributes
// normal, cursor shown, at the start of the line below the visible cursor.
TEST_F(RendererTest, ResetStringRestoresTheTerminal) {
  for (int row : {7, 24}) {
    model.cursor_row = row;
    model.cursor_column = 30;
    render();
    vt.feed("\x1b[?25l\x1b[7;31m\x1b[3;9H");  // the program hid the cursor, say
    vt.clear_counts();
    const std::string out = renderer.reset_string(model, ROWS, COLUMNS);
    vt.feed(out);
    EXPECT_TRUE(vt.cursor_visible());
    EXPECT_EQ(vt.cursor_row(), std::min(row + 1, ROWS - 1));
    EXPECT_EQ(vt.cursor_column(), 0);
    EXPECT_EQ(vt.scrolled_lines(), row == ROWS - 1 ? 1 : 0);
    vt.feed("x");
    EXPECT_FALSE(vt.reverse(vt.cursor_row(), 0));
    EXPECT_TRUE(vt.plain(vt.cursor_row(), 0));
    renderer.invalidate();
  }
}

}  // namespace
