// The save command: appends the current text to a file named at the first save.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <functional>

// Always returns 1. A save adds the whole text and its line feed to the file or, when a write
// fails part-way (a full disk), leaves the file as it was before it and says so in the message
// box.
int save_text();
// The two-line message box on rows 22 and 23; returns after a key.
void show_error(const char* message);

// The file the program read its templates from (still open); saving never
// opens that file, however it is named.
void save_protect_source(std::FILE* source);
// Closes the save file, if one is open (at shutdown).
void save_close();
// Closes the save file, if one is open, and forgets its name, the protected
// source and an installed writer (tests only).
void save_reset();

// The call that puts a save's bytes into the save file, as write(2) does: the bytes written, or
// -1 with errno. A seam for tests, which stand in a writer that fails part-way.
using SaveWriter = std::function<ssize_t(int fd, const void* bytes, size_t count)>;
// The writer every save uses from now on; an empty one is write(2) itself.
void save_use_writer(SaveWriter writer);
