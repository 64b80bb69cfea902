// The console model and the routines that act on it.
//
// The model (screen_model.h) is a grid of cells with an output position, a
// current attribute and a visible cursor. In a UTF-8 locale a cell holds a
// character; in any other, a byte. Key reads go through the key
// decoder; before every blocking read the renderer brings the terminal up to
// date with the model.
#include "console/console.h"

#include <locale.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/messages.h"
#include "common/utf8.h"
#include "console/draw_log.h"
#include "console/key_decoder.h"
#include "console/renderer.h"
#include "console/terminal.h"

namespace {

constexpr int MIN_ROWS = 24;
constexpr int MIN_COLUMNS = 80;
constexpr int DEFAULT_ROWS = 25;
constexpr unsigned char CTRL_C = 3;
constexpr unsigned char CTRL_Z = 26;

// The locale whose wcwidth() gives the widths of characters: the process's own
// when its codeset is UTF-8 (the program sets it from the environment), else
// C.UTF-8 (a test that runs in the C locale on a UTF-8 memory terminal), made for the console
// and freed with it; the current locale when there is no C.UTF-8.
locale_t utf8_width_locale(Console& console) {
  if (locale_is_utf8()) return LC_GLOBAL_LOCALE;
  if (console.own_locale == locale_t{}) {
    console.own_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  }
  return console.own_locale != locale_t{} ? console.own_locale : LC_GLOBAL_LOCALE;
}

int cell_count(const Console& console) { return console.model.rows * console.model.columns; }

// The output position as a cell number; a column at or past the width stands
// for the cells that follow.
long position_cell(const Console& console) {
  return static_cast<long>(console.model.row) * console.model.columns + console.model.column;
}

void set_position_cell(Console& console, long cell) {
  console.model.row = static_cast<int>(cell / console.model.columns);
  console.model.column = static_cast<int>(cell % console.model.columns);
}

ScreenCell& cell_at(Console& console, long cell) {
  return console.model.cells[static_cast<size_t>(cell)];
}

void scroll_up(Console& console) {
  ScreenModel& m = console.model;
  std::move(m.cells.begin() + m.columns, m.cells.end(), m.cells.begin());
  std::fill(m.cells.end() - m.columns, m.cells.end(), ScreenCell{});
  console.last_written -= m.columns;  // it moved up with its row, or off the screen
}

// Column 0 of the next row, scrolling at the bottom.
void next_line(Console& console) {
  ScreenModel& m = console.model;
  m.column = 0;
  if (m.row == m.rows - 1) {
    scroll_up(console);
  } else if (m.row < m.rows) {
    ++m.row;
  }
}

// A byte that takes a cell as itself: printable ASCII.
bool is_printable_ascii(unsigned char c) { return c >= 32 && c < 127; }

// A cell that is about to hold something else stops being half of a wide
// character: the other half becomes a blank in its attribute.
void split_wide(Console& console, long cell) {
  const CellKind kind = cell_at(console, cell).kind;
  long other = kind == CellKind::WideLeft ? cell + 1 : kind == CellKind::WideRight ? cell - 1 : -1;
  if (other >= 0) {
    cell_at(console, other) =
        ScreenCell{U' ', {}, cell_at(console, other).attr, CellKind::Character};
  }
}

// Remembers the cell just written for the combining marks that may follow,
// then moves past it, onto the next row at the right edge.
void written(Console& console, long cell, int width) {
  ScreenModel& m = console.model;
  console.last_written = cell;
  m.column += width;
  if (m.column == m.columns) next_line(console);
  console.written_at = position_cell(console);
}

// A cell at the output position, which is on the screen, in the current
// attribute: a character one cell wide (kind Character) or a byte (Byte).
void put_cell(Console& console, char32_t ch, CellKind kind) {
  const long cell = position_cell(console);
  split_wide(console, cell);
  cell_at(console, cell) =
      ScreenCell{ch, {}, static_cast<unsigned short>(console.model.attribute), kind};
  written(console, cell, 1);
}

// A character two cells wide; where only the last column is left, that cell
// becomes a blank and the character goes to the next row.
void put_wide(Console& console, char32_t ch) {
  ScreenModel& m = console.model;
  const auto attr = static_cast<unsigned short>(m.attribute);
  if (m.column == m.columns - 1) {
    const long cell = position_cell(console);
    split_wide(console, cell);
    cell_at(console, cell) = ScreenCell{U' ', {}, attr, CellKind::Character};
    next_line(console);
  }
  const long cell = position_cell(console);
  split_wide(console, cell);
  split_wide(console, cell + 1);
  cell_at(console, cell) = ScreenCell{ch, {}, attr, CellKind::WideLeft};
  cell_at(console, cell + 1) = ScreenCell{ch, {}, attr, CellKind::WideRight};
  written(console, cell, 2);
}

// A combining mark joins the cell written last unless the output position
// has moved since; at most MAX_MARKS_PER_CELL a cell, the others dropped.
void put_mark(Console& console, char32_t mark) {
  if (console.last_written < 0 || position_cell(console) != console.written_at) return;
  for (char32_t& slot : cell_at(console, console.last_written).marks) {
    if (slot == 0) {
      slot = mark;
      return;
    }
  }
}

// The width the C library gives a character, in a UTF-8 locale.
int character_width(const Console& console, char32_t ch) {
  const locale_t before = uselocale(console.width_locale);
  const int width = wcwidth(static_cast<wchar_t>(ch));
  uselocale(before);
  return width;
}

// A well-formed character of UTF-8 text, as the output position stands.
void put_character(Console& console, char32_t ch) {
  if (ch == 0x200D || (ch >= 0xFE00 && ch <= 0xFE0F)) return;  // they only shape their neighbours
  if (must_not_reach_terminal(ch)) {
    put_cell(console, U'?', CellKind::Character);
    return;
  }
  switch (character_width(console, ch)) {
    case 0: put_mark(console, ch); break;
    case 1: put_cell(console, ch, CellKind::Character); break;
    case 2: put_wide(console, ch); break;
    default: put_cell(console, U'?', CellKind::Character); break;  // unknown to the C library
  }
}

// Whether the output position is on the screen; a column past the width is
// taken as the cells that follow.
bool position_on_screen(Console& console) {
  const long cell = position_cell(console);
  if (cell < 0 || cell >= cell_count(console)) return false;
  set_position_cell(console, cell);
  return true;
}

// The bytes of an unfinished UTF-8 sequence, each a cell of its own.
void commit_pending(Console& console) {
  const size_t length = std::exchange(console.pending_length, 0);
  for (size_t i = 0; i < length; ++i) {
    if (position_on_screen(console)) put_cell(console, console.pending[i], CellKind::Byte);
  }
}

void put_control(Console& console, unsigned char c) {
  ScreenModel& m = console.model;
  if (c == 7) {
    if (!console.redrawing) m.bell = true;
    return;
  }
  if (!position_on_screen(console)) return;
  switch (c) {
    case 8:
      if (m.column > 0) {
        --m.column;
        // Backing onto half of a wide character blanks all of it.
        const long cell = position_cell(console);
        if (cell_at(console, cell).kind == CellKind::WideLeft ||
            cell_at(console, cell).kind == CellKind::WideRight) {
          split_wide(console, cell);
          cell_at(console, cell) =
              ScreenCell{U' ', {}, cell_at(console, cell).attr, CellKind::Character};
        }
      }
      break;
    case 9: m.column = std::min((m.column | 7) + 1, m.columns - 1); break;
    case 10:
    case 11:
    case 12: next_line(console); break;
    case 13: m.column = 0; break;
    default: return;  // other controls are ignored
  }
  console.last_written = -1;  // the position moved: no mark joins across it
}

// One byte of text that is not printable ASCII. In a UTF-8 locale a
// sequence is gathered until it is complete or a byte cannot continue it, in
// which case its bytes are cells of their own.
void put_byte(Console& console, unsigned char c) {
  if (c < 128) {
    commit_pending(console);
    if (is_printable_ascii(c)) {
      if (position_on_screen(console)) put_cell(console, c, CellKind::Character);
    } else {
      put_control(console, c);
    }
    return;
  }
  if (!console.utf8) {
    if (position_on_screen(console)) put_cell(console, c, CellKind::Byte);
    return;
  }
  if (console.pending_length > 0) {
    if (utf8_continues(console.pending[0], console.pending_length, c)) {
      console.pending[console.pending_length++] = c;
      if (console.pending_length == utf8_length(console.pending[0])) {
        const std::string_view sequence(reinterpret_cast<const char*>(console.pending),
                                        std::exchange(console.pending_length, 0));
        char32_t ch = 0;
        utf8_character(sequence, 0, ch);
        if (position_on_screen(console)) put_character(console, ch);
      }
      return;
    }
    commit_pending(console);
  }
  if (utf8_length(c) == 0) {
    if (position_on_screen(console)) put_cell(console, c, CellKind::Byte);
    return;
  }
  console.pending[0] = c;  // a lead byte: its sequence is gathered
  console.pending_length = 1;
}

// The model's size for a terminal of rows x columns: never less than MIN_ROWS x MIN_COLUMNS,
// DEFAULT_ROWS x MIN_COLUMNS for one that tells no size.
void model_size_for(int rows, int columns, bool known, int& model_rows, int& model_columns) {
  if (known && rows > 0 && columns > 0) {
    model_rows = std::max(rows, MIN_ROWS);
    model_columns = std::max(columns, MIN_COLUMNS);
  } else {
    model_rows = DEFAULT_ROWS;
    model_columns = MIN_COLUMNS;
  }
}

void query_terminal_size(Console& console) {
  int rows = 0;
  int columns = 0;
  if (console.terminal.size(rows, columns) && rows > 0 && columns > 0) {
    console.terminal_rows = rows;
    console.terminal_columns = columns;
  } else {
    console.terminal_rows = console.model.rows;
    console.terminal_columns = console.model.columns;
  }
}

// Whether the terminal is too small for the screens of the program: it then shows only a notice.
bool terminal_too_small(const Console& console) {
  return console.terminal_rows < MIN_ROWS || console.terminal_columns < MIN_COLUMNS;
}

// What a terminal too small for the program shows: one line, cut to its width, with the cursor
// after it.
ScreenModel size_notice(const Console& console) {
  ScreenModel notice;
  notice.rows = console.terminal_rows;
  notice.columns = console.terminal_columns;
  notice.cells.assign(static_cast<size_t>(notice.rows) * notice.columns, ScreenCell{});
  const std::string text = "Quorble needs a terminal of at least " + std::to_string(MIN_COLUMNS) +
                           " x " + std::to_string(MIN_ROWS) + " (this one is " +
                           std::to_string(console.terminal_columns) + " x " +
                           std::to_string(console.terminal_rows) + ")";
  const int shown = std::min(static_cast<int>(text.size()), notice.columns);
  for (int i = 0; i < shown; ++i) {
    notice.cells[static_cast<size_t>(i)].ch = static_cast<unsigned char>(text[i]);
  }
  notice.cursor_column = std::min(shown, notice.columns - 1);
  notice.bell = console.model.bell;
  return notice;
}

// Sends what changed; false when the screen is gone.
bool render(Console& console) {
  ScreenModel& m = console.model;
  const ScreenModel notice = terminal_too_small(console) ? size_notice(console) : ScreenModel{};
  const ScreenModel& shown = terminal_too_small(console) ? notice : m;
  std::string bytes =
      console.renderer.update(shown, console.terminal_rows, console.terminal_columns, console.utf8);
  m.bell = false;
  console.terminal.set_reset_string(
      console.renderer.reset_string(shown, console.terminal_rows, console.terminal_columns));
  return bytes.empty() || console.terminal.write(bytes);
}

// The console's own routines, without the log.
void move_to(Console& console, int row, int column);
void erase_to_end(Console& console);
void put_text(Console& console, const unsigned char* p, const unsigned char* end);
void flush_cursor(Console& console);
void set_attribute(Console& console, int attribute);

// A blank model of rows x columns, as the console opens it.
void blank_model(Console& console, int rows, int columns) {
  ScreenModel& m = console.model;
  m = ScreenModel{};
  m.rows = rows;
  m.columns = columns;
  m.cells.assign(static_cast<size_t>(rows) * columns, ScreenCell{});
  console.pending_length = 0;
  console.last_written = -1;
  console.written_at = -1;
}

// The model at a new size: what was drawn since the last erase of the whole screen, drawn again
// into it. Where the log was given up, the cells as they stand, cut or padded.
void redraw_at(Console& console, int rows, int columns) {
  const bool bell = console.model.bell;
  if (!console.drawn.complete()) {
    const ScreenModel old = std::move(console.model);
    blank_model(console, rows, columns);
    ScreenModel& m = console.model;
    for (int r = 0; r < std::min(rows, old.rows); ++r) {
      for (int c = 0; c < std::min(columns, old.columns); ++c) {
        m.cells[static_cast<size_t>(r) * columns + c] = old.at(r, c);
      }
      // A wide character cut in half at the new edge leaves a blank.
      ScreenCell& last = m.cells[static_cast<size_t>(r) * columns + columns - 1];
      if (last.kind == CellKind::WideLeft) last = ScreenCell{U' ', {}, last.attr};
    }
    m.row = std::min(old.row, rows - 1);
    m.column = std::min(old.column, columns - 1);
    m.attribute = old.attribute;
    m.cursor_row = std::min(old.cursor_row, rows - 1);
    m.cursor_column = std::min(old.cursor_column, columns - 1);
    m.bell = bell;
    return;
  }
  blank_model(console, rows, columns);
  console.redrawing = true;
  for (const DrawLog::Entry& entry : console.drawn.entries()) {
    switch (entry.op) {
      case DrawLog::Op::Move: move_to(console, entry.a, entry.b); break;
      case DrawLog::Op::Erase: erase_to_end(console); break;
      case DrawLog::Op::Text: {
        const std::string_view bytes = console.drawn.text_of(entry);
        const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
        put_text(console, text, text + bytes.size());
        break;
      }
      case DrawLog::Op::Flush: flush_cursor(console); break;
      case DrawLog::Op::Attribute: set_attribute(console, entry.a); break;
      case DrawLog::Op::Cursor:
        console.model.cursor_row = std::min(entry.a, rows - 1);
        console.model.cursor_column = std::min(entry.b, columns - 1);
        break;
    }
  }
  console.redrawing = false;
  console.model.bell = bell;
}

// The terminal may have changed size, or shows something else now (a resume): the model takes
// the terminal's size and everything is drawn again.
void terminal_changed(Console& console) {
  query_terminal_size(console);
  int rows = 0;
  int columns = 0;
  int reported_rows = 0;
  int reported_columns = 0;
  const bool known = console.terminal.size(reported_rows, reported_columns);
  model_size_for(reported_rows, reported_columns, known, rows, columns);
  if (rows != console.model.rows || columns != console.model.columns) {
    redraw_at(console, rows, columns);
  }
  console.renderer.invalidate();
}

[[noreturn]] void input_ended() { throw RunEnded{RunEnded::Reason::InputEnded}; }

// Ctrl-C or Ctrl-Z among the keys read but not yet taken acts at once, before the keys typed
// ahead of it: while the terminal is too small to show the program, and during a long
// generation. Ctrl-Z suspends only when the keyboard is a terminal.
void act_on_break_keys(Console& console) {
  for (;;) {
    const bool suspends = console.terminal.is_terminal();
    const int key =
        console.decoder.take_first_of(CTRL_C, suspends ? CTRL_Z : CTRL_C, console.scan_code_next);
    if (key < 0) return;
    if (key == CTRL_C) throw RunEnded{RunEnded::Reason::Interrupt};
    console.terminal.suspend();
    terminal_changed(console);
  }
}

// Reads what the terminal has for the program: key bytes into the decoder, a size change or a
// resume into the model. timeout_ms as for TerminalPort::wait(). False on a timeout.
bool take_from_terminal(Console& console, int timeout_ms) {
  unsigned char buffer[256];
  size_t count = 0;
  switch (console.terminal.wait(buffer, sizeof buffer, count, timeout_ms)) {
    case TerminalPort::Event::Input: {
      int64_t now = console.terminal.now_ms();
      for (size_t i = 0; i < count; ++i) console.decoder.feed(buffer[i], now);
      return true;
    }
    case TerminalPort::Event::Timeout:
      console.decoder.tick(console.terminal.now_ms());
      return false;
    case TerminalPort::Event::Repaint: terminal_changed(console); return true;
    case TerminalPort::Event::Ended: input_ended();
  }
  return true;
}

// The next read of the decoder, waiting for bytes as long as it needs. While the terminal is too
// small the keys are kept, but for Ctrl-C and Ctrl-Z, until it is large enough again.
int next_decoded_read(Console& console) {
  for (;;) {
    if (terminal_too_small(console)) {
      act_on_break_keys(console);
    } else if (console.decoder.has_read()) {
      return console.decoder.take_read();
    }
    if (!render(console)) input_ended();
    int timeout = -1;
    int64_t deadline = console.decoder.deadline();
    if (deadline >= 0) {
      timeout = static_cast<int>(std::max<int64_t>(0, deadline - console.terminal.now_ms()));
    }
    take_from_terminal(console, timeout);
  }
}

// Keeps the bytes of the keystroke read c begins for console_key_bytes(console): c,
// and the rest of a typed character, ready with its first byte.
int keep_key_bytes(Console& console, int c) {
  console.key_bytes[0] = static_cast<char>(c);
  console.key_length = 1;
  while (console.decoder.continues_character() && console.key_length < sizeof console.key_bytes) {
    console.key_bytes[console.key_length++] = static_cast<char>(console.decoder.take_read());
  }
  return c;
}

void move_to(Console& console, int row, int column) {
  commit_pending(console);
  console.model.row = row;
  console.model.column = column;
}

void erase_to_end(Console& console) {
  commit_pending(console);
  long cell = std::max(0L, position_cell(console));
  if (cell >= cell_count(console)) return;
  split_wide(console, cell);
  std::fill(console.model.cells.begin() + cell, console.model.cells.end(), ScreenCell{});
}

// How many of the first n bytes of text are printable ASCII, counted up to the first that is not.
size_t ascii_run(const unsigned char* text, size_t n) {
  size_t run = 0;
  // Eight bytes at a time: a byte below 32, equal to 127 or of 128 or more sets its high bit in
  // `others` (the usual carry trick; a false mark can only stand above a true one).
  constexpr uint64_t ONES = 0x0101010101010101u;
  constexpr uint64_t HIGHS = 0x8080808080808080u;
  if constexpr (std::endian::native == std::endian::little) {
    for (; run + 8 <= n; run += 8) {
      uint64_t word;
      std::memcpy(&word, text + run, 8);
      const uint64_t low = (word - ONES * 32) & ~word & HIGHS;
      const uint64_t del = word ^ (ONES * 127);
      const uint64_t others = low | ((del - ONES) & ~del & HIGHS) | (word & HIGHS);
      if (others != 0) return run + static_cast<size_t>(std::countr_zero(others) / 8);
    }
  }
  while (run < n && is_printable_ascii(text[run])) ++run;
  return run;
}

void put_text(Console& console, const unsigned char* p, const unsigned char* const end) {
  ScreenModel& m = console.model;
  if (m.cells.empty()) return;
  while (p < end) {
    if (console.pending_length > 0 || m.row < 0 || m.row >= m.rows || m.column < 0 ||
        m.column >= m.columns || !is_printable_ascii(*p)) {
      put_byte(console, *p++);
      continue;
    }
    // A run of printable ASCII within the row, stored as put_byte would store it.
    const size_t room = static_cast<size_t>(m.columns - m.column);
    const size_t run = ascii_run(p, std::min(room, static_cast<size_t>(end - p)));
    const long first = position_cell(console);
    const long last = first + static_cast<long>(run) - 1;
    split_wide(console, first);
    split_wide(console, last);
    ScreenCell* cells = &cell_at(console, first);
    const auto attr = static_cast<unsigned short>(m.attribute);
    for (size_t i = 0; i < run; ++i) cells[i] = ScreenCell{p[i], {}, attr, CellKind::Character};
    p += run;
    m.column += static_cast<int>(run) - 1;
    written(console, last, 1);
  }
}

void flush_cursor(Console& console) {
  commit_pending(console);
  ScreenModel& m = console.model;
  long cell = position_cell(console);
  if (m.columns > 0 && cell >= 0 && m.column >= m.columns) {
    m.cursor_row = static_cast<int>(cell / m.columns);
    m.cursor_column = static_cast<int>(cell % m.columns);
  } else {
    m.cursor_row = m.row;
    m.cursor_column = m.column;
  }
}

void set_attribute(Console& console, int attribute) {
  // A sequence begun in one attribute is not finished in another.
  if (attribute != console.model.attribute) commit_pending(console);
  console.model.attribute = attribute;
}

}  // namespace

