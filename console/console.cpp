// The console model and the routines that act on it.
//
// The model is a grid of byte-and-attribute cells with an output position, a
// current attribute and a visible cursor. Key reads go through the key
// decoder; before every blocking read the renderer brings the terminal up to
// date with the model.
#include "console/console.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "console/key_decoder.h"
#include "console/renderer.h"
#include "console/terminal.h"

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
  Renderer renderer;
  KeyDecoder decoder;
  bool scan_code_next = false;  // the last read was the 0 of a two-read key
  std::string held_messages;
  std::string* capture = nullptr;
};

ConsoleState state;

void write_standard_error(std::string_view text) { write_all(STDERR_FILENO, text, -1); }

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

void scroll_up() {
  ScreenModel& m = state.model;
  std::move(m.cells.begin() + m.columns, m.cells.end(), m.cells.begin());
  std::fill(m.cells.end() - m.columns, m.cells.end(), ScreenCell{});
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

// A byte that takes a cell of its own: not a control character.
bool takes_a_cell(unsigned char c) { return c >= 32 && c != 127; }

void put_char(unsigned char c) {
  ScreenModel& m = state.model;
  long cell = position_cell();
  if (cell < 0 || cell >= cell_count()) return;  // beyond the screen: dropped
  set_position_cell(cell);
  switch (c) {
    case 7:
      m.bell = true;
      return;
    case 8:
      if (m.column > 0) --m.column;
      return;
    case 9:
      m.column = std::min((m.column | 7) + 1, m.columns - 1);
      return;
    case 10:
    case 11:
    case 12:
      next_line();
      return;
    case 13:
      m.column = 0;
      return;
    default:
      break;
  }
  if (!takes_a_cell(c)) return;
  m.cells[static_cast<size_t>(cell)] = ScreenCell{c, static_cast<unsigned char>(m.attribute)};
  if (++m.column == m.columns) next_line();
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

// Sends what changed; false when the screen is gone.
bool render() {
  ScreenModel& m = state.model;
  std::string bytes = state.renderer.update(m, state.terminal_rows, state.terminal_columns,
                                            state.utf8);
  m.bell = false;
  state.terminal->set_reset_string(
      state.renderer.reset_string(m, state.terminal_rows, state.terminal_columns));
  return bytes.empty() || state.terminal->write(bytes);
}

[[noreturn]] void input_ended() { throw RunEnded{RunEnded::Reason::InputEnded}; }

// The next read of the decoder, waiting for bytes as long as it needs.
int next_decoded_read() {
  unsigned char buffer[256];
  while (!state.decoder.has_read()) {
    if (!render()) input_ended();
    int timeout = -1;
    int64_t deadline = state.decoder.deadline();
    if (deadline >= 0) {
      timeout = static_cast<int>(std::max<int64_t>(0, deadline - state.terminal->now_ms()));
    }
    size_t count = 0;
    switch (state.terminal->wait(buffer, sizeof buffer, count, timeout)) {
      case TerminalPort::Event::Input: {
        int64_t now = state.terminal->now_ms();
        for (size_t i = 0; i < count; ++i) state.decoder.feed(buffer[i], now);
        break;
      }
      case TerminalPort::Event::Timeout:
        state.decoder.tick(state.terminal->now_ms());
        break;
      case TerminalPort::Event::Repaint:
        query_terminal_size();
        state.renderer.invalidate();
        break;
      case TerminalPort::Event::Ended:
        input_ended();
    }
  }
  return state.decoder.take_read();
}

}  // namespace

std::string ScreenModel::row_text(int r) const {
  std::string text;
  text.reserve(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) text.push_back(static_cast<char>(at(r, c).ch));
  return text;
}

void console_open() {
  if (state.open) return;
  state.terminal = state.installed ? state.installed : fd_terminal();
  state.terminal->open();
  int rows = 0;
  int columns = 0;
  if (state.terminal->size(rows, columns) && rows > 0 && columns > 0) {
    rows = std::max(rows, MIN_ROWS);
    columns = std::max(columns, MIN_COLUMNS);
  } else {
    rows = DEFAULT_ROWS;
    columns = MIN_COLUMNS;
  }
  ScreenModel& m = state.model;
  m = ScreenModel{};
  m.rows = rows;
  m.columns = columns;
  m.cells.assign(static_cast<size_t>(rows) * columns, ScreenCell{});
  state.utf8 = state.terminal->utf8();
  query_terminal_size();
  state.renderer = Renderer{};
  state.renderer.invalidate();
  state.decoder.reset();
  state.scan_code_next = false;
  state.open = true;
}

void console_close() {
  if (!state.open) return;
  ScreenModel& m = state.model;
  m.cursor_row = m.row;
  m.cursor_column = m.column;
  if (render()) {
    state.terminal->write(
        state.renderer.finish(m, state.terminal_rows, state.terminal_columns));
  }
  state.terminal->close();
  state.terminal.reset();
  state.open = false;
  std::string held = std::exchange(state.held_messages, std::string{});
  write_standard_error(held);
}

void console_move(int row, int column) {
  state.model.row = row;
  state.model.column = column;
}

void console_erase_to_end() {
  long cell = std::max(0L, position_cell());
  if (cell >= cell_count()) return;
  std::fill(state.model.cells.begin() + cell, state.model.cells.end(), ScreenCell{});
}

namespace {

// How many of the first n bytes of text take a cell each, counted up to the first control.
size_t ordinary_run(const unsigned char* text, size_t n) {
  size_t run = 0;
  // Eight bytes at a time: a byte below 32 or equal to 127 sets its high bit in `controls`
  // (the usual carry trick; a false mark can only stand above a true one).
  constexpr uint64_t ONES = 0x0101010101010101u;
  constexpr uint64_t HIGHS = 0x8080808080808080u;
  if constexpr (std::endian::native == std::endian::little) {
    for (; run + 8 <= n; run += 8) {
      uint64_t word;
      std::memcpy(&word, text + run, 8);
      const uint64_t low = (word - ONES * 32) & ~word & HIGHS;
      const uint64_t del = word ^ (ONES * 127);
      const uint64_t controls = low | ((del - ONES) & ~del & HIGHS);
      if (controls != 0) return run + static_cast<size_t>(std::countr_zero(controls) / 8);
    }
  }
  while (run < n && takes_a_cell(text[run])) ++run;
  return run;
}

}  // namespace

void console_put_text(const char* text) {
  ScreenModel& m = state.model;
  if (m.cells.empty()) return;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = p + std::strlen(text);
  while (p < end) {
    if (m.row < 0 || m.row >= m.rows || m.column < 0 || m.column >= m.columns ||
        !takes_a_cell(*p)) {
      put_char(*p++);
      continue;
    }
    // A run of ordinary characters within the row, stored as put_char would store them.
    const size_t room = static_cast<size_t>(m.columns - m.column);
    const size_t run = ordinary_run(p, std::min(room, static_cast<size_t>(end - p)));
    ScreenCell* cells = m.cells.data() + static_cast<size_t>(m.row) * m.columns + m.column;
    const auto attr = static_cast<unsigned char>(m.attribute);
    for (size_t i = 0; i < run; ++i) cells[i] = ScreenCell{p[i], attr};
    p += run;
    m.column += static_cast<int>(run);
    if (m.column == m.columns) next_line();
  }
}

void console_flush_cursor() {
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

void console_set_attribute(int attribute) { state.model.attribute = attribute; }

void console_update() {
  if (state.open && !render()) input_ended();
}

int console_read_char() {
  if (!state.open) input_ended();
  for (;;) {
    int c = next_decoded_read();
    if (std::exchange(state.scan_code_next, false)) return c;
    if (c == 0) {
      state.scan_code_next = true;
      return c;
    }
    if (c == CTRL_C) throw RunEnded{RunEnded::Reason::Interrupt};
    if (c == CTRL_Z && state.terminal->is_terminal()) {
      state.terminal->suspend();
      query_terminal_size();
      state.renderer.invalidate();
      continue;
    }
    return c;
  }
}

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
