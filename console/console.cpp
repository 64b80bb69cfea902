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

#include "console/draw_log.h"
#include "console/key_decoder.h"
#include "console/renderer.h"
#include "console/terminal.h"
#include "common/utf8.h"

namespace {

constexpr int MIN_ROWS = 24;
constexpr int MIN_COLUMNS = 80;
constexpr int DEFAULT_ROWS = 25;
constexpr unsigned char CTRL_C = 3;
constexpr unsigned char CTRL_Z = 26;

struct ConsoleState {
  bool open = false;
  ScreenModel model;
  std::shared_ptr<TerminalPort> installed;  // the terminal the next open uses
  std::shared_ptr<TerminalPort> terminal;   // the terminal in use while open
  int terminal_rows = 0;
  int terminal_columns = 0;
  bool utf8 = false;
  locale_t width_locale{};  // whose wcwidth() tells a character's width (utf8 only)
  // An unfinished UTF-8 sequence: its bytes so far.
  unsigned char pending[4] = {};
  size_t pending_length = 0;
  long last_written = -1;  // the cell written last, for combining marks; -1: none
  long written_at = -1;    // the output position right after it was written
  // What was drawn since the screen was last erased whole, drawn again at a new size.
  DrawLog drawn;
  bool redrawing = false;  // the log is being drawn again: no bell, nothing logged
  Renderer renderer;
  KeyDecoder decoder;
  bool scan_code_next = false;  // the last read was the 0 of a two-read key
  char key_bytes[4] = {};       // what console_read_char() last returned, whole
  size_t key_length = 0;
  std::string held_messages;
  std::string* capture = nullptr;
};

ConsoleState state;

void write_standard_error(std::string_view text) { write_all(STDERR_FILENO, text, -1); }

// The locale whose wcwidth() gives the widths of characters: the process's own
// when its codeset is UTF-8 (the program sets it from the environment), else
// C.UTF-8 (a test that runs in the C locale on a UTF-8 memory terminal); the
// current locale when there is no C.UTF-8.
locale_t utf8_width_locale() {
  if (locale_is_utf8()) return LC_GLOBAL_LOCALE;
  static const locale_t c_utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return c_utf8 != locale_t{} ? c_utf8 : LC_GLOBAL_LOCALE;
}

int cell_count() { return state.model.rows * state.model.columns; }

// The output position as a cell number; a column at or past the width stands
// for the cells that follow.
long position_cell() {
  return static_cast<long>(state.model.row) * state.model.columns + state.model.column;
}

void set_position_cell(long cell) {
  state.model.row = static_cast<int>(cell / state.model.columns);
  state.model.column = static_cast<int>(cell % state.model.columns);
}

ScreenCell& cell_at(long cell) { return state.model.cells[static_cast<size_t>(cell)]; }

void scroll_up() {
  ScreenModel& m = state.model;
  std::move(m.cells.begin() + m.columns, m.cells.end(), m.cells.begin());
  std::fill(m.cells.end() - m.columns, m.cells.end(), ScreenCell{});
  state.last_written -= m.columns;  // it moved up with its row, or off the screen
}

// Column 0 of the next row, scrolling at the bottom.
void next_line() {
  ScreenModel& m = state.model;
  m.column = 0;
  if (m.row == m.rows - 1) {
    scroll_up();
  } else if (m.row < m.rows) {
    ++m.row;
  }
}

// A byte that takes a cell as itself: printable ASCII.
bool is_printable_ascii(unsigned char c) { return c >= 32 && c < 127; }

// A cell that is about to hold something else stops being half of a wide
// character: the other half becomes a blank in its attribute.
void split_wide(long cell) {
  const CellKind kind = cell_at(cell).kind;
  long other = kind == CellKind::WideLeft ? cell + 1 : kind == CellKind::WideRight ? cell - 1 : -1;
  if (other >= 0) cell_at(other) = ScreenCell{U' ', {}, cell_at(other).attr, CellKind::Character};
}

// Remembers the cell just written for the combining marks that may follow,
// then moves past it, onto the next row at the right edge.
void written(long cell, int width) {
  ScreenModel& m = state.model;
  state.last_written = cell;
  m.column += width;
  if (m.column == m.columns) next_line();
  state.written_at = position_cell();
}

// A cell at the output position, which is on the screen, in the current
// attribute: a character one cell wide (kind Character) or a byte (Byte).
void put_cell(char32_t ch, CellKind kind) {
  const long cell = position_cell();
  split_wide(cell);
  cell_at(cell) = ScreenCell{ch, {}, static_cast<unsigned short>(state.model.attribute), kind};
  written(cell, 1);
}

// A character two cells wide; where only the last column is left, that cell
// becomes a blank and the character goes to the next row.
void put_wide(char32_t ch) {
  ScreenModel& m = state.model;
  const auto attr = static_cast<unsigned short>(m.attribute);
  if (m.column == m.columns - 1) {
    const long cell = position_cell();
    split_wide(cell);
    cell_at(cell) = ScreenCell{U' ', {}, attr, CellKind::Character};
    next_line();
  }
  const long cell = position_cell();
  split_wide(cell);
  split_wide(cell + 1);
  cell_at(cell) = ScreenCell{ch, {}, attr, CellKind::WideLeft};
  cell_at(cell + 1) = ScreenCell{ch, {}, attr, CellKind::WideRight};
  written(cell, 2);
}

// A combining mark joins the cell written last unless the output position
// has moved since; at most MAX_MARKS_PER_CELL a cell, the others dropped.
void put_mark(char32_t mark) {
  if (state.last_written < 0 || position_cell() != state.written_at) return;
  for (char32_t& slot : cell_at(state.last_written).marks) {
    if (slot == 0) {
      slot = mark;
      return;
    }
  }
}

// The width the C library gives a character, in a UTF-8 locale.
int character_width(char32_t ch) {
  const locale_t before = uselocale(state.width_locale);
  const int width = wcwidth(static_cast<wchar_t>(ch));
  uselocale(before);
  return width;
}

// A well-formed character of UTF-8 text, as the output position stands.
void put_character(char32_t ch) {
  if (ch == 0x200D || (ch >= 0xFE00 && ch <= 0xFE0F)) return;  // they only shape their neighbours
  if (must_not_reach_terminal(ch)) {
    put_cell(U'?', CellKind::Character);
    return;
  }
  switch (character_width(ch)) {
    case 0: put_mark(ch); break;
    case 1: put_cell(ch, CellKind::Character); break;
    case 2: put_wide(ch); break;
    default: put_cell(U'?', CellKind::Character); break;  // unknown to the C library
  }
}

// Whether the output position is on the screen; a column past the width is
// taken as the cells that follow.
bool position_on_screen() {
  const long cell = position_cell();
  if (cell < 0 || cell >= cell_count()) return false;
  set_position_cell(cell);
  return true;
}

// The bytes of an unfinished UTF-8 sequence, each a cell of its own.
void commit_pending() {
  const size_t length = std::exchange(state.pending_length, 0);
  for (size_t i = 0; i < length; ++i) {
    if (position_on_screen()) put_cell(state.pending[i], CellKind::Byte);
  }
}

void put_control(unsigned char c) {
  ScreenModel& m = state.model;
  if (c == 7) {
    if (!state.redrawing) m.bell = true;
    return;
  }
  if (!position_on_screen()) return;
  switch (c) {
    case 8:
      if (m.column > 0) {
        --m.column;
        // Backing onto half of a wide character blanks all of it.
        const long cell = position_cell();
        if (cell_at(cell).kind == CellKind::WideLeft || cell_at(cell).kind == CellKind::WideRight) {
          split_wide(cell);
          cell_at(cell) = ScreenCell{U' ', {}, cell_at(cell).attr, CellKind::Character};
        }
      }
      break;
    case 9:
      m.column = std::min((m.column | 7) + 1, m.columns - 1);
      break;
    case 10:
    case 11:
    case 12:
      next_line();
      break;
    case 13:
      m.column = 0;
      break;
    default:
      return;  // other controls are ignored
  }
  state.last_written = -1;  // the position moved: no mark joins across it
}

// One byte of text that is not printable ASCII. In a UTF-8 locale a
// sequence is gathered until it is complete or a byte cannot continue it, in
// which case its bytes are cells of their own.
void put_byte(unsigned char c) {
  if (c < 128) {
    commit_pending();
    if (is_printable_ascii(c)) {
      if (position_on_screen()) put_cell(c, CellKind::Character);
    } else {
      put_control(c);
    }
    return;
  }
  if (!state.utf8) {
    if (position_on_screen()) put_cell(c, CellKind::Byte);
    return;
  }
  if (state.pending_length > 0) {
    if (utf8_continues(state.pending[0], state.pending_length, c)) {
      state.pending[state.pending_length++] = c;
      if (state.pending_length == utf8_length(state.pending[0])) {
        const std::string_view sequence(reinterpret_cast<const char*>(state.pending),
                                        std::exchange(state.pending_length, 0));
        char32_t ch = 0;
        utf8_character(sequence, 0, ch);
        if (position_on_screen()) put_character(ch);
      }
      return;
    }
    commit_pending();
  }
  if (utf8_length(c) == 0) {
    if (position_on_screen()) put_cell(c, CellKind::Byte);
    return;
  }
  state.pending[0] = c;  // a lead byte: its sequence is gathered
  state.pending_length = 1;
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

void query_terminal_size() {
  int rows = 0;
  int columns = 0;
  if (state.terminal->size(rows, columns) && rows > 0 && columns > 0) {
    state.terminal_rows = rows;
    state.terminal_columns = columns;
  } else {
    state.terminal_rows = state.model.rows;
    state.terminal_columns = state.model.columns;
  }
}

// Whether the terminal is too small for the screens of the program: it then shows only a notice.
bool terminal_too_small() {
  return state.terminal_rows < MIN_ROWS || state.terminal_columns < MIN_COLUMNS;
}

// What a terminal too small for the program shows: one line, cut to its width, with the cursor
// after it.
ScreenModel size_notice() {
  ScreenModel notice;
  notice.rows = state.terminal_rows;
  notice.columns = state.terminal_columns;
  notice.cells.assign(static_cast<size_t>(notice.rows) * notice.columns, ScreenCell{});
  const std::string text = "Quorble needs a terminal of at least " + std::to_string(MIN_COLUMNS) +
                           " x " + std::to_string(MIN_ROWS) + " (this one is " +
                           std::to_string(state.terminal_columns) + " x " +
                           std::to_string(state.terminal_rows) + ")";
  const int shown = std::min(static_cast<int>(text.size()), notice.columns);
  for (int i = 0; i < shown; ++i) {
    notice.cells[static_cast<size_t>(i)].ch = static_cast<unsigned char>(text[i]);
  }
  notice.cursor_column = std::min(shown, notice.columns - 1);
  notice.bell = state.model.bell;
  return notice;
}

// Sends what changed; false when the screen is gone.
bool render() {
  ScreenModel& m = state.model;
  const ScreenModel notice = terminal_too_small() ? size_notice() : ScreenModel{};
  const ScreenModel& shown = terminal_too_small() ? notice : m;
  std::string bytes =
      state.renderer.update(shown, state.terminal_rows, state.terminal_columns, state.utf8);
  m.bell = false;
  state.terminal->set_reset_string(
      state.renderer.reset_string(shown, state.terminal_rows, state.terminal_columns));
  return bytes.empty() || state.terminal->write(bytes);
}

// The console's own routines, without the log.
void move_to(int row, int column);
void erase_to_end();
void put_text(const unsigned char* p, const unsigned char* end);
void flush_cursor();
void set_attribute(int attribute);

// A blank model of rows x columns, as the console opens it.
void blank_model(int rows, int columns) {
  ScreenModel& m = state.model;
  m = ScreenModel{};
  m.rows = rows;
  m.columns = columns;
  m.cells.assign(static_cast<size_t>(rows) * columns, ScreenCell{});
  state.pending_length = 0;
  state.last_written = -1;
  state.written_at = -1;
}

// The model at a new size: what was drawn since the last erase of the whole screen, drawn again
// into it. Where the log was given up, the cells as they stand, cut or padded.
void redraw_at(int rows, int columns) {
  const bool bell = state.model.bell;
  if (!state.drawn.complete()) {
    const ScreenModel old = std::move(state.model);
    blank_model(rows, columns);
    ScreenModel& m = state.model;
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
  blank_model(rows, columns);
  state.redrawing = true;
  for (const DrawLog::Entry& entry : state.drawn.entries()) {
    switch (entry.op) {
      case DrawLog::Op::Move: move_to(entry.a, entry.b); break;
      case DrawLog::Op::Erase: erase_to_end(); break;
      case DrawLog::Op::Text: {
        const std::string_view bytes = state.drawn.text_of(entry);
        const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
        put_text(text, text + bytes.size());
        break;
      }
      case DrawLog::Op::Flush: flush_cursor(); break;
      case DrawLog::Op::Attribute: set_attribute(entry.a); break;
      case DrawLog::Op::Cursor:
        state.model.cursor_row = std::min(entry.a, rows - 1);
        state.model.cursor_column = std::min(entry.b, columns - 1);
        break;
    }
  }
  state.redrawing = false;
  state.model.bell = bell;
}

// The terminal may have changed size, or shows something else now (a resume): the model takes
// the terminal's size and everything is drawn again.
void terminal_changed() {
  query_terminal_size();
  int rows = 0;
  int columns = 0;
  int reported_rows = 0;
  int reported_columns = 0;
  const bool known = state.terminal->size(reported_rows, reported_columns);
  model_size_for(reported_rows, reported_columns, known, rows, columns);
  if (rows != state.model.rows || columns != state.model.columns) redraw_at(rows, columns);
  state.renderer.invalidate();
}

[[noreturn]] void input_ended() { throw RunEnded{RunEnded::Reason::InputEnded}; }

// Ctrl-C or Ctrl-Z among the keys read but not yet taken acts at once, before the keys typed
// ahead of it: while the terminal is too small to show the program, and during a long
// generation. Ctrl-Z suspends only when the keyboard is a terminal.
void act_on_break_keys() {
  for (;;) {
    const bool suspends = state.terminal->is_terminal();
    const int key = state.decoder.take_first_of(CTRL_C, suspends ? CTRL_Z : CTRL_C,
                                                state.scan_code_next);
    if (key < 0) return;
    if (key == CTRL_C) throw RunEnded{RunEnded::Reason::Interrupt};
    state.terminal->suspend();
    terminal_changed();
  }
}

// Reads what the terminal has for the program: key bytes into the decoder, a size change or a
// resume into the model. timeout_ms as for TerminalPort::wait(). False on a timeout.
bool take_from_terminal(int timeout_ms) {
  unsigned char buffer[256];
  size_t count = 0;
  switch (state.terminal->wait(buffer, sizeof buffer, count, timeout_ms)) {
    case TerminalPort::Event::Input: {
      int64_t now = state.terminal->now_ms();
      for (size_t i = 0; i < count; ++i) state.decoder.feed(buffer[i], now);
      return true;
    }
    case TerminalPort::Event::Timeout:
      state.decoder.tick(state.terminal->now_ms());
      return false;
    case TerminalPort::Event::Repaint:
      terminal_changed();
      return true;
    case TerminalPort::Event::Ended:
      input_ended();
  }
  return true;
}

// The next read of the decoder, waiting for bytes as long as it needs. While the terminal is too
// small the keys are kept, but for Ctrl-C and Ctrl-Z, until it is large enough again.
int next_decoded_read() {
  for (;;) {
    if (terminal_too_small()) {
      act_on_break_keys();
    } else if (state.decoder.has_read()) {
      return state.decoder.take_read();
    }
    if (!render()) input_ended();
    int timeout = -1;
    int64_t deadline = state.decoder.deadline();
    if (deadline >= 0) {
      timeout = static_cast<int>(std::max<int64_t>(0, deadline - state.terminal->now_ms()));
    }
    take_from_terminal(timeout);
  }
}

// Keeps the bytes of the keystroke read c begins for console_key_bytes(): c,
// and the rest of a typed character, ready with its first byte.
int keep_key_bytes(int c) {
  state.key_bytes[0] = static_cast<char>(c);
  state.key_length = 1;
  while (state.decoder.continues_character() && state.key_length < sizeof state.key_bytes) {
    state.key_bytes[state.key_length++] = static_cast<char>(state.decoder.take_read());
  }
  return c;
}

void move_to(int row, int column) {
  commit_pending();
  state.model.row = row;
  state.model.column = column;
}

void erase_to_end() {
  commit_pending();
  long cell = std::max(0L, position_cell());
  if (cell >= cell_count()) return;
  split_wide(cell);
  std::fill(state.model.cells.begin() + cell, state.model.cells.end(), ScreenCell{});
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

void put_text(const unsigned char* p, const unsigned char* const end) {
  ScreenModel& m = state.model;
  if (m.cells.empty()) return;
  while (p < end) {
    if (state.pending_length > 0 || m.row < 0 || m.row >= m.rows || m.column < 0 ||
        m.column >= m.columns || !is_printable_ascii(*p)) {
      put_byte(*p++);
      continue;
    }
    // A run of printable ASCII within the row, stored as put_byte would store it.
    const size_t room = static_cast<size_t>(m.columns - m.column);
    const size_t run = ascii_run(p, std::min(room, static_cast<size_t>(end - p)));
    const long first = position_cell();
    const long last = first + static_cast<long>(run) - 1;
    split_wide(first);
    split_wide(last);
    ScreenCell* cells = &cell_at(first);
    const auto attr = static_cast<unsigned short>(m.attribute);
    for (size_t i = 0; i < run; ++i) cells[i] = ScreenCell{p[i], {}, attr, CellKind::Character};
    p += run;
    m.column += static_cast<int>(run) - 1;
    written(last, 1);
  }
}

void flush_cursor() {
  commit_pending();
  ScreenModel& m = state.model;
  long cell = position_cell();
  if (m.columns > 0 && cell >= 0 && m.column >= m.columns) {
    m.cursor_row = static_cast<int>(cell / m.columns);
    m.cursor_column = static_cast<int>(cell % m.columns);
  } else {
    m.cursor_row = m.row;
    m.cursor_column = m.column;
  }
}

void set_attribute(int attribute) {
  // A sequence begun in one attribute is not finished in another.
  if (attribute != state.model.attribute) commit_pending();
  state.model.attribute = attribute;
}

}  // namespace

void console_open() {
  if (state.open) return;
  state.terminal = state.installed ? state.installed : fd_terminal();
  state.terminal->open();
  int rows = 0;
  int columns = 0;
  const bool known = state.terminal->size(rows, columns);
  int model_rows = 0;
  int model_columns = 0;
  model_size_for(rows, columns, known, model_rows, model_columns);
  blank_model(model_rows, model_columns);
  state.drawn.clear();
  state.utf8 = state.terminal->utf8();
  state.width_locale = state.utf8 ? utf8_width_locale() : locale_t{};
  query_terminal_size();
  state.renderer = Renderer{};
  state.renderer.invalidate();
  state.decoder.reset();
  state.decoder.set_utf8(state.utf8);
  state.scan_code_next = false;
  state.key_length = 0;
  state.open = true;
}

void console_close() {
  if (!state.open) return;
  commit_pending();
  ScreenModel& m = state.model;
  m.cursor_row = m.row;
  m.cursor_column = m.column;
  if (render()) {
    const ScreenModel notice = terminal_too_small() ? size_notice() : ScreenModel{};
    state.terminal->write(state.renderer.finish(terminal_too_small() ? notice : m,
                                                state.terminal_rows, state.terminal_columns));
  }
  state.terminal->close();
  state.terminal.reset();
  state.open = false;
  std::string held = std::exchange(state.held_messages, std::string{});
  write_standard_error(held);
}

void console_move(int row, int column) {
  state.drawn.move(row, column);
  move_to(row, column);
}

void console_erase_to_end() {
  const ScreenModel& m = state.model;
  state.drawn.erase(m.attribute, m.cursor_row, m.cursor_column);
  erase_to_end();
}

void console_put_text(const char* text) {
  const std::string_view bytes(text);
  state.drawn.text(bytes);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  put_text(p, p + bytes.size());
}

void console_flush_cursor() {
  state.drawn.flush();
  flush_cursor();
}

void console_set_attribute(int attribute) {
  state.drawn.attribute(attribute);
  set_attribute(attribute);
}

void console_update() {
  if (state.open && !render()) input_ended();
}

void console_poll_keys() {
  if (!state.open || !state.terminal->is_terminal()) return;
  while (take_from_terminal(0)) {
  }
  act_on_break_keys();
}

int console_read_char() {
  if (!state.open) input_ended();
  for (;;) {
    int c = next_decoded_read();
    if (std::exchange(state.scan_code_next, false)) return keep_key_bytes(c);
    if (c == 0) {
      state.scan_code_next = true;
      state.key_length = 0;
      return c;
    }
    if (c == CTRL_C) throw RunEnded{RunEnded::Reason::Interrupt};
    if (c == CTRL_Z && state.terminal->is_terminal()) {
      state.terminal->suspend();
      terminal_changed();
      continue;
    }
    return keep_key_bytes(c);
  }
}

std::string_view console_key_bytes() { return {state.key_bytes, state.key_length}; }

void report_error(std::string_view message) {
  if (state.capture != nullptr) {
    state.capture->append(message);
  } else if (state.open && state.terminal->shares_standard_error()) {
    state.held_messages.append(message);
  } else {
    write_standard_error(message);
  }
}

const ScreenModel& console_screen() { return state.model; }

bool console_is_open() { return state.open; }

void console_use_terminal(std::shared_ptr<TerminalPort> terminal) {
  state.installed = std::move(terminal);
}

void console_capture_messages(std::string* sink) { state.capture = sink; }

void console_reset() { state = ConsoleState{}; }