Console::Console(TerminalPort& port, Messages& sink) : terminal(port), messages(sink) {}

Console::~Console() {
  if (own_locale != locale_t{}) freelocale(own_locale);
}

void console_open(Console& console) {
  if (console.open) return;
  console.terminal.open();
  int rows = 0;
  int columns = 0;
  const bool known = console.terminal.size(rows, columns);
  int model_rows = 0;
  int model_columns = 0;
  model_size_for(rows, columns, known, model_rows, model_columns);
  blank_model(console, model_rows, model_columns);
  console.drawn.clear();
  console.utf8 = console.terminal.utf8();
  console.width_locale = console.utf8 ? utf8_width_locale(console) : locale_t{};
  query_terminal_size(console);
  console.renderer = Renderer{};
  console.renderer.invalidate();
  console.decoder.reset();
  console.decoder.set_utf8(console.utf8);
  console.scan_code_next = false;
  console.key_length = 0;
  console.open = true;
  if (console.terminal.shares_standard_error()) console.messages.hold();
}

void console_close(Console& console) {
  if (!console.open) return;
  commit_pending(console);
  ScreenModel& m = console.model;
  m.cursor_row = m.row;
  m.cursor_column = m.column;
  if (render(console)) {
    const ScreenModel notice = terminal_too_small(console) ? size_notice(console) : ScreenModel{};
    console.terminal.write(console.renderer.finish(
        terminal_too_small(console) ? notice : m, console.terminal_rows, console.terminal_columns));
  }
  console.terminal.close();
  console.open = false;
  console.messages.release();
}

