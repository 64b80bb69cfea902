// Whether a terminal emulated by libvterm shows a console's screen model, told
// without the renderer; for the unit tests and the fuzz targets, free of any
// test framework.
#pragma once

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "console/renderer.h"
#include "console/screen_model.h"
#include "tests/test_support.h"
#include "tests/vterm_screen.h"

namespace screen_check_detail {

// What a terminal cell should show: its characters (empty for the second half
// of a wide character), its width and its attribute.
struct Expected {
  std::u32string chars = U" ";
  int width = 1;
  bool reverse = false;
};

// What each cell of a model row should show on a terminal `columns` wide: a
// character as itself with its marks (in the C locale "?" past ASCII, marks
// dropped), a wide character in two cells unless its second half would fall
// off the terminal (then a blank), a Byte cell as its code page 437 glyph (C
// locale: "?") with its marks, and a character that may not be written as "?".
inline std::vector<Expected> expected_row(const ScreenModel& model, int row, int columns,
                                          bool utf8) {
  std::vector<Expected> shown(static_cast<size_t>(columns));
  for (int c = 0; c < std::min(model.columns, columns); ++c) {
    const ScreenCell& cell = model.at(row, c);
    Expected& e = shown[static_cast<size_t>(c)];
    e.reverse = cell.attr == ATTR_REVERSE;
    const bool writable = is_writable_character(cell.ch) && (utf8 || cell.ch < 128);
    switch (cell.kind) {
      case CellKind::Byte:
      case CellKind::Character:
      case CellKind::WideLeft:
        if (cell.kind == CellKind::Byte) {
          e.chars.assign(1, utf8 ? cp437_glyph(static_cast<unsigned char>(cell.ch)) : U'?');
        } else {
          e.chars.assign(1, writable ? cell.ch : U'?');
        }
        if ((writable || cell.kind == CellKind::Byte) && utf8) {
          for (char32_t mark : cell.marks) {
            if (mark != 0 && is_writable_character(mark)) e.chars.push_back(mark);
          }
        }
        if (cell.kind == CellKind::WideLeft && utf8) {
          if (c + 1 < columns) {
            e.width = 2;
          } else {
            e.chars.assign(1, U' ');
          }
        }
        break;
      case CellKind::WideRight:
        if (utf8) {
          e.chars.clear();
        } else {
          e.chars.assign(1, U'?');
        }
        break;
    }
  }
  return shown;
}

inline std::string code_points(std::u32string_view chars) {
  std::ostringstream out;
  out << std::hex;
  for (char32_t ch : chars) out << " U+" << uint32_t{ch};
  return chars.empty() ? " (half)" : out.str();
}

// The width the C library gives a character in a UTF-8 locale.
inline int c_library_width(char32_t ch) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  const locale_t before = uselocale(utf8 != locale_t{} ? utf8 : LC_GLOBAL_LOCALE);
  const int width = wcwidth(static_cast<wchar_t>(ch));
  uselocale(before);
  return width;
}

// The width libvterm gives a character: 0 when it joins the character before.
inline int emulator_width(char32_t ch) {
  static std::map<char32_t, int> known;
  if (auto found = known.find(ch); found != known.end()) return found->second;
  VtermScreen vt(1, 8);
  std::string bytes = "a";
  append_utf8(bytes, ch);
  vt.feed(bytes);
  const int width = vt.char_count(0, 0) > 1 ? 0 : vt.cursor_column() - 1;
  known.emplace(ch, width);
  return width;
}

}  // namespace screen_check_detail

// The cells where the emulated terminal does not show the model (its top-left
// part that fits, blanks beyond it, every cell plain), and the cursor if it
// is not at the visible cursor; empty when it shows the model.
inline std::string screen_differences(const VtermScreen& vt, const ScreenModel& model, bool utf8) {
  using namespace screen_check_detail;
  std::ostringstream faults;
  int count = 0;
  for (int r = 0; r < vt.rows(); ++r) {
    std::vector<Expected> row(static_cast<size_t>(vt.columns()));
    if (r < model.rows) row = expected_row(model, r, vt.columns(), utf8);
    for (int c = 0; c < vt.columns(); ++c) {
      const Expected& want = row[static_cast<size_t>(c)];
      const std::u32string got = vt.chars(r, c);
      // libvterm keeps no attributes for the second half of a wide character.
      const bool right =
          got == want.chars && (got.empty() || (vt.reverse(r, c) == want.reverse &&
                                                vt.width(r, c) == want.width && vt.plain(r, c)));
      if (!right && count++ < 5) {
        faults << " (" << r << "," << c << ") shows" << code_points(got) << " width "
               << vt.width(r, c) << (vt.reverse(r, c) ? " reverse" : "") << ", want"
               << code_points(want.chars) << " width " << want.width
               << (want.reverse ? " reverse" : "") << ";";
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
  if (count == 0) return "";
  return std::to_string(count) + " faults:" + faults.str();
}

// Whether libvterm gives every character in the UTF-8 of bytes the width the
// C library gives it (a combining mark joining the character before): where
// it does not, the two disagree on where what follows stands, and a screen
// drawn with those bytes cannot be compared with the model.
inline bool emulator_widths_agree(std::string_view bytes) {
  using namespace screen_check_detail;
  for (size_t at = 0; at < bytes.size();) {
    char32_t ch = 0;
    const size_t length = utf8_character(bytes, at, ch);
    if (length == 0) {
      ++at;
      continue;
    }
    if (emulator_width(ch) != c_library_width(ch)) return false;
    at += length;
  }
  return true;
}
