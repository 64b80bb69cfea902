// The key reader and the one-line editor.
#include "console/line_editor.h"

#include "console/console.h"
#include "console/key_decoder.h"

namespace {

constexpr int BACKSPACE = 8;
constexpr int DEL = 127;  // what most terminals send for the Backspace key
constexpr int ESCAPE = 27;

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

bool ends_line(int c) { return c == 10 || c == 13 || c == ESCAPE || (c >= KEY_UP && c <= KEY_END); }

void place(int row, int column) {
  console_move(row, column);
  console_flush_cursor();
}

}  // namespace

int get_key(bool echo) {
  int c = console_read_char();
  if (c != 0) {
    if (echo) {
      const char text[2] = {static_cast<char>(c), '\0'};
      console_put_text(text);
    }
    return c;
  }
  return code_for_scan(console_read_char());
}

int edit_line(char* buffer, int row, int column) {
  int length = 0;
  place(row, column);
  for (;;) {
    // A full buffer takes no more characters, so nothing is echoed that
    // would not be stored.
    const bool full = length == LINE_INPUT_SIZE - 1;
    int c = get_key(!full);
    if (ends_line(c)) {
      buffer[length] = '\0';
      return c == 10 || c == 13 ? KEY_ENTER_DONE : c;
    }
    if (c == BACKSPACE || c == DEL) {
      if (length > 0) {
        --length;
        --column;
      }
      console_move(row, column);
      console_put_text(" ");
      place(row, column);
    } else if (full) {
      console_put_text("\a");
      place(row, column);
    } else {
      buffer[length++] = static_cast<char>(c);
      ++column;
      place(row, column);
    }
  }
}
