// The renderer: a second grid holding what the terminal shows, compared with
// the model at every update so that only the cells that differ are sent.
//
// Every sequence the console writes to the terminal comes from here:
//   ESC[0m       SGR 0: the normal attribute (ATTR_NORMAL); also the first
//                bytes of a full repaint, so the clear uses normal colours,
//                and of finish() and reset_string()
//   ESC[0;7m     SGR 0;7: reverse video (ATTR_REVERSE)
//   ESC[H        CUP home, at a full repaint
//   ESC[2J       ED 2: clears the whole screen, at a full repaint
//   ESC[r;cH     CUP: the cursor to row r, column c (1-based)
//   BEL (7)      a pending bell, once per update
//   CR LF        finish() and reset_string(): to the start of the next line,
//                scrolling when the cursor is on the last row
//   ESC[?25h     DECTCEM: shows the cursor, in reset_string() only (the
//                renderer never hides it)
// Everything else written is a printable character: ASCII 32-126 and, only
// when the locale is UTF-8, the UTF-8 of a model cell's character and its
// combining marks, or of a byte's code page 437 glyph; never a C1 control, a
// line or paragraph separator or a format control (is_writable_character()).
// No alternate screen, no terminfo.
//
// A wide character is written whole: where either half of one changes, or of
// one the terminal shows, both cells are drawn again, so no terminal is left
// to decide what half a character shows.
//
// Writing the last column of a row leaves a terminal with autowrap in its
// pending-wrap state, so the cursor is taken as unknown there and the next
// character or the final cursor placement always comes after a CUP: the
// bottom-right cell never scrolls the screen.
#include "console/renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// Code page 437, bytes 128 to 255.
constexpr char32_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// What a model row shows on a terminal of `columns` columns, into the blank
// entries of line, one per column that fits: a wide character takes two
// entries, Left and Right, or shows as a blank when its second half would not
// fit.
void draw_row(const ScreenModel& model, int row, int columns, bool utf8, Renderer::Shown* line) {
  using Half = Renderer::Half;
  const ScreenCell* cells = &model.at(row, 0);
  const int last = std::min(model.columns, columns);
  for (int c = 0; c < last; ++c) {
    Renderer::Shown shown = shown_cell(cells[c], utf8);
    if (cells[c].kind == CellKind::WideLeft && c + 1 < model.columns &&
        cells[c + 1].kind == CellKind::WideRight && utf8 && shown.ch != U'?') {
      if (c + 1 < last) {
        shown.half = Half::Left;
        line[c] = shown;
        line[c + 1] = Renderer::Shown{shown.ch, {}, shown.reverse, Half::Right};
        ++c;
        continue;
      }
      shown = Renderer::Shown{U' ', {}, shown.reverse, Half::None};
    } else if (cells[c].kind == CellKind::WideRight) {
      shown = Renderer::Shown{utf8 ? U' ' : U'?', {}, shown.reverse, Half::None};
    }
    line[c] = shown;
  }
}

size_t utf8_size(char32_t ch) {
  if (ch < 0x80) return 1;
  if (ch < 0x800) return 2;
  if (ch < 0x10000) return 3;
  return 4;
}

// The bytes that draw a cell: its character, then its marks.
size_t shown_size(const Renderer::Shown& shown) {
  size_t size = utf8_size(shown.ch);
  for (char32_t mark : shown.marks) {
    if (mark != 0) size += utf8_size(mark);
  }
  return size;
}

void append_shown(std::string& out, const Renderer::Shown& shown) {
  append_utf8(out, shown.ch);
  for (char32_t mark : shown.marks) {
    if (mark != 0) append_utf8(out, mark);
  }
}

void append_number(std::string& out, int number) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (count > 0) out += digits[--count];
}

void append_cup(std::string& out, int row, int column) {
  out += "\x1b[";
  append_number(out, row + 1);
  out += ';';
  append_number(out, column + 1);
  out += 'H';
}

size_t number_size(int number) {
  size_t size = 1;
  while (number >= 10) {
    number /= 10;
    ++size;
  }
  return size;
}

size_t cup_size(int row, int column) { return 4 + number_size(row + 1) + number_size(column + 1); }

}  // namespace

char32_t cp437_glyph(unsigned char byte) { return byte < 128 ? byte : CP437_HIGH[byte - 128]; }

Renderer::Shown shown_cell(const ScreenCell& cell, bool utf8) {
  Renderer::Shown shown;
  shown.reverse = cell.attr == ATTR_REVERSE;
  if (cell.kind == CellKind::Byte && cell.ch >= 128) {
    shown.ch = utf8 && cell.ch < 256 ? cp437_glyph(static_cast<unsigned char>(cell.ch)) : U'?';
  } else if (!is_writable_character(cell.ch) || (!utf8 && cell.ch >= 128)) {
    shown.ch = U'?';
    return shown;
  } else {
    shown.ch = cell.ch;
  }
  if (utf8) {
    int kept = 0;
    for (char32_t mark : cell.marks) {
      if (mark >= 128 && is_writable_character(mark)) shown.marks[kept++] = mark;
    }
  }
  return shown;
}

