// The save command: appends the current text to the save file, named at the first save.
#pragma once

class SaveFile;
struct Console;

// Always returns 1. The first save asks on the console for the file's name until one opens; a
// save adds the whole text and its line feed to the file or, when a write fails part-way (a
// full disk), leaves the file as it was before it and says so in the message box.
int save_text(SaveFile& file, Console& console, const char* text);
// The two-line message box on rows 22 and 23; returns after a key.
void show_error(Console& console, const char* message);
