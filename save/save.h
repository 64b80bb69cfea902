// The save command: appends the current text to a file named at the first save.
#pragma once

#include <cstdio>

// Always returns 1.
int save_text();
// The two-line message box on rows 22 and 23; returns after a key.
void show_error(const char* message);

// The file the program read its templates from (still open); saving never
// opens that file, however it is named.
void save_protect_source(std::FILE* source);
// Closes the save file, if one is open (at shutdown).
void save_close();
// Closes the save file, if one is open, and forgets its name and the protected
// source (tests only).
void save_reset();
