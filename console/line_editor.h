// Key codes and the one-line editor used by the prompts.
#pragma once

struct Console;

constexpr int KEY_UP = 128;
constexpr int KEY_DOWN = 129;
constexpr int KEY_LEFT = 130;
constexpr int KEY_RIGHT = 131;
constexpr int KEY_HOME = 132;
constexpr int KEY_END = 133;
constexpr int KEY_ENTER_DONE = 1;
constexpr int LINE_INPUT_SIZE = 256;

// One key: its character (echoed when echo is on), or 128 to 133 for a key
// without one. A typed UTF-8 character is one key: the code is its first byte
// (194 to 244), console_key_bytes() holds all of them, and the echo writes it
// whole.
int get_key(Console& console, bool echo);
// Reads a line into buffer (LINE_INPUT_SIZE bytes) at (row, column); returns
// KEY_ENTER_DONE for Enter, else the code of the key that ended the line.
// A character is stored with all its bytes, or refused with a bell when they
// do not all fit; backspace takes back the last character typed and the cells
// it took on screen.
int edit_line(Console& console, char* buffer, int row, int column);
