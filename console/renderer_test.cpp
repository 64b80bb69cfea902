// The renderer's bytes are fed into a real terminal emulator (libvterm), which
// must then show exactly the model's cells.
#include "console/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/test_support.h"
#include "tests/utf8.h"
#include "tests/vterm_screen.h"

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

ScreenModel blank_model(int rows = kRows, int columns = kColumns) {
  ScreenModel model;
  model.rows = rows;
  model.columns = columns;
  model.cells.assign(static_cast<size_t>(rows) * columns, ScreenCell{});
  return model;
}

ScreenCell& cell_at(ScreenModel& model, int row, int column) {
  return model.cells[static_cast<size_t>(row) * model.columns + column];
}

// Writes bytes into consecutive cells from (row, column), flowing onto the
// next row, the way the console's output does.
void put(ScreenModel& model, int row, int column, std::string_view bytes,
         int attr = ATTR_NORMAL) {
  size_t cell = static_cast<size_t>(row) * model.columns + column;
  for (char byte : bytes) {
    if (cell >= model.cells.size()) return;
    model.cells[cell++] = {static_cast<unsigned char>(byte), static_cast<unsigned char>(attr)};
  }
}

// What each cell of a model row should show, read here without the
// renderer's decoder: a well-formed UTF-8 sequence in one attribute that
// decodes to a one-cell character shows it in its first cell and blanks in
// the rest; every other byte of 128 and above shows its code page 437 glyph.
std::vector<Renderer::Shown> expected_row(const ScreenModel& model, int row, bool utf8) {
  std::vector<Renderer::Shown> shown(model.columns);
  for (int c = 0; c < model.columns;) {
    const ScreenCell& first = model.at(row, c);
    const unsigned byte = first.ch;
    const bool reverse = first.attr == ATTR_REVERSE;
    if (byte < 32 || byte == 127 || (byte >= 128 && !utf8)) {
      shown[c++] = {U'?', reverse};
      continue;
    }
    if (byte < 128) {
      shown[c++] = {static_cast<char32_t>(byte), reverse};
      continue;
    }
    const int length = byte >= 0xF8 ? 0 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
    bool run = length > 0 && c + length <= model.columns;
    uint32_t value = byte & (0x7F >> length);
    for (int i = 1; run && i < length; ++i) {
      const ScreenCell& next = model.at(row, c + i);
      run = (next.ch & 0xC0) == 0x80 && next.attr == first.attr;
      value = (value << 6) | (next.ch & 0x3F);
    }
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    run = run && value >= kSmallest[length] && value <= 0x10FFFF &&
          !(value >= 0xD800 && value <= 0xDFFF) && draws_in_one_cell(value);
    if (run) {
      shown[c] = {static_cast<char32_t>(value), reverse};
      for (int i = 1; i < length; ++i) shown[c + i] = {U' ', reverse};
      c += length;
    } else {
      shown[c++] = {cp437_glyph(static_cast<unsigned char>(byte)), reverse};
    }
  }
  return shown;
}

// Whether the emulated terminal shows the model: its top-left part that fits,
// blanks beyond it, every cell one plain character of width 1, and the cursor
// at the visible cursor.
::testing::AssertionResult shows_model(const VtermScreen& vt, const ScreenModel& model, bool utf8) {
  std::ostringstream faults;
  int count = 0;
  for (int r = 0; r < vt.rows(); ++r) {
    std::vector<Renderer::Shown> row;
    if (r < model.rows) row = expected_row(model, r, utf8);
    for (int c = 0; c < vt.columns(); ++c) {
      const Renderer::Shown want = c < static_cast<int>(row.size()) ? row[c] : Renderer::Shown{};
      const bool right = vt.ch(r, c) == want.ch && vt.reverse(r, c) == want.reverse &&
                         vt.width(r, c) == 1 && vt.char_count(r, c) <= 1 && vt.plain(r, c);
      if (!right && count++ < 5) {
        faults << " (" << r << "," << c << ") shows U+" << std::hex << uint32_t{vt.ch(r, c)}
               << (vt.reverse(r, c) ? " reverse" : "") << " want U+" << uint32_t{want.ch}
               << std::dec << (want.reverse ? " reverse" : "") << ";";
      }
    }
  }
  int row, column;
  renderer_cursor(model, vt.rows(), vt.columns(), row, column);
  if (vt.cursor_row() != row || vt.cursor_column() != column) {
    faults << " cursor at (" << vt.cursor_row() << "," << vt.cursor_column() << "), want (" << row
           << "," << column << ")";
    ++count;
  }
  if (count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " faults:" << faults.str();
}

// Checks that an update's bytes to a terminal of rows x columns are only
// printable characters (UTF-8 of one-cell characters, and none of them when
// utf8 is off), BEL, and the renderer's sequences, none of what it sends only
// when the program ends.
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
        case 1: junk += "e\xcc\x81"; break;      // combining
        case 2: junk += random() % 2 ? "\x1b[7m" : "\x1b[27;1m"; break;
        default: junk += static_cast<char>('!' + random() % 90); break;
      }
    }
  }
  junk += "\x1b[7;42m\x1b[" + std::to_string(vt.rows() / 2) + ";17H";
  vt.feed(junk);
  vt.clear_counts();
}