void renderer_cursor(const ScreenModel& model, int term_rows, int term_columns, int& row,
                     int& column) {
  row = 0;
  column = 0;
  if (model.rows > 0 && model.columns > 0) {
    const int64_t last = static_cast<int64_t>(model.rows) * model.columns - 1;
    const int64_t cell = std::clamp<int64_t>(
        static_cast<int64_t>(model.cursor_row) * model.columns + model.cursor_column, 0, last);
    row = static_cast<int>(cell / model.columns);
    column = static_cast<int>(cell % model.columns);
  }
  row = std::clamp(row, 0, std::max(term_rows - 1, 0));
  column = std::clamp(column, 0, std::max(term_columns - 1, 0));
}

void Renderer::invalidate() { valid_ = false; }

void Renderer::set_pen(std::string& out, bool reverse) {
  if (reverse == reverse_) return;
  out += reverse ? "\x1b[0;7m" : "\x1b[0m";
  reverse_ = reverse;
}

void Renderer::move_cursor(std::string& out, int row, int column) {
  if (cursor_row_ == row && cursor_column_ == column) return;
  if (cursor_row_ == row && cursor_column_ < column) {
    // The cells in between already show what they should; writing them again
    // is shorter than a CUP when they are few, whole characters and in the
    // current attribute.
    const size_t limit = cup_size(row, column);
    const Shown* gap = &shown_[static_cast<size_t>(row) * columns_];
    size_t cost = 0;
    int c = cursor_column_;
    while (c < column && cost <= limit && gap[c].reverse == reverse_ && gap[c].half != Half::Right) {
      cost += shown_size(gap[c]);
      c += gap[c].half == Half::Left ? 2 : 1;
    }
    if (c == column && cost <= limit) {
      for (c = cursor_column_; c < column; c += gap[c].half == Half::Left ? 2 : 1) {
        append_shown(out, gap[c]);
      }
      cursor_column_ = column;
      return;
    }
  }
  append_cup(out, row, column);
  cursor_row_ = row;
  cursor_column_ = column;
}

std::string Renderer::update(const ScreenModel& model, int term_rows, int term_columns,
                             bool utf8) {
  std::string out;
  if (term_rows <= 0 || term_columns <= 0) {
    valid_ = false;
    if (model.bell) out += '\a';
    return out;
  }
  if (!valid_ || term_rows != rows_ || term_columns != columns_) {
    // SGR 0 before the clear: a terminal erases in its current background.
    out += "\x1b[0m\x1b[H\x1b[2J";
    rows_ = term_rows;
    columns_ = term_columns;
    shown_.assign(static_cast<size_t>(rows_) * columns_, Shown{});
    reverse_ = false;
    cursor_row_ = 0;
    cursor_column_ = 0;
    valid_ = true;
  }

  // What the terminal should show: the part of the model that fits, blanks
  // beyond it.
  wanted_.assign(static_cast<size_t>(rows_) * columns_, Shown{});
  const int draw_rows = std::min(model.rows, rows_);
  for (int r = 0; r < draw_rows; ++r) {
    draw_row(model, r, columns_, utf8, &wanted_[static_cast<size_t>(r) * columns_]);
  }

  for (int r = 0; r < rows_; ++r) {
    Shown* const shown = &shown_[static_cast<size_t>(r) * columns_];
    const Shown* const wanted = &wanted_[static_cast<size_t>(r) * columns_];
    for (int c = 0; c < columns_;) {
      // The cells from c to end hang together: a wide character, wanted or
      // shown, is drawn whole, and drawing over half of one that is shown
      // leaves the other half to be drawn again.
      int end = c + 1;
      bool changed = wanted[c] != shown[c];
      while (end < columns_ &&
             (wanted[end - 1].half == Half::Left || shown[end - 1].half == Half::Left)) {
        changed = changed || wanted[end] != shown[end];
        ++end;
      }
      if (!changed) {
        c = end;
        continue;
      }
      for (; c < end; ++c) {
        if (wanted[c].half == Half::Right) continue;  // drawn with its left half
        move_cursor(out, r, c);
        set_pen(out, wanted[c].reverse);
        append_shown(out, wanted[c]);
        const int width = wanted[c].half == Half::Left ? 2 : 1;
        std::copy_n(wanted + c, width, shown + c);
        if (c + width < columns_) {
          cursor_column_ = c + width;
        } else {
          cursor_row_ = -1;  // pending wrap, or wherever the terminal keeps it
        }
      }
    }
  }

  set_pen(out, false);
  int row, column;
  renderer_cursor(model, rows_, columns_, row, column);
  move_cursor(out, row, column);
  if (model.bell) out += '\a';
  return out;
}

std::string Renderer::finish(const ScreenModel& model, int term_rows, int term_columns) const {
  std::string out = "\x1b[0m";
  int row, column;
  renderer_cursor(model, term_rows, term_columns, row, column);
  // The terminal cursor stands at the visible cursor since the last update.
  if (column != 0) out += "\r\n";
  return out;
}

std::string Renderer::reset_string(const ScreenModel& model, int term_rows,
                                   int term_columns) const {
  // The program may die anywhere between updates, so the cursor is put at
  // the start of the visible cursor's row first; the line feed then moves it
  // down, scrolling on the last row.
  std::string out = "\x1b[0m\x1b[?25h";
  int row, column;
  renderer_cursor(model, term_rows, term_columns, row, column);
  append_cup(out, row, 0);
  out += "\r\n";
  return out;
}
