// The console's screen model: a grid of cells, each a character and an
// attribute, with the output position, the current attribute and the visible
// cursor. The console (console.h) writes it; the renderer (renderer.h) reads it.
#pragma once

#include <string>
#include <vector>

constexpr int ATTR_NORMAL = 0x07;   // light grey on black
constexpr int ATTR_REVERSE = 0x70;  // black on light grey

// Combining marks a cell keeps after its character; further ones are dropped.
constexpr int MAX_MARKS_PER_CELL = 2;

// What a cell holds.
enum class CellKind : unsigned short {
  Character,  // a character one cell wide, perhaps with combining marks
  Byte,       // a byte of its own: outside well-formed UTF-8, or any byte of
              // 128 or more when the locale is not UTF-8
  WideLeft,   // a character two cells wide, and its marks
  WideRight,  // the second cell of that character (its character repeated)
};

// One cell of the model. A row never holds half a wide character: WideLeft is
// always followed by WideRight in the same row. Its 16 bytes hold no padding,
// so that a row is filled and copied a whole cell at a time.
struct ScreenCell {
  char32_t ch = U' ';                       // the character, or the byte (Byte)
  char32_t marks[MAX_MARKS_PER_CELL] = {};  // combining marks, 0 where none
  unsigned short attr = ATTR_NORMAL;
  CellKind kind = CellKind::Character;
  bool operator==(const ScreenCell&) const = default;
};
static_assert(sizeof(ScreenCell) == 16);

// The model as the renderer and the tests see it.
struct ScreenModel {
  int rows = 0;
  int columns = 0;
  std::vector<ScreenCell> cells;  // rows * columns, row by row
  int row = 0;                    // output position
  int column = 0;
  int attribute = ATTR_NORMAL;
  int cursor_row = 0;  // visible cursor
  int cursor_column = 0;
  bool bell = false;  // a bell is pending for the next update

  const ScreenCell& at(int r, int c) const { return cells[static_cast<size_t>(r) * columns + c]; }
  // The text of one row, trailing blanks kept: each character with its marks
  // in UTF-8 (a wide character once), each Byte cell as its byte.
  std::string row_text(int r) const;
};

// Whether a character may be written to a terminal as text: none of the C0
// controls, DEL, what must_not_reach_terminal() (utf8.h) names, the variation
// selectors U+FE00 to U+FE0F, the surrogates or values past U+10FFFF.
bool is_writable_character(char32_t ch);
