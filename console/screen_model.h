// The console's screen model: a grid of cells, each a byte and an
// attribute, with the output position, the current attribute and the visible
// cursor. The console (console.h) writes it; the renderer (renderer.h) reads it.
#pragma once

#include <string>
#include <vector>

constexpr int ATTR_NORMAL = 0x07;   // light grey on black
constexpr int ATTR_REVERSE = 0x70;  // black on light grey

// One cell of the model: a byte and an attribute.
struct ScreenCell {
  unsigned char ch = ' ';
  unsigned char attr = ATTR_NORMAL;
  bool operator==(const ScreenCell&) const = default;
};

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
  // The characters of one row, trailing blanks kept.
  std::string row_text(int r) const;
};