// Bytes the random tests put into cells: mostly text, then pieces of UTF-8
// that make, break and fake runs, and a few controls the model never holds.
std::string random_bytes(std::mt19937& random) {
  static const char* const kPieces[] = {
      "\xc3\xa9",         "\xe2\x82\xac", "\xc3\xbf",    "\xce\xb1",  "\xe2\x94\x80",
      "\xe4\xb8\xad",     "\xcc\x81",     "\xc2\x9b",    "\xa9",      "\xb0",
      "\xc3",             "\xe2\x82",     "\xed\xa0\x80", "\xef\xbb\xbf",
      "\xf0\x9f\x98\x80", "\xff",         "\x80",        "\x1b",      "\x09",
      "\x7f",
  };
  std::string bytes;
  const int pieces = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < pieces; ++i) {
    if (random() % 3 == 0) {
      bytes += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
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

// Many small random changes, with bells, cursor moves, scrolls, repaints and
// resizes between them: after every update the terminal shows the model, the
// bytes are safe, and nothing ever scrolled the terminal.
TEST_P(RendererRandomTest, TerminalShowsModelAfterEveryUpdate) {
  const RandomCase& param = GetParam();
  std::mt19937 random(param.seed);
  VtermScreen vt(kRows, kColumns, param.utf8);
  fill_with_garbage(vt, random);
  if (!param.autowrap) vt.feed("\x1b[?7l");
  ScreenModel model = blank_model();
  Renderer renderer;
  renderer.invalidate();
  int term_rows = kRows;
  int term_columns = kColumns;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int kind = static_cast<int>(random() % 20);
    const int row = static_cast<int>(random() % kRows);
    const int column = static_cast<int>(random() % kColumns);
    const int attr = random() % 3 == 0 ? ATTR_REVERSE : ATTR_NORMAL;
    if (kind < 8) {
      put(model, row, column, random_bytes(random), attr);
    } else if (kind < 10) {
      cell_at(model, row, column).attr = static_cast<unsigned char>(attr);
    } else if (kind == 10) {  // erase to the end of the row
      for (int c = column; c < kColumns; ++c) cell_at(model, row, c) = ScreenCell{};
    } else if (kind == 11) {  // the model scrolls up one row
      model.cells.erase(model.cells.begin(), model.cells.begin() + kColumns);
      model.cells.resize(model.cells.size() + kColumns);
    } else if (kind == 12) {  // a whole row of text, last column included
      std::string line;
      for (int c = 0; c < kColumns; ++c) line += static_cast<char>('A' + (c + step) % 26);
      put(model, row, 0, line, attr);
    } else if (kind == 13) {
      renderer.invalidate();
    } else if (kind == 14) {  // the window changes size: smaller, larger or back
      const int choice = static_cast<int>(random() % 3);
      term_rows = choice == 0 ? 5 + static_cast<int>(random() % 20) : choice == 1 ? 30 : kRows;
      term_columns = choice == 0 ? 10 + static_cast<int>(random() % 70)
                                 : choice == 1 ? 100 : kColumns;
      vt.resize(term_rows, term_columns);
      vt.clear_counts();
      renderer.invalidate();
    }
    if (random() % 4 == 0) {
      model.cursor_row = static_cast<int>(random() % (kRows + 2)) - 1;
      model.cursor_column = static_cast<int>(random() % (kColumns + 20));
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

// One row's bytes (with an attribute letter per byte: n normal, r reverse),
// from a start column, and what each cell must show.
struct GlyphCase {
  const char* name;
  int column;
  std::string_view bytes;
  std::string_view attrs;  // empty: all normal
  std::u32string_view shown;
};

const GlyphCase kGlyphCases[] = {
    {"Ascii", 0, "ab c~", "", U"ab c~"},
    {"EAcute", 0, "\xc3\xa9x", "", U"\u00e9 x"},
    {"Euro", 0, "\xe2\x82\xac!", "", U"\u20ac  !"},
    {"GreekAndBoxDrawing", 0, "\xce\xb1\xe2\x94\x80", "", U"\u03b1 \u2500  "},
    {"LoneContinuation", 0, "a\xa9z", "", U"a\u2310z"},
    {"C1ControlU009B", 0, "\xc2\x9b", "", U"\u252c\u00a2"},
    {"TruncatedSequence", 0, "\xe2\x82x", "", U"\u0393\u00e9x"},
    {"Overlong", 0, "\xc0\xaf", "", U"\u2514\u00bb"},
    {"Surrogate", 0, "\xed\xa0\x80", "", U"\u03c6\u00e1\u00c7"},
    {"NoncharacterUFFFE", 0, "\xef\xbf\xbe", "", U"\u2229\u2510\u255b"},
    {"ByteOrderMark", 0, "\xef\xbb\xbf", "", U"\u2229\u2557\u2510"},
    {"SoftHyphen", 0, "\xc2\xad", "", U"\u252c\u00a1"},
    {"LineSeparator", 0, "\xe2\x80\xa8", "", U"\u0393\u00c7\u00bf"},
    {"ZeroWidthSpace", 0, "\xe2\x80\x8b", "", U"\u0393\u00c7\u00ef"},
    {"CombiningMark", 0, "e\xcc\x81", "", U"e\u2560\u00fc"},
    {"WideCharacter", 0, "\xe4\xb8\xad", "", U"\u03a3\u2555\u00a1"},
    {"Emoji", 0, "\xf0\x9f\x98\x80", "", U"\u2261\u0192\u00ff\u00c7"},
    {"NarrowButNotInTable", 0, "\xf0\x9d\x90\x80", "", U"\u2261\u00a5\u00c9\u00c7"},
    {"PastU10FFFF", 0, "\xf4\x90\x80\x80", "", U"\u2320\u00c9\u00c7\u00c7"},
    {"Controls", 0, "\x01\x09\x1b\x7f", "", U"????"},
    {"ByteFF", 0, "\xff", "", U"\u00a0"},
    {"RunInReverse", 0, "\xc3\xa9", "rr", U"\u00e9 "},
    {"RunSplitByAttribute", 0, "\xc3\xa9", "nr", U"\u251c\u2310"},
    {"RunSplitByRowEnd", 9, "\xc3\xa9", "", U"\u251c\u2310"},
};

class RendererGlyphTest : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(RendererGlyphTest, CellsShowTheirCharacters) {
  const GlyphCase& param = GetParam();
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "C locale");
    ScreenModel model = blank_model(2, 10);
    for (size_t i = 0; i < param.bytes.size(); ++i) {
      const bool reverse = i < param.attrs.size() && param.attrs[i] == 'r';
      put(model, 0, param.column + static_cast<int>(i), param.bytes.substr(i, 1),
          reverse ? ATTR_REVERSE : ATTR_NORMAL);
    }
    VtermScreen vt(2, 10, utf8);
    Renderer renderer;
    vt.feed(renderer.update(model, 2, 10, utf8));
    for (size_t i = 0; i < param.shown.size(); ++i) {
      const int cell = param.column + static_cast<int>(i);
      const int r = cell / 10;
      const int c = cell % 10;
      const unsigned byte = static_cast<unsigned char>(param.bytes[i]);
      // In the C locale every byte of 128 and above, like every control, is "?".
      const char32_t want = utf8 ? param.shown[i] : byte >= 127 || byte < 32 ? U'?' : byte;
      EXPECT_EQ(uint32_t{vt.ch(r, c)}, uint32_t{want}) << "cell " << i;
      EXPECT_EQ(vt.reverse(r, c), i < param.attrs.size() && param.attrs[i] == 'r') << "cell " << i;
    }
    EXPECT_TRUE(shows_model(vt, model, utf8));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererGlyphTest, ::testing::ValuesIn(kGlyphCases),
                         [](const auto& info) { return std::string(info.param.name); });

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
  VtermScreen vt{kRows, kColumns};
  Renderer renderer;
};

// A change anywhere in a run redraws the run; a run that breaks redraws its
// former cells; a run that forms draws its character.
TEST_F(RendererTest, RunsRedrawWhenAnyOfTheirCellsChange) {
  struct Edit {
    int column;
    std::string_view bytes;
    int attr;
    std::u32string_view shown;  // cells 0 to 3 afterwards
  };
  const Edit kEdits[] = {
      {0, "\xc3\xa9", ATTR_NORMAL, U"\u00e9   "},
      {1, "x", ATTR_NORMAL, U"\u251cx  "},            // broken by its second byte
      {1, "\xa9", ATTR_NORMAL, U"\u00e9   "},         // mended
      {1, "\xa8", ATTR_NORMAL, U"\u00e8   "},         // another character
      {1, "\xa8", ATTR_REVERSE, U"\u251c\u00bf  "},   // broken by an attribute
      {0, "\xc3", ATTR_REVERSE, U"\u00e8   "},        // mended in reverse
      {0, "\xe2\x82\xac", ATTR_NORMAL, U"\u20ac   "},  // a longer run over it
      {0, "\xa9", ATTR_NORMAL, U"\u2310\u00e9\u00bc "},  // its lead byte gone
      {2, " ", ATTR_NORMAL, U"\u2310\u00e9  "},
  };
  for (const Edit& edit : kEdits) {
    SCOPED_TRACE(std::string(edit.bytes));
    put(model, 0, edit.column, edit.bytes, edit.attr);
    render();
    for (int c = 0; c < 4; ++c) EXPECT_EQ(uint32_t{vt.ch(0, c)}, uint32_t{edit.shown[c]}) << c;
    EXPECT_TRUE(shows_model(vt, model, true));
  }
}

TEST_F(RendererTest, UnchangedModelWritesNothing) {
  put(model, 3, 5, "some text \xc3\xa9", ATTR_REVERSE);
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

TEST_F(RendererTest, FullRepaintOfAFullScreenIsAboutOneByteACell) {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) cell_at(model, r, c).ch = static_cast<unsigned char>('a' + (r + c) % 26);
  }
  renderer.invalidate();
  const std::string out = render();
  EXPECT_LE(out.size(), size_t{kRows * kColumns + kRows * 8 + 20});
  EXPECT_TRUE(shows_model(vt, model, true));
  EXPECT_EQ(vt.scrolled_lines(), 0);
}

// The worst one-cell change: far from the visible cursor, in reverse among
// normal cells, a byte drawn as a three-byte character; and back again.
TEST_F(RendererTest, OneCellChangeCostsAtMost32Bytes) {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      model.cursor_row = (r + 13) % kRows;
      model.cursor_column = (c + 41) % kColumns;
      render();
      cell_at(model, r, c) = {0xB0, ATTR_REVERSE};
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
  cell_at(model, 23, 78) = {0xB0, ATTR_REVERSE};
  const std::string out = render();
  EXPECT_EQ(out, "\x1b[24;79H\x1b[0;7m\xe2\x96\x91\x1b[0m\x1b[25;80H");
  EXPECT_TRUE(shows_model(vt, model, true));
}

TEST_F(RendererTest, BottomRightCellNeverScrolls) {
  vt.feed("\x1b[?7h");  // autowrap on: the last column leaves a pending wrap
  for (int r = 0; r < kRows; ++r) put(model, r, 0, std::string(kColumns, static_cast<char>('a' + r)));
  cell_at(model, 24, 79) = {'Z', ATTR_REVERSE};
  renderer.invalidate();
  std::string out = render();
  EXPECT_TRUE(shows_model(vt, model, true));
  EXPECT_EQ(vt.row_text(0), std::string(kColumns, 'a'));
  EXPECT_EQ(vt.scrolled_lines(), 0);
  // After the bottom-right cell, only attribute reset and a CUP.
  EXPECT_EQ(out.substr(out.rfind('Z')), "Z\x1b[0m\x1b[1;1H");

  cell_at(model, 24, 79) = {0xDB, ATTR_NORMAL};  // a three-byte glyph there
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
  EXPECT_EQ(out.substr(0, 11), "\x1b[0m\x1b[H\x1b[2J");
  EXPECT_TRUE(shows_model(vt, model, true));  // every cell plain, only "kept" in reverse
}

// The C locale: no byte of 128 or above is written; such cells show "?", and a
// change of locale redraws them.
TEST_F(RendererTest, CLocaleWritesOnlyAscii) {
  VtermScreen eight_bit(kRows, kColumns, false);
  put(model, 0, 0, "caf\xc3\xa9 \xe2\x82\xac \xb0\xc2\x9b\x9b\xff");
  const std::string out = renderer.update(model, kRows, kColumns, false);
  for (char byte : out) EXPECT_LT(static_cast<unsigned char>(byte), 128);
  eight_bit.feed(out);
  EXPECT_EQ(eight_bit.row_text(0).substr(0, 16), "caf?? ??? ?????" " ");
  EXPECT_TRUE(shows_model(eight_bit, model, false));

  vterm_set_utf8(eight_bit.vterm(), 1);
  eight_bit.feed(renderer.update(model, kRows, kColumns, true));
  EXPECT_TRUE(shows_model(eight_bit, model, true));
  vterm_set_utf8(eight_bit.vterm(), 0);
  const std::string again = renderer.update(model, kRows, kColumns, false);
  for (char byte : again) EXPECT_LT(static_cast<unsigned char>(byte), 128);
  eight_bit.feed(again);
  EXPECT_TRUE(shows_model(eight_bit, model, false));
}

// A smaller terminal shows the top-left part of the model with the cursor
// clamped onto it; back at full size, everything again.
TEST_F(RendererTest, ResizeRepaintsThePartThatFits) {
  for (int r = 0; r < kRows; ++r) {
    put(model, r, 0, "row " + std::to_string(r) + std::string(70, '.') + "\xc3\xa9\xc3\xa9");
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

  vt.resize(kRows, kColumns);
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
  EXPECT_EQ(out.substr(0, 11), "\x1b[0m\x1b[H\x1b[2J");
  EXPECT_TRUE(shows_model(vt, model, true));  // beyond the model, blank
}

TEST_F(RendererTest, NoTerminalSizeDrawsNothing) {
  model.bell = true;
  put(model, 0, 0, "x");
  EXPECT_EQ(renderer.update(model, 0, 0, true), "\a");
  model.bell = false;
  EXPECT_EQ(render().substr(0, 11), "\x1b[0m\x1b[H\x1b[2J");
  EXPECT_TRUE(shows_model(vt, model, true));
}

TEST(RendererCursor, CellNumberKeptInModelThenClampedOntoTerminal) {
  struct Case {
    int row, column, term_rows, term_columns, want_row, want_column;
  };
  const Case kCases[] = {
      {3, 7, 25, 80, 3, 7},      {3, 85, 25, 80, 4, 5},    {24, 85, 25, 80, 24, 79},
      {30, 0, 25, 80, 24, 79},   {-1, 5, 25, 80, 0, 0},    {10, -3, 25, 80, 9, 77},
      {22, 70, 20, 60, 19, 59},  {5, 5, 40, 120, 5, 5},    {0, 0, 0, 0, 0, 0},
  };
  ScreenModel model = blank_model();
  for (const Case& c : kCases) {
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
  const Case kCases[] = {{3, 0, "\x1b[0m", 3, 0}, {3, 5, "\x1b[0m\r\n", 4, 0},
                         {24, 5, "\x1b[0m\r\n", 24, 1}, {24, 0, "\x1b[0m", 24, 0}};
  for (const Case& c : kCases) {
    put(model, c.row, 0, "prompt", ATTR_REVERSE);
    model.cursor_row = c.row;
    model.cursor_column = c.column;
    render();
    vt.clear_counts();
    const std::string out = renderer.finish(model, kRows, kColumns);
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
    const std::string out = renderer.reset_string(model, kRows, kColumns);
    vt.feed(out);
    EXPECT_TRUE(vt.cursor_visible());
    EXPECT_EQ(vt.cursor_row(), std::min(row + 1, kRows - 1));
    EXPECT_EQ(vt.cursor_column(), 0);
    EXPECT_EQ(vt.scrolled_lines(), row == kRows - 1 ? 1 : 0);
    vt.feed("x");
    EXPECT_FALSE(vt.reverse(vt.cursor_row(), 0));
    EXPECT_TRUE(vt.plain(vt.cursor_row(), 0));
    renderer.invalidate();
  }
}

// Every character the renderer draws in one cell is one cell of one
// character in the emulator, every code page 437 glyph among them, and the
// characters that must never be drawn as one are not.
TEST(RendererGlyphTable, OneCellCharactersAreOneCellInTheEmulator) {
  std::vector<char32_t> accepted;
  for (char32_t ch = 0; ch <= 0x10FFFF; ++ch) {
    if (draws_in_one_cell(ch)) accepted.push_back(ch);
  }
  ASSERT_GT(accepted.size(), 3000u);
  for (int byte = 128; byte < 256; ++byte) {
    EXPECT_TRUE(draws_in_one_cell(cp437_glyph(static_cast<unsigned char>(byte)))) << byte;
  }
  VtermScreen vt(kRows, kColumns);
  const int per_row = kColumns - 1;  // a blank after each row keeps off the last column
  for (size_t start = 0; start < accepted.size(); start += kRows * per_row) {
    std::string bytes = "\x1b[H\x1b[2J";
    for (int r = 0; r < kRows; ++r) {
      bytes += "\x1b[" + std::to_string(r + 1) + ";1H";
      for (int c = 0; c < per_row; ++c) {
        const size_t i = start + static_cast<size_t>(r) * per_row + c;
        if (i >= accepted.size()) break;
        append_utf8(bytes, accepted[i]);
      }
    }
    vt.feed(bytes);
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < per_row; ++c) {
        const size_t i = start + static_cast<size_t>(r) * per_row + c;
        if (i >= accepted.size()) break;
        ASSERT_EQ(uint32_t{vt.ch(r, c)}, uint32_t{accepted[i]}) << std::hex << uint32_t{accepted[i]};
        ASSERT_EQ(vt.width(r, c), 1) << std::hex << uint32_t{accepted[i]};
        ASSERT_EQ(vt.char_count(r, c), 1) << std::hex << uint32_t{accepted[i]};
      }
    }
  }

  struct Span {
    char32_t first, last;
  };
  const Span kNever[] = {
      {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x0300, 0x036F},
      {0x0483, 0x0489}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD},
      {0x070F, 0x070F}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E},
      {0x2060, 0x2064}, {0x2066, 0x206F}, {0x20D0, 0x20FF}, {0x1100, 0x115F},
      {0x231A, 0x231B}, {0x2329, 0x232A}, {0x2E80, 0xA4CF}, {0xAC00, 0xD7A3},
      {0xD800, 0xDFFF}, {0xF900, 0xFAFF}, {0xFDD0, 0xFDEF}, {0xFE00, 0xFE0F},
      {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xFF00, 0xFF60}, {0xFFF9, 0xFFFB},
      {0xFFFE, 0xFFFF}, {0x110BD, 0x110BD}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x1FFFE, 0x1FFFF}, {0x20000, 0x3FFFD},
      {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0x10FFFE, 0x10FFFF},
  };
  for (const Span& span : kNever) {
    for (char32_t ch = span.first; ch <= span.last; ++ch) {
      EXPECT_FALSE(draws_in_one_cell(ch)) << std::hex << uint32_t{ch};
    }
  }
}

}  // namespace
