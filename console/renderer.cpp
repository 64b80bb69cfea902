// The renderer: a second grid holding what the terminal shows, compared with
// the model at every update so that only the cells that differ are sent.
//
// Every sequence the console writes to the terminal comes from here:
//   ESC[0m       SGR 0: the normal attribute (ATTR_NORMAL); also the first
//                bytes of a full repaint, so the clear uses normal colours,
//                and of finish() and reset_string()
//   ESC[0;7m     SGR 0;7: reverse video (ATTR_REVERSE)
//   ESC[r        DECSTBM without margins, at a full repaint: the whole screen
//                scrolls, in case an earlier program left margins set, so
//                that a line feed moves the cursor down on every row but the
//                last
//   ESC[H        CUP home, at a full repaint
//   ESC[2J       ED 2: clears the whole screen, at a full repaint and where
//                clearing it and drawing again what must stay is shorter
//   ESC[J        ED 0: erases from the cursor to the end of the screen, where
//                that and drawing again what must stay is shorter
//   ESC[K        EL 0: erases from the cursor to the end of the row, where
//                that is shorter than writing blanks
//   ESC[r;cH     CUP: the cursor to row r, column c (1-based)
//   CR, LF       to the start of a row below (never a line feed on the last
//                row, so nothing scrolls) where that is shorter than a CUP;
//                CR alone to the start of the row. CR LF also in finish() and
//                reset_string(): to the start of the next line, scrolling
//                when the cursor is on the last row
//   BEL (7)      a pending bell, once per update
//   ESC[?25h     DECTCEM: shows the cursor, in reset_string() only (the
//                renderer never hides it)
// Everything else written is a printable character: ASCII 32-126 and, only
// when the locale is UTF-8, the UTF-8 of a model cell's character and its
// combining marks, or of a byte's code page 437 glyph; never a C1 control, a
// line or paragraph separator or a format control (is_writable_character()).
// Erasing always happens in the normal attribute (SGR 0 first where the pen
// is in reverse): a terminal erases in its current background. No alternate
// screen, no terminfo.
//
// A wide character is written whole: where either half of one changes, or of
// one the terminal shows, both cells are drawn again, so no terminal is left
// to decide what half a character shows.
//
// Writing the last column of a row leaves a terminal with autowrap in its
// pending-wrap state, so the cursor's column is taken as unknown there: the
// next character or the final cursor placement always comes after a CUP or a
// CR, and the bottom-right cell never scrolls the screen.
#include "console/renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/utf8.h"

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

// What a model cell shows on a terminal: its character and marks where they may be written, in
// UTF-8 only where utf8 (otherwise "?" for every character past ASCII), a Byte cell of 128 or
// more as its code page 437 glyph (or "?"); anything that may not be written as "?". Whether it
// is the left or right half of a wide character is the caller's to set.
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