void console_move(Console& console, int row, int column) {
  console.drawn.move(row, column);
  move_to(console, row, column);
}

void console_erase_to_end(Console& console) {
  const ScreenModel& m = console.model;
  console.drawn.erase(m.attribute, m.cursor_row, m.cursor_column);
  erase_to_end(console);
}

void console_put_text(Console& console, const char* text) {
  const std::string_view bytes(text);
  console.drawn.text(bytes);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  put_text(console, p, p + bytes.size());
}

void console_flush_cursor(Console& console) {
  console.drawn.flush();
  flush_cursor(console);
}

void console_set_attribute(Console& console, int attribute) {
  console.drawn.attribute(attribute);
  set_attribute(console, attribute);
}

void console_update(Console& console) {
  if (console.open && !render(console)) input_ended();
}

void console_poll_keys(Console& console) {
  if (!console.open || !console.terminal.is_terminal()) return;
  while (take_from_terminal(console, 0)) {
  }
  act_on_break_keys(console);
}

int console_read_char(Console& console) {
  if (!console.open) input_ended();
  for (;;) {
    int c = next_decoded_read(console);
    if (std::exchange(console.scan_code_next, false)) return keep_key_bytes(console, c);
    if (c == 0) {
      console.scan_code_next = true;
      console.key_length = 0;
      return c;
    }
    if (c == CTRL_C) throw RunEnded{RunEnded::Reason::Interrupt};
    if (c == CTRL_Z && console.terminal.is_terminal()) {
      console.terminal.suspend();
      terminal_changed(console);
      continue;
    }
    return keep_key_bytes(console, c);
  }
}

std::string_view console_key_bytes(const Console& console) {
  return {console.key_bytes, console.key_length};
}

const ScreenModel& console_screen(const Console& console) { return console.model; }

bool console_is_open(const Console& console) { return console.open; }
