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

// A place in the source: a line, from 1, and a byte column of that line, from 1. Every byte of
// the file counts, a carriage return too (the reader drops it, but an editor shows it), so the
// column is the byte offset in the line as the file holds it, plus one. A tab is one byte.
struct SourcePlace {
  long long line = 0;
  long long column = 0;  // 0: not known
  // Where the place stands on the screen (common/screen_column.h), when the watcher of the read
  // asked for it (SourceWatcher::screen_columns()); 0: not known. Only the place where a stretch
  // begins has one.
  long long screen = 0;
  bool operator==(const SourcePlace&) const = default;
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
  // The stretch at fault, end excluded, beginning on line (column 0 where it has none there):
  // the character that does not belong (an empty stretch at the end of input), the character
  // that does not fit, the "/*" of an unterminated comment, the "{" of an unfinished
  // alternative or the name of an unfinished definition, the "{" to "}" of an alternative too
  // many, the first character of a definition too many.
  SourcePlace begin;
  SourcePlace end;
  // For a syntax error the character that does not belong there ("{", ":", "|", EOF); for an
  // end of input whether it came inside an alternative.
  int character = 0;
  bool in_alternative = false;
};

// Bytes kept of a skipped stretch's text (SourceWatcher::Skipped): enough to show it, however
// much was skipped.
constexpr size_t SKIPPED_TEXT_KEPT = 64;
// Bytes kept of the last word of a skipped stretch: one more than a reference's name may hold,
// so that a word cut to it still names no template.
constexpr size_t SKIPPED_WORD_KEPT = 256;

// Follows a read for a program that reports on the source (the checker, a language server):
// where each part of a definition stands, with the text as it was read (zero bytes included,
// before a copy cuts them off; carriage returns dropped). The reader keeps nothing for a
// watcher but the token it reads anyway and a few hundred bytes of each skipped stretch, so a
// watcher sees an endless source go by in bounded memory.
class SourceWatcher {
 public:
  // Where a stretch of skipped characters lies within a definition.
  enum class Gap {
    AfterName,         // between a name ended by whitespace and its first separator
    AfterIntroducer,   // between ":" or "|" and the "{" it introduces
    AfterAlternative,  // between "}" and the next separator
  };
  // The name of a definition: [begin, end) on one line. A name that begins with a "/" the top
  // level remembered begins at that "/"; end is its terminator (a blank or ":"), excluded.
  struct Name {
    SourcePlace begin;
    SourcePlace end;
    std::string_view text;
  };
  // An alternative: its "{", the first byte of its text (right after the "{"), and its closing
  // "}"; the text is [text_begin, close), the alternative with its braces [open, close + 1).
  struct Alternative {
    SourcePlace open;
    SourcePlace text_begin;
    SourcePlace close;
    std::string_view text;
  };
  // Characters the reader discarded within a definition, [begin, end): from the first one (end,
  // when none was) up to the separator (":", "|", "{", ";") or the end of input that ended them.
  struct Skipped {
    Gap gap;
    SourcePlace begin;
    SourcePlace end;
    int separator;  // ":", "|", "{", ";" or EOF
    // The first character that is neither a blank nor part of a whole "/* ... */" remark (whose
    // opening star may also close it, as at the top level), and the place right after the last
    // character that is not a blank; both end when there is none.
    SourcePlace written;
    SourcePlace written_end;
    // From written on, at most SKIPPED_TEXT_KEPT bytes; empty when there is nothing written.
    std::string_view written_text;
    // The last run of characters that are not blanks (a remark's included), from its start,
    // at most SKIPPED_WORD_KEPT bytes; empty when the stretch holds only blanks.
    SourcePlace last_word;
    std::string_view last_word_text;
  };
  // How the reader counts the screen column of each place it tells of (SourcePlace::screen):
  // not at all, a column a byte, or as a terminal in a UTF-8 locale shows the line.
  enum class Screen { None, Bytes, Utf8 };
  virtual ~SourceWatcher() = default;
  // Asked once, when the read begins.
  virtual Screen screen_columns() const { return Screen::None; }
  // Definition index begins with its name.
  virtual void definition(int index, const Name& name) = 0;
  // An alternative of definition index, once read whole.
  virtual void alternative(int index, const Alternative& alternative) = 0;
  // A stretch of definition index that the reader discarded, once its separator was read.
  virtual void skipped(int index, const Skipped& skipped) = 0;
  // The read reached the end of input at the top level, at place: the end of the file, or the
  // Ctrl-Z byte that ended it there.
  virtual void ended(SourcePlace place) { (void)place; }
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
