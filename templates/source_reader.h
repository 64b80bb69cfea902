// Reads a source file of templates into the template table.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "templates/template_table.h"

class Messages;

constexpr int SOURCE_TOKEN_SIZE = 4096;  // a name or an alternative holds at most 4095 characters

// Why a read stopped, in the reader's own words.
enum class ReadErrorKind {
  None,                 // the read did not fail (a file without any definition included)
  Syntax,               // "syntax error"
  EndInTemplate,        // "EOF found while parsing template"
  EndInComment,         // "EOF found while skipping comment"
  TooManyTemplates,     // "too many templates (at most 256)"
  TooLong,              // "name or alternative too long (at most 4095 characters)"
  TooManyAlternatives,  // "too many alternatives (at most 32767)"
};

// The error that stopped a read. The reader writes it as "Error: WORDS at line LINE\n"; an end of
// input inside a definition or a comment as "Error: WORDS\n", a comment's followed by "Error
// skipping comment at line LINE\n".
struct ReadError {
  ReadErrorKind kind = ReadErrorKind::None;
  std::string words;
  // Where the error is: the line the reader had reached, or, for an end of input, the line where
  // the unfinished comment, definition or alternative ("{") starts.
  long long line = 0;
};

// Follows a read for a program that reports on the source: where each part of a definition
// starts, with the text as it was read (zero bytes included, before a copy cuts them off).
class SourceWatcher {
 public:
  // Where a stretch of skipped characters lies within a definition.
  enum class Gap {
    AfterName,         // between a name ended by whitespace and its first separator
    AfterIntroducer,   // between ":" or "|" and the "{" it introduces
    AfterAlternative,  // between "}" and the next separator
  };
  virtual ~SourceWatcher() = default;
  // Definition index begins on line with its name.
  virtual void definition(int index, long long line, std::string_view name) = 0;
  // An alternative of definition index, whose "{" stands on line.
  virtual void alternative(int index, long long line, std::string_view text) = 0;
  // Characters of definition index that the reader discarded, from line on, up to the separator
  // (":", "|", "{", ";", or EOF) that ended them.
  virtual void skipped(int index, Gap gap, long long line, std::string_view text,
                       int separator) = 0;
};

// The reader's parse: reads the whole file into table (emptied first) and returns the error that
// stopped it, kind None when there was none (a file without any definition included). Writes
// nothing. Besides the format's own errors it stops at a 257th definition, a name or an
// alternative of more than 4095 characters and a 32768th alternative of one template. A
// watcher, when given, follows the whole read. Does not close the file.
ReadError parse_source(TemplateTable& table, std::FILE* file, SourceWatcher* watcher = nullptr);

// Reads the whole file into table with parse_source(); 1 when it was read and defined at least
// one template, else 0 after writing what went wrong to messages (nothing for a file without any
// definition): "Error: WORDS at line LINE\n", for an end of input "Error: WORDS\n", after an
// unterminated comment "Error skipping comment at line LINE\n" too.
int read_source(TemplateTable& table, std::FILE* file, Messages& messages);

// Opens the source file for reading; nullptr when it does not open or is a directory (which
// would read as an empty file), with errno saying why (EISDIR for a directory).
std::FILE* open_source(const char* path);

// What quorble writes when its source cannot be used: the file did not open (its name with its
// control bytes escaped, as shown_text() in common/utf8.h shows them with utf8), or
// read_source() failed (after its own message, if any).
std::string source_open_error(std::string_view path, bool utf8);
inline constexpr char SOURCE_READ_ERROR[] =
    "Error reading source file -- please correct and try again.\n";
