// What the libFuzzer targets share: a fatal check, the checks of the console's
// screen, and (from tests/test_support.h) the check of the bytes the renderer
// sent to the terminal.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/draw_log.h"
#include "console/renderer.h"
#include "tests/memory_terminal.h"
#include "tests/screen_check.h"
#include "tests/test_support.h"

// Stops the run with a message; libFuzzer saves the input as a crash.
#define FUZZ_CHECK(condition, ...)                                                       \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, "  " __VA_ARGS__);                                            \
      std::fprintf(stderr, "\n");                                                        \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// A read-only FILE over the input's bytes, an empty one included (fmemopen
// refuses a size of 0).
struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

inline ssize_t read_memory(void* cookie, char* buffer, size_t size) {
  auto* source = static_cast<MemorySource*>(cookie);
  const size_t count = std::min(size, source->size - source->at);
  std::memcpy(buffer, source->data + source->at, count);
  source->at += count;
  return static_cast<ssize_t>(count);
}

inline std::FILE* open_memory(MemorySource& source) {
  cookie_io_functions_t functions{};
  functions.read = read_memory;
  return fopencookie(&source, "r", functions);
}

// The model's cells keep their rules: a wide character is two cells of one
// row, WideLeft then WideRight; marks only on a cell's first half; a Byte cell
// holds a byte of 128 or more; outside a UTF-8 locale every cell is a byte
// (ASCII as a Character cell), with no marks and nothing wide.
inline void check_cells(const ScreenModel& model, bool utf8) {
  for (int r = 0; r < model.rows; ++r) {
    for (int c = 0; c < model.columns; ++c) {
      const ScreenCell& cell = model.at(r, c);
      const bool left = cell.kind == CellKind::WideLeft;
      const bool right = cell.kind == CellKind::WideRight;
      FUZZ_CHECK(!left || (c + 1 < model.columns && model.at(r, c + 1).kind == CellKind::WideRight),
                 "(%d, %d) is the left half of a wide character without its right half", r, c);
      FUZZ_CHECK(!right || (c > 0 && model.at(r, c - 1).kind == CellKind::WideLeft),
                 "(%d, %d) is the right half of a wide character without its left half", r, c);
      FUZZ_CHECK(cell.kind != CellKind::Byte || (cell.ch >= 128 && cell.ch < 256),
                 "(%d, %d) holds byte %u", r, c, static_cast<unsigned>(cell.ch));
      FUZZ_CHECK(cell.kind == CellKind::Byte || is_writable_character(cell.ch),
                 "(%d, %d) holds U+%04X", r, c, static_cast<unsigned>(cell.ch));
      for (char32_t mark : cell.marks) {
        FUZZ_CHECK(mark == 0 || (utf8 && !right && is_writable_character(mark)),
                   "(%d, %d) has the mark U+%04X", r, c, static_cast<unsigned>(mark));
      }
      FUZZ_CHECK(utf8 || (!left && !right && (cell.kind == CellKind::Byte || cell.ch < 128)),
                 "(%d, %d) holds U+%04X outside a UTF-8 locale", r, c,
                 static_cast<unsigned>(cell.ch));
    }
  }
}

// What a terminal smaller than the program's screens shows instead of them, told apart from the
// console: one line naming the size needed, cut to the terminal's width, the cursor after it.
inline ScreenModel size_notice_model(int rows, int columns) {
  ScreenModel notice;
  notice.rows = rows;
  notice.columns = columns;
  notice.cells.assign(static_cast<size_t>(rows) * columns, ScreenCell{});
  const std::string text = "Quorble needs a terminal of at least 80 x 24 (this one is " +
                           std::to_string(columns) + " x " + std::to_string(rows) + ")";
  const int shown = std::min(static_cast<int>(text.size()), columns);
  for (int i = 0; i < shown; ++i) {
    notice.cells[static_cast<size_t>(i)].ch = static_cast<unsigned char>(text[i]);
  }
  notice.cursor_column = std::min(shown, columns - 1);
  return notice;
}

// After console_close(): the terminal received only printable characters and
// the renderer's sequences (in a UTF-8 locale only well-formed UTF-8), and,
// before the bytes that leave it to a shell, showed the model (or, on a
// terminal smaller than 80 x 24, the notice of the size needed), wherever
// libvterm's widths agree with the C library's for every character sent.
// rows x columns: the terminal's size at the end; rows_before x columns_before: its size before
// a resize, when there was one (the output until then was for that size).
inline void check_terminal(const Console& console, const MemoryTerminal& terminal, int rows,
                           int columns, bool utf8, int rows_before = 0, int columns_before = 0) {
  const ScreenModel& model = console_screen(console);
  check_cells(model, utf8);
  const bool too_small = rows < DrawLog::MIN_ROWS || columns < DrawLog::MIN_COLUMNS;
  const ScreenModel notice = too_small ? size_notice_model(rows, columns) : ScreenModel{};
  const ScreenModel& shown_model = too_small ? notice : model;
  const std::string& output = terminal.output();
  std::string why;
  const size_t resized_at = terminal.output_before_resize();
  FUZZ_CHECK(resized_at == 0 || terminal_output_is_safe(output.substr(0, resized_at), rows_before,
                                                        columns_before, utf8, false, why),
             "before the resize: %s", why.c_str());
  FUZZ_CHECK(terminal_output_is_safe(output.substr(resized_at), rows, columns, utf8,
                                     /*finishing=*/true, why),
             "%s", why.c_str());
  const std::string finish = Renderer{}.finish(shown_model, rows, columns);
  FUZZ_CHECK(output.size() >= finish.size() &&
                 output.compare(output.size() - finish.size(), finish.size(), finish) == 0,
             "the output does not end with the bytes that leave the terminal to a shell");
  const std::string_view shown(output.data(), output.size() - finish.size());
  if (utf8 && !emulator_widths_agree(shown)) return;
  VtermScreen vt(rows, columns, utf8);
  vt.feed(shown);
  const std::string faults = screen_differences(vt, shown_model, utf8);
  FUZZ_CHECK(faults.empty(), "the terminal does not show the %s:%s",
             too_small ? "notice of the size needed" : "model", faults.c_str());
}
