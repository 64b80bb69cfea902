// What the unit tests and the fuzz targets share, free of any test framework:
// a check of the bytes the renderer sends to a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "console/renderer.h"
#include "console/screen_model.h"

namespace terminal_output_detail {

// Reads a decimal number of 1 to 5 digits at bytes[at]; false when there is none.
inline bool number(std::string_view bytes, size_t& at, int& value) {
  size_t start = at;
  value = 0;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - start < 5) {
    value = value * 10 + (bytes[at++] - '0');
  }
  return at > start;
}

}  // namespace terminal_output_detail

// Whether bytes is made only of what the renderer may send to a terminal of
// rows x columns: printable ASCII, the well-formed UTF-8 of a character that
// is no C1 control, line or paragraph separator or format control (only when
// utf8), BEL, CR, LF after CR or LF, and its own sequences (SGR 0 and 0;7,
// CUP home or onto the terminal, ED 0 and 2, EL 0, DECSTBM reset). With
// finishing, also DECTCEM show, which it sends only when the program ends.
// Sets why on failure.
inline bool terminal_output_is_safe(std::string_view bytes, int rows, int columns, bool utf8,
                                    bool finishing, std::string& why) {
  using namespace terminal_output_detail;
  auto fail = [&](size_t at, const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "%s at byte %zu of %zu (0x%02x)", what, at, bytes.size(),
                  static_cast<unsigned char>(bytes[at]));
    why = text;
    return false;
  };
  size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if ((byte >= 32 && byte <= 126) || byte == 7) {
      ++at;
    } else if (byte == '\r') {
      ++at;
    } else if (byte == '\n') {
      if (at == 0 || (bytes[at - 1] != '\r' && bytes[at - 1] != '\n')) {
        return fail(at, "LF not after CR");
      }
      ++at;
    } else if (byte == 0x1B) {
      std::string_view rest = bytes.substr(at);
      size_t length = 0;
      for (std::string_view fixed : {"\x1b[0m", "\x1b[0;7m", "\x1b[H", "\x1b[2J", "\x1b[J",
                                     "\x1b[K", "\x1b[r", "\x1b[?25h"}) {
        if (fixed == "\x1b[?25h" && !finishing) continue;
        if (rest.substr(0, fixed.size()) == fixed) length = fixed.size();
      }
      if (length == 0) {
        size_t p = at + 2;
        int row = 0;
        int column = 0;
        if (rest.size() < 2 || rest[1] != '[' || !number(bytes, p, row) || p >= bytes.size() ||
            bytes[p++] != ';' || !number(bytes, p, column) || p >= bytes.size() ||
            bytes[p++] != 'H') {
          return fail(at, "unknown escape sequence");
        }
        if (row < 1 || row > rows || column < 1 || column > columns) {
          return fail(at, "cursor move off the terminal");
        }
        length = p - at;
      }
      at += length;
    } else if (byte >= 0x80) {
      if (!utf8) return fail(at, "byte of 128 or more without UTF-8");
      char32_t ch = 0;
      size_t length = utf8_character(bytes, at, ch);
      if (length == 0) return fail(at, "malformed UTF-8");
      if (!is_writable_character(ch)) return fail(at, "C1 control, separator or format control");
      at += length;
    } else {
      return fail(at, "raw control byte");
    }
  }
  return true;
}