// What a model row shows on a terminal of `columns` columns, into the blank
// entries of line, one per column that fits: a wide character takes two
// entries, Left and Right, or shows as a blank when its second half would not
// fit.
void row_as_shown(const ScreenModel& model, int row, int columns, bool utf8,
                  Renderer::Shown* line) {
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

// The bytes that draw a cell: its character, then its marks.
size_t shown_size(const Renderer::Shown& shown) {
  size_t size = utf8_size(shown.ch);
  for (char32_t mark : shown.marks) {
    if (mark != 0) size += utf8_size(mark);
  }
  return size;
}

// Whether cells start to end - 1 show something else than they should.
bool changed(const Renderer::Shown* wanted, const Renderer::Shown* shown, int start, int end) {
  return !std::equal(wanted + start, wanted + end, shown + start);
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

constexpr size_t EL_SIZE = 3;   // ESC[K
constexpr size_t ED_SIZE = 3;   // ESC[J
constexpr size_t ED2_SIZE = 4;  // ESC[2J, wherever the cursor is

}  // namespace

char32_t cp437_glyph(unsigned char byte) { return byte < 128 ? byte : CP437_HIGH[byte - 128]; }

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

// The bytes that write cells[from] to cells[to - 1] again, whole characters
// in the current attribute; SIZE_MAX when they are not, or cost more than
// limit.
size_t Renderer::rewrite_cost(const Shown* cells, int from, int to, size_t limit) const {
  size_t cost = 0;
  int c = from;
  for (; c < to; c += cells[c].half == Half::Left ? 2 : 1) {
    if (cells[c].reverse != reverse_ || cells[c].half == Half::Right) return SIZE_MAX;
    cost += shown_size(cells[c]);
    if (cost > limit) return SIZE_MAX;
  }
  return c == to ? cost : SIZE_MAX;  // not when `to` is the second half of a wide character
}

// The cheapest way to the cell (row, column), whose row shows cells: none,
// a CUP, writing again the cells between the cursor and it, or CR and line
// feeds to the row's start (only downwards, so never a line feed on the last
// row) followed by such cells.
Renderer::Move Renderer::plan_move(int row, int column, const Shown* cells) const {
  if (cursor_row_ == row && cursor_column_ == column) return Move{Move::Kind::None, 0};
  Move best{Move::Kind::Cup, cup_size(row, column)};
  if (cursor_row_ == row && cursor_column_ >= 0 && cursor_column_ < column) {
    const size_t cost = rewrite_cost(cells, cursor_column_, column, best.cost);
    if (cost != SIZE_MAX) best = Move{Move::Kind::Forward, cost};
  }
  if (cursor_row_ >= 0 && cursor_row_ <= row) {
    const size_t feeds = 1 + static_cast<size_t>(row - cursor_row_);
    if (feeds < best.cost) {
      const size_t cost = rewrite_cost(cells, 0, column, best.cost - feeds - 1);
      if (cost != SIZE_MAX) best = Move{Move::Kind::NewLine, feeds + cost};
    }
  }
  return best;
}

void Renderer::move_cursor(std::string& out, int row, int column, const Shown* cells) {
  const Move move = plan_move(row, column, cells);
  int from = cursor_column_;
  switch (move.kind) {
    case Move::Kind::None: return;
    case Move::Kind::Cup: append_cup(out, row, column); break;
    case Move::Kind::NewLine:
      out += '\r';
      out.append(static_cast<size_t>(row - cursor_row_), '\n');
      from = 0;
      [[fallthrough]];
    case Move::Kind::Forward:
      for (int c = from; c < column; c += cells[c].half == Half::Left ? 2 : 1) {
        append_shown(out, cells[c]);
      }
      break;
  }
  cursor_row_ = row;
  cursor_column_ = column;
}

// Where cells stop holding anything but blanks in the normal attribute.
int Renderer::blank_from(const Shown* cells) const {
  int c = columns_;
  while (c > 0 && cells[c - 1] == Shown{}) --c;
  return c;
}

// The cells from `start` that hang together up to the returned end: a wide
// character, wanted or shown, is drawn whole, and drawing over half of one
// that is shown leaves its other half to be drawn again.
int Renderer::group_end(const Shown* wanted, const Shown* shown, int start) const {
  int end = start + 1;
  while (end < columns_ &&
         (wanted[end - 1].half == Half::Left || shown[end - 1].half == Half::Left)) {
    ++end;
  }
  return end;
}

void Renderer::draw_group(std::string& out, int row, const Shown* wanted, Shown* shown, int start,
                          int end) {
  for (int c = start; c < end; ++c) {
    if (wanted[c].half == Half::Right) continue;  // drawn with its left half
    move_cursor(out, row, c, shown);
    set_pen(out, wanted[c].reverse);
    append_shown(out, wanted[c]);
    const int width = wanted[c].half == Half::Left ? 2 : 1;
    std::copy_n(wanted + c, width, shown + c);
    // After the last column the terminal may wait to wrap or not: the
    // column is unknown until the next move.
    cursor_column_ = c + width < columns_ ? c + width : -1;
  }
}

int Renderer::draw_head(std::string& out, int row, const Shown* wanted, Shown* shown, int tail) {
  int c = 0;
  while (c < tail) {
    const int end = group_end(wanted, shown, c);
    if (changed(wanted, shown, c, end)) draw_group(out, row, wanted, shown, c, end);
    c = end;
  }
  return c;
}

void Renderer::draw_tail(std::string& out, int row, const Shown* wanted, Shown* shown, int from) {
  // The cells still to blank, and what writing blanks over them would cost
  // from the first on: one byte a cell, and between two groups the cheaper of
  // writing the blanks between them again and a CUP.
  int first = -1;
  int last_end = from;
  size_t blanks = 0;
  for (int c = from; c < columns_;) {
    const int end = group_end(wanted, shown, c);
    if (changed(wanted, shown, c, end)) {
      if (first < 0) {
        first = c;
      } else {
        blanks += std::min(static_cast<size_t>(c - last_end), cup_size(row, c));
      }
      blanks += static_cast<size_t>(end - c);
      last_end = end;
    }
    c = end;
  }
  if (first < 0) return;
  // EL erases from the cursor, which may stand anywhere from `from` to the
  // first cell to blank.
  const bool in_place = cursor_row_ == row && cursor_column_ >= from && cursor_column_ <= first;
  const size_t move = plan_move(row, first, shown).cost;
  if ((in_place ? 0 : move) + EL_SIZE < move + blanks) {
    if (!in_place) move_cursor(out, row, first, shown);
    set_pen(out, false);
    out += "\x1b[K";
    std::fill(shown + cursor_column_, shown + columns_, Shown{});
    return;
  }
  draw_head(out, row, wanted, shown, columns_);
}

// The first cell from `from` on that does not show what it should; columns_
// when there is none.
int Renderer::first_change(const Shown* wanted, const Shown* shown, int from) const {
  for (int c = from; c < columns_;) {
    const int end = group_end(wanted, shown, c);
    if (changed(wanted, shown, c, end)) return c;
    c = end;
  }
  return columns_;
}

// What drawing one row on its own would cost, from the start of the row in
// the normal attribute: its changed cells, the blank tail erased (erase_tail)
// or taken as erased already.
size_t Renderer::row_cost(int row, const Shown* wanted, const Shown* shown, bool erase_tail) {
  const int saved_row = cursor_row_;
  const int saved_column = cursor_column_;
  const bool saved_reverse = reverse_;
  cursor_row_ = row;
  cursor_column_ = 0;
  reverse_ = false;
  std::copy_n(shown, columns_, scratch_.begin());
  const int tail = blank_from(wanted);
  if (!erase_tail) std::fill(scratch_.begin() + tail, scratch_.end(), Shown{});
  std::string out;
  const int from = draw_head(out, row, wanted, scratch_.data(), tail);
  if (erase_tail) draw_tail(out, row, wanted, scratch_.data(), from);
  cursor_row_ = saved_row;
  cursor_column_ = saved_column;
  reverse_ = saved_reverse;
  // Getting to the row: a CR LF, say.
  return out.empty() ? 0 : out.size() + 2;
}

// Where erasing the rest of the screen saves most, estimated from each row's
// cost on its own: the row whose blank tail it starts at (-1: erasing the
// whole screen first), or rows_ when erasing does not pay.
int Renderer::best_erase_row() {
  const std::vector<Shown> blank(static_cast<size_t>(columns_));
  std::vector<size_t> kept(static_cast<size_t>(rows_));   // rows drawn as they are
  std::vector<size_t> fresh(static_cast<size_t>(rows_));  // rows drawn onto blanks
  size_t total = 0;
  size_t erasing = 0;
  for (int r = 0; r < rows_; ++r) {
    const Shown* wanted = &wanted_[static_cast<size_t>(r) * columns_];
    const Shown* shown = &shown_[static_cast<size_t>(r) * columns_];
    if (!changed(wanted, shown, 0, columns_)) continue;
    const int tail = blank_from(wanted);
    if (!std::equal(shown + tail, shown + columns_, blank.begin() + tail)) ++erasing;
  }
  // Fewer than two rows to erase: nothing to gain.
  if (erasing < 2) return rows_;
  for (int r = 0; r < rows_; ++r) {
    kept[static_cast<size_t>(r)] = row_cost(r, &wanted_[static_cast<size_t>(r) * columns_],
                                            &shown_[static_cast<size_t>(r) * columns_], true);
    total += kept[static_cast<size_t>(r)];
  }
  size_t below = 0;  // the fresh rows after r
  for (int r = rows_ - 1; r >= 0; --r) {
    fresh[static_cast<size_t>(r)] =
        row_cost(r, &wanted_[static_cast<size_t>(r) * columns_], blank.data(), false);
    below += fresh[static_cast<size_t>(r)];
  }
  size_t best = total;
  int best_row = rows_;
  if (ED2_SIZE + below < best) {
    best = ED2_SIZE + below;
    best_row = -1;
  }
  size_t above = 0;  // the kept rows before r
  for (int r = 0; r < rows_; ++r) {
    below -= fresh[static_cast<size_t>(r)];
    const size_t head = row_cost(r, &wanted_[static_cast<size_t>(r) * columns_],
                                 &shown_[static_cast<size_t>(r) * columns_], false);
    const size_t cost = above + head + cup_size(r, 0) + ED_SIZE + below;
    if (cost < best) {
      best = cost;
      best_row = r;
    }
    above += kept[static_cast<size_t>(r)];
  }
  return best_row;
}

// Draws every row; from the blank tail of erase_row on (-1: the whole screen,
// first) the terminal is erased and what must stay drawn again.
void Renderer::draw_screen(std::string& out, int erase_row) {
  if (erase_row < 0) {
    set_pen(out, false);
    out += "\x1b[2J";
    std::fill(shown_.begin(), shown_.end(), Shown{});
  }
  for (int r = 0; r < rows_; ++r) {
    const Shown* wanted = &wanted_[static_cast<size_t>(r) * columns_];
    Shown* shown = &shown_[static_cast<size_t>(r) * columns_];
    if (r != erase_row && !changed(wanted, shown, 0, columns_)) continue;
    int from = draw_head(out, r, wanted, shown, blank_from(wanted));
    if (r != erase_row) {
      draw_tail(out, r, wanted, shown, from);
      continue;
    }
    // ED erases from the cursor, which may stand anywhere from `from` to the
    // first cell of the row that does not show what it should, or at the
    // start of the next row when the row is full.
    int row = r;
    if (from == columns_) {
      if (++row == rows_) continue;
      from = 0;
    }
    const bool in_place = cursor_row_ == row && cursor_column_ >= from &&
                          cursor_column_ <= (row == r ? first_change(wanted, shown, from) : 0);
    if (!in_place) move_cursor(out, row, from, &shown_[static_cast<size_t>(row) * columns_]);
    set_pen(out, false);
    out += "\x1b[J";
    std::fill(shown_.begin() + static_cast<ptrdiff_t>(row) * columns_ + cursor_column_,
              shown_.end(), Shown{});
  }
}

std::string Renderer::update(const ScreenModel& model, int term_rows, int term_columns, bool utf8) {
  std::string out;
  if (term_rows <= 0 || term_columns <= 0) {
    valid_ = false;
    if (model.bell) out += '\a';
    return out;
  }
  if (!valid_ || term_rows != rows_ || term_columns != columns_) {
    // SGR 0 before the clear: a terminal erases in its current background;
    // the scroll margins reset, in case an earlier program left them set.
    out += "\x1b[0m\x1b[r\x1b[H\x1b[2J";
    rows_ = term_rows;
    columns_ = term_columns;
    shown_.assign(static_cast<size_t>(rows_) * columns_, Shown{});
    scratch_.assign(static_cast<size_t>(columns_), Shown{});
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
    row_as_shown(model, r, columns_, utf8, &wanted_[static_cast<size_t>(r) * columns_]);
  }

  // Where erasing the rest of the screen and drawing again what must stay
  // looks shorter than drawing the rows one by one, both are drawn and the
  // shorter is sent.
  const int erase_row = best_erase_row();
  if (erase_row == rows_) {
    draw_screen(out, rows_);
  } else {
    Renderer erasing = *this;
    std::string erased;
    erasing.draw_screen(erased, erase_row);
    std::string plain;
    draw_screen(plain, rows_);
    if (erased.size() < plain.size()) {
      *this = std::move(erasing);
      out += erased;
    } else {
      out += plain;
    }
  }

  set_pen(out, false);
  int row, column;
  renderer_cursor(model, rows_, columns_, row, column);
  move_cursor(out, row, column, &shown_[static_cast<size_t>(row) * columns_]);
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
