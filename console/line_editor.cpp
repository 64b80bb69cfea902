// The key reader and the one-line editor.
#include "console/line_editor.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "console/key_decoder.h"

namespace {

constexpr int BACKSPACE = 8;
constexpr int DEL = 127;  // what most terminals send for the Backspace key
constexpr int ESCAPE = 27;
constexpr size_t MAX_LINE_BYTES = LINE_INPUT_SIZE - 1;  // and the terminating zero

// One keystroke: its code and, for a key with a character, the character's
// bytes (one, or all those of a UTF-8 character).
struct Key {
  int code;
  std::string_view bytes;
};

// The code of a key without a character, from its scan code.
int code_for_scan(int scan) {
  switch (scan) {
    case scan_code::HOME: return KEY_HOME;
    case scan_code::UP: return KEY_UP;
    case scan_code::LEFT: return KEY_LEFT;
    case scan_code::RIGHT: return KEY_RIGHT;
    case scan_code::END: return KEY_END;
    case scan_code::DOWN: return KEY_DOWN;
    default: return KEY_RIGHT;  // Page Up, function keys, Delete, ...
  }
}

Key read_key(Console& console) {
  int c = console_read_char(console);
  if (c != 0) return {c, console_key_bytes(console)};
  return {code_for_scan(console_read_char(console)), {}};
}

// Writes the key's character, whole, at the output position.
void echo(Console& console, const Key& key) {
  char text[8] = {};
  key.bytes.copy(text, sizeof text - 1);
  console_put_text(console, text);
}

bool ends_line(int c) { return c == 10 || c == 13 || c == ESCAPE || (c >= KEY_UP && c <= KEY_END); }

void place(Console& console, int row, int column) {
  console_move(console, row, column);
  console_flush_cursor(console);
}

// How many cells the echo of a character moved the output position on from
// `from`, the cell edit_line had placed it at. A scroll at the bottom row moves
// the screen up a row under it. Off the screen nothing is drawn and the
// character counts one cell, as a byte does.
int cells_advanced(const Console& console, long from) {
  const ScreenModel& m = console_screen(console);
  if (from < 0 || from >= static_cast<long>(m.rows) * m.columns) return 1;
  long to = static_cast<long>(m.row) * m.columns + m.column;
  if (to < from) to += m.columns;
  return static_cast<int>(to - from);
}

// A line being typed: its bytes and, for each character, where it begins in
// the bytes and the column the input stood at before it was typed.
struct Line {
  explicit Line(char* line_buffer) : buffer(line_buffer) {}

  char* buffer;
  size_t length = 0;
  struct Typed {
    size_t start;
    int column;
  };
  Typed typed[MAX_LINE_BYTES];  // a character takes one byte at least
  size_t count = 0;

  void add(std::string_view bytes, int column) {
    typed[count++] = {length, column};
    std::memcpy(buffer + length, bytes.data(), bytes.size());
    length += bytes.size();
  }
};

// Backspace: drops the last character typed and blanks the cells its echo
// took (one at least, as for a byte); returns the column before it. A
// character that took no cell (a combining mark) was drawn over the one
// before it, so that one is drawn again, with the marks still after it.
int rub_out(Console& console, Line& line, int row, int column) {
  const Line::Typed last = line.typed[--line.count];
  line.length = last.start;
  console_move(console, row, last.column);
  const int cells = std::max(1, column - last.column);
  for (int i = 0; i < cells; ++i) console_put_text(console, " ");
  if (cells == column - last.column) return last.column;
  // The character it was drawn over, and any marks between them, drawn again.
  size_t base = line.count;
  while (base > 0 && line.typed[base - 1].column == last.column) --base;
  if (base > 0) {
    const Line::Typed& drawn = line.typed[base - 1];
    line.buffer[line.length] = '\0';
    console_move(console, row, drawn.column);
    console_put_text(console, line.buffer + drawn.start);
  }
  return last.column;
}

}  // namespace

int get_key(Console& console, bool echo_on) {
  const Key key = read_key(console);
  if (echo_on) echo(console, key);
  return key.code;
}

int edit_line(Console& console, char* buffer, int row, int column) {
  Line line(buffer);
  place(console, row, column);
  for (;;) {
    const Key key = read_key(console);
    // A character that does not fit whole is neither stored nor shown.
    const bool fits = key.bytes.size() <= MAX_LINE_BYTES - line.length;
    const long cell = static_cast<long>(row) * console_screen(console).columns + column;
    if (fits) echo(console, key);
    if (ends_line(key.code)) {
      buffer[line.length] = '\0';
      return key.code == 10 || key.code == 13 ? KEY_ENTER_DONE : key.code;
    }
    if (key.code == BACKSPACE || key.code == DEL) {
      if (line.count > 0) {
        column = rub_out(console, line, row, column);
      } else {
        console_move(console, row, column);
        console_put_text(console, " ");
      }
      place(console, row, column);
    } else if (!fits) {
      console_put_text(console, "\a");
      place(console, row, column);
    } else {
      line.add(key.bytes, column);
      // A byte takes one column whatever its echo did; a longer character
      // takes the cells its echo took.
      column += key.bytes.size() == 1 ? 1 : cells_advanced(console, cell);
      place(console, row, column);
    }
  }
}
