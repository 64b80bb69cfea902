// The console: an in-memory model of a text screen and the keyboard behind it.
//
// Every routine acts on the model only. The renderer (renderer.h) brings the
// real terminal up to date with the model before every blocking key read, at
// console_update() and at close, so output becomes visible without a flush while the visible
// cursor stays where it was last put by console_flush_cursor().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/screen_model.h"

class TerminalPort;

// Takes over the screen: a blank model at the terminal's size but never
// smaller than 24 x 80 (25 x 80 when the terminal tells no size), the output
// position at (0, 0); the first update clears the terminal. When the terminal
// changes size, the model takes the new size and what was drawn since the
// screen was last erased whole is drawn again into it (draw_log.h). While the
// terminal is smaller than 80 x 24 it shows only a notice of the size needed,
// and key reads wait, keeping the keys typed, until it is large enough; Ctrl-C
// and Ctrl-Z typed meanwhile act at once. Uses the terminal
// installed by console_use_terminal(), or the process's own terminal
// (standard input and output) when none was installed.
void console_open();
// Renders the model, puts the terminal cursor at the output position (and on
// the next line when that is not column 0) and gives the terminal back.
void console_close();
void console_move(int row, int column);
void console_erase_to_end();
void console_put_text(const char* text);
void console_flush_cursor();
void console_set_attribute(int attribute);
// Brings the terminal up to date with the model now, as a key read does: for
// a screen that must show while the program works without reading a key (the
// title screen while the source is read). Ends the run (throws RunEnded) when
// the screen is gone.
void console_update();
// Reads the keys typed so far without waiting, for a program busy with something long: Ctrl-C
// ends the run (throws RunEnded) and Ctrl-Z suspends at once, a size change is taken in; every
// other key is kept for the next key read. Only when the keyboard is a terminal: keys from a
// file or a pipe keep their order.
void console_poll_keys();
// Waits for one keystroke: its character, or 0 and then its scan code.
// Ends the run (throws RunEnded) on Ctrl-C, or when the keyboard or the screen
// is gone. In a UTF-8 locale a typed character of several bytes is one
// keystroke: the read returns its first byte and takes the others with it.
int console_read_char();
// The bytes of what console_read_char() last returned: its one byte (a scan
// code too), or all the bytes of a typed UTF-8 character; empty after a 0.
std::string_view console_key_bytes();

// The program's own messages (the fatal ones and the reader's). While the
// console is open on the same terminal as standard error they are held and
// written, in order, right after console_close(); otherwise at once.
void report_error(std::string_view message);

// Ends the run from deep code: thrown by a key read (Ctrl-C, the keyboard
// gone) or by a fatal condition, caught only in main(), which closes the
// console and the save file, writes the message, if any, and exits.
struct RunEnded {
  enum class Reason { Interrupt, InputEnded, Fatal };
  Reason reason;
  const char* message = nullptr;  // for Fatal
};

const ScreenModel& console_screen();
bool console_is_open();

// Seams for tests and fuzz targets.
// Installs the terminal the next console_open() uses (nullptr: the process's own).
void console_use_terminal(std::shared_ptr<TerminalPort> terminal);
// Messages go to this string instead of standard error (nullptr: standard error).
void console_capture_messages(std::string* sink);
// Forgets everything: the console closed without touching any terminal, no
// terminal installed, no held messages, no capture.
void console_reset();
