// Reads a source file of templates into the template table.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

constexpr int SOURCE_TOKEN_SIZE = 4096;  // a name or an alternative holds at most 4095 characters

// Reads the whole file; 1 when it was read and defined at least one template,
// else 0 after writing what went wrong (nothing for a file without any
// definition). Does not close the file. Besides the format's own errors it
// stops at a 257th definition, a name or an alternative of more than 4095
// characters and a 32768th alternative of one template, each with a message
// naming the line.
int read_source(std::FILE* file);

// Opens the source file for reading; nullptr when it does not open or is a directory (which
// would read as an empty file).
std::FILE* open_source(const char* path);

// What a program writes when its source cannot be used: the file did not open, or read_source()
// failed (after its own message, if any).
std::string source_open_error(std::string_view path);
inline constexpr char SOURCE_READ_ERROR[] =
    "Error reading source file -- please correct and try again.\n";
int skip_comment(std::FILE* file);
int read_template(std::FILE* file, int first, int previous);
