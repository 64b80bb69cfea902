// The screen model's own helpers: a row as text, and what a character may be.
#include "console/screen_model.h"

#include "common/utf8.h"

std::string ScreenModel::row_text(int r) const {
  std::string text;
  text.reserve(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    const ScreenCell& cell = at(r, c);
    if (cell.kind == CellKind::Byte) {
      text.push_back(static_cast<char>(cell.ch));
    } else if (cell.kind != CellKind::WideRight) {
      append_utf8(text, cell.ch);
      for (char32_t mark : cell.marks) {
        if (mark != 0) append_utf8(text, mark);
      }
    }
  }
  return text;
}

bool is_writable_character(char32_t ch) {
  if (ch < 0x7F) return ch >= 0x20;
  if (ch == 0x7F) return false;  // DEL
  return !must_not_reach_terminal(ch) && !(ch >= 0xD800 && ch <= 0xDFFF) && ch <= 0x10FFFF &&
         !(ch >= 0xFE00 && ch <= 0xFE0F);
}
