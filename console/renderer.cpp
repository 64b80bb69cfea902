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
// when the locale is UTF-8, the UTF-8 of a character draws_in_one_cell()
// accepts. No alternate screen, no terminfo.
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
constexpr char32_t kCp437High[128] = {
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

struct Range {
  char32_t first;
  char32_t last;
};

// Characters drawn in one cell. A list of what is safe rather than of what is
// not: whatever is missing (controls, U+0080-U+009F, U+2028/U+2029, format
// characters, surrogates, noncharacters, combining marks, right-to-left and
// other shaped scripts, East Asian wide and fullwidth characters, emoji,
// unassigned code points) is drawn byte by byte as code page 437 instead.
constexpr Range kOneCell[] = {
    {0x0020, 0x007E},  // ASCII
    {0x00A0, 0x00AC},  // Latin-1 (U+00AD soft hyphen is a format character)
    {0x00AE, 0x02FF},  // Latin-1, Latin Extended-A and -B, IPA, spacing modifiers
    {0x0370, 0x0377},  // Greek and Coptic, assigned only
    {0x037A, 0x037F},
    {0x0384, 0x038A},
    {0x038C, 0x038C},
    {0x038E, 0x03A1},
    {0x03A3, 0x03FF},
    {0x0400, 0x0482},  // Cyrillic (U+0483-U+0489 are combining)
    {0x048A, 0x052F},  // Cyrillic and its supplement
    {0x1E00, 0x1EFF},  // Latin Extended Additional
    {0x1F00, 0x1F15},  // Greek Extended, assigned only
    {0x1F18, 0x1F1D},
    {0x1F20, 0x1F45},
    {0x1F48, 0x1F4D},
    {0x1F50, 0x1F57},
    {0x1F59, 0x1F59},
    {0x1F5B, 0x1F5B},
    {0x1F5D, 0x1F5D},
    {0x1F5F, 0x1F7D},
    {0x1F80, 0x1FB4},
    {0x1FB6, 0x1FC4},
    {0x1FC6, 0x1FD3},
    {0x1FD6, 0x1FDB},
    {0x1FDD, 0x1FEF},
    {0x1FF2, 0x1FF4},
    {0x1FF6, 0x1FFE},
    {0x2010, 0x2027},  // dashes, quotes, bullets, ellipsis
    {0x2030, 0x205E},  // per mille, primes, other punctuation
    {0x2070, 0x2071},  // superscripts and subscripts
    {0x2074, 0x208E},
    {0x2090, 0x209C},
    {0x20A0, 0x20C0},  // currency signs
    {0x2100, 0x218B},  // letterlike symbols, number forms
    {0x2190, 0x2319},  // arrows, mathematical operators, technical (not the wide ones)
    {0x231C, 0x2328},
    {0x232B, 0x23E8},
    {0x23ED, 0x23EF},
    {0x23F1, 0x23F2},
    {0x23F4, 0x23FF},
    {0x2400, 0x2426},  // control pictures
    {0x2440, 0x244A},  // optical character recognition
    {0x2500, 0x25FC},  // box drawing, block elements, geometric shapes
    {0x25FF, 0x25FF},
    {0x2600, 0x2613},  // miscellaneous symbols, without those shown as wide emoji
    {0x2616, 0x2647},
    {0x2654, 0x267E},
    {0x2680, 0x2692},
    {0x2694, 0x26A0},
    {0x26A2, 0x26A9},
    {0x26AC, 0x26BC},
    {0x26BF, 0x26C3},
    {0x26C6, 0x26CD},
    {0x26CF, 0x26D3},
    {0x26D5, 0x26E9},
    {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},
    {0x26F6, 0x26F9},
    {0x26FB, 0x26FC},
    {0x26FE, 0x26FF},
    {0x2700, 0x2704},  // dingbats, without those shown as wide emoji
    {0x2706, 0x2709},
    {0x270C, 0x2727},
    {0x2729, 0x274B},
    {0x274D, 0x274D},
    {0x274F, 0x2752},
    {0x2756, 0x2756},
    {0x2758, 0x2794},
    {0x2798, 0x27AF},
    {0x27B1, 0x27BE},
    {0x27C0, 0x27FF},  // mathematical symbols and arrows
    {0x2900, 0x2AFF},
    {0x2B00, 0x2B1A},  // miscellaneous symbols and arrows, without the wide ones
    {0x2B1D, 0x2B4F},
    {0x2B51, 0x2B54},
    {0x2B56, 0x2B73},
    {0x2C60, 0x2C7F},  // Latin Extended-C
    {0xFB00, 0xFB06},  // Latin ligatures
    {0xFFFD, 0xFFFD},  // replacement character
};

// The character of a well-formed UTF-8 sequence starting at cells[0], all of
// its bytes in one attribute, within the available cells; its length, or 0.
int decode_run(const ScreenCell* cells, int available, char32_t& ch) {
  const unsigned lead = cells[0].ch;
  int length;
  char32_t value;
  unsigned low = 0x80;  // the range of the second byte, narrowed so that
  unsigned high = 0xBF;  // overlong forms, surrogates and values past U+10FFFF fail
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (length > available) return 0;
  for (int i = 1; i < length; ++i) {
    const unsigned byte = cells[i].ch;
    if (byte < low || byte > high || cells[i].attr != cells[0].attr) return 0;
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (byte & 0x3F);
  }
  ch = value;
  return length;
}

// What the cells of one model row show, one entry per model column.
void draw_row(const ScreenModel& model, int row, bool utf8, std::vector<Renderer::Shown>& line) {
  line.assign(static_cast<size_t>(model.columns), Renderer::Shown{});
  const ScreenCell* cells = &model.at(row, 0);
  for (int c = 0; c < model.columns;) {
    const unsigned byte = cells[c].ch;
    const bool reverse = cells[c].attr == ATTR_REVERSE;
    char32_t ch;
    int length;
    if (byte < 32 || byte == 127) {
      line[c] = {U'?', reverse};
      ++c;
    } else if (byte < 128) {
      line[c] = {static_cast<char32_t>(byte), reverse};
      ++c;
    } else if (!utf8) {
      line[c] = {U'?', reverse};
      ++c;
    } else if ((length = decode_run(cells + c, model.columns - c, ch)) > 0 &&
               draws_in_one_cell(ch)) {
      // One character in the first cell and blanks in the others keep one
      // cell per byte.
      line[c] = {ch, reverse};
      for (int i = 1; i < length; ++i) line[c + i] = {U' ', reverse};
      c += length;
    } else {
      line[c] = {cp437_glyph(static_cast<unsigned char>(byte)), reverse};
      ++c;
    }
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

size_t utf8_size(char32_t ch) {
  if (ch < 0x80) return 1;
  if (ch < 0x800) return 2;
  if (ch < 0x10000) return 3;
  return 4;
}

void append_utf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

}  // namespace

char32_t cp437_glyph(unsigned char byte) { return byte < 128 ? byte : kCp437High[byte - 128]; }

bool draws_in_one_cell(char32_t ch) {
  const Range* end = kOneCell + sizeof kOneCell / sizeof kOneCell[0];
  const Range* range =
      std::upper_bound(kOneCell, end, ch, [](char32_t c, const Range& r) { return c < r.first; });
  return range != kOneCell && ch <= range[-1].last;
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
    // is shorter than a CUP when they are few and in the current attribute.
    const size_t limit = cup_size(row, column);
    const Shown* gap = &shown_[static_cast<size_t>(row) * columns_];
    size_t cost = 0;
    int c = cursor_column_;
    for (; c < column && cost <= limit && gap[c].reverse == reverse_; ++c) {
      cost += utf8_size(gap[c].ch);
    }
    if (c == column && cost <= limit) {
      for (c = cursor_column_; c < column; ++c) append_utf8(out, gap[c].ch);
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
  const int draw_columns = std::min(model.columns, columns_);
  for (int r = 0; r < draw_rows; ++r) {
    draw_row(model, r, utf8, line_);
    std::copy_n(line_.begin(), draw_columns, wanted_.begin() + static_cast<ptrdiff_t>(r) * columns_);
  }

  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < columns_; ++c) {
      const size_t i = static_cast<size_t>(r) * columns_ + c;
      if (wanted_[i] == shown_[i]) continue;
      move_cursor(out, r, c);
      set_pen(out, wanted_[i].reverse);
      append_utf8(out, wanted_[i].ch);
      shown_[i] = wanted_[i];
      if (c + 1 < columns_) {
        cursor_column_ = c + 1;
      } else {
        cursor_row_ = -1;  // pending wrap, or wherever the terminal keeps it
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
