// The console: an in-memory model of a text screen and the keyboard behind it.
//
// Every routine acts on the model only. The renderer (renderer.h) brings the
// real terminal up to date with the model before every blocking key read, at
// console_update() and at close, so output becomes visible without a flush while the visible
// cursor stays where it was last put by console_flush_cursor().
#pragma once

#include <locale.h>

#include <cstddef>
#include <string_view>

#include "console/draw_log.h"
#include "console/key_decoder.h"
#include "console/renderer.h"
#include "console/screen_model.h"

class Messages;
class TerminalPort;

// One console: its screen model, the terminal it draws on and reads keys from, the renderer
// between them, the key decoder and what was drawn since the last erase of the whole screen.
// The program's main makes it and hands it down; the routines below are all that use its
// members.
struct Console {
  // Over terminal, writing the program's messages to messages; both must outlive it. Closed
  // until console_open().
  Console(TerminalPort& terminal, Messages& messages);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  TerminalPort& terminal;
  Messages& messages;
  bool open = false;
  ScreenModel model;
  int terminal_rows = 0;
  int terminal_columns = 0;
  bool utf8 = false;
  locale_t width_locale{};  // whose wcwidth() tells a character's width (utf8 only)
  locale_t own_locale{};    // a locale made for that, if one was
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
};

// Takes over the screen: a blank model at the terminal's size but never
// smaller than 24 x 80 (25 x 80 when the terminal tells no size), the output
// position at (0, 0); the first update clears the terminal. When the terminal
// changes size, the model takes the new size and what was drawn since the
// screen was last erased whole is drawn again into it (draw_log.h). While the
// terminal is smaller than 80 x 24 it shows only a notice of the size needed,
// and key reads wait, keeping the keys typed, until it is large enough; Ctrl-C
// and Ctrl-Z typed meanwhile act at once. While it is open on the terminal that
// standard error shows on, the console holds the program's messages.
void console_open(Console& console);
// Renders the model, puts the terminal cursor at the output position (and on
// the next line when that is not column 0) and gives the terminal back; then
// the messages held are written.
void console_close(Console& console);
void console_move(Console& console, int row, int column);
void console_erase_to_end(Console& console);
void console_put_text(Console& console, const char* text);
void console_flush_cursor(Console& console);
void console_set_attribute(Console& console, int attribute);
// Brings the terminal up to date with the model now, as a key read does: for
// a screen that must show while the program works without reading a key (the
// title screen while the source is read). Ends the run (throws RunEnded) when
// the screen is gone.
void console_update(Console& console);
// Reads the keys typed so far without waiting, for a program busy with something long: Ctrl-C
// ends the run (throws RunEnded) and Ctrl-Z suspends at once, a size change is taken in; every
// other key is kept for the next key read. Only when the keyboard is a terminal: keys from a
// file or a pipe keep their order.
void console_poll_keys(Console& console);
// Waits for one keystroke: its character, or 0 and then its scan code.
// Ends the run (throws RunEnded) on Ctrl-C, or when the keyboard or the screen
// is gone. In a UTF-8 locale a typed character of several bytes is one
// keystroke: the read returns its first byte and takes the others with it.
int console_read_char(Console& console);
// The bytes of what console_read_char() last returned: its one byte (a scan
// code too), or all the bytes of a typed UTF-8 character; empty after a 0.
std::string_view console_key_bytes(const Console& console);

// Ends the run from deep code: thrown by a key read (Ctrl-C, the keyboard
// gone) or by a fatal condition, caught only in main(), which closes the
// console and the save file, writes the message, if any, and exits.
struct RunEnded {
  enum class Reason { Interrupt, InputEnded, Fatal };
  Reason reason;
  const char* message = nullptr;  // for Fatal
};

const ScreenModel& console_screen(const Console& console);
bool console_is_open(const Console& console);
