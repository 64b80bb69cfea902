// Key codes and the one-line editor used by the prompts.
#pragma once

constexpr int KEY_UP = 128;
constexpr int KEY_DOWN = 129;
constexpr int KEY_LEFT = 130;
constexpr int KEY_RIGHT = 131;
constexpr int KEY_HOME = 132;
constexpr int KEY_END = 133;
constexpr int KEY_ENTER_DONE = 1;
constexpr int LINE_INPUT_SIZE = 256;

// One key: its character (echoed when echo is on), or 128 to 133 for a key
// without one.
int get_key(bool echo);
// Reads a line into buffer (LINE_INPUT_SIZE bytes) at (row, column); returns
// KEY_ENTER_DONE for Enter, else the code of the key that ended the line.
int edit_line(char* buffer, int row, int column);
