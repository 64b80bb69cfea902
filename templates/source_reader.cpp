// The source reader: templates, alternatives and comments into the template table.
//
// One character at a time through the stdio buffer, the file locked once for the whole read. Every
// line feed is counted the moment it is read, wherever it stands, so each message names the line
// the reader has reached. The reader stops at the first error; everything stored before it stays in
// the table.
#include "templates/source_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "common/messages.h"
#include "common/screen_column.h"
#include "common/text.h"
#include "common/utf8.h"
#include "templates/template_table.h"

namespace {

constexpr int END_OF_INPUT = EOF;
constexpr int CARRIAGE_RETURN = 13;
constexpr int CTRL_Z = 26;
constexpr int FAILED = -2;  // not a character: a message was written

// A place as the reader follows it, byte by byte: without the screen column, which only a
// watcher that asks for it costs.
struct BytePlace {
  long long line;
  long long column;
};

// Holds a file's stdio lock for a whole read, so that each byte is read without taking it again;
// let go however the read ends.
class FileLock {
 public:
  explicit FileLock(std::FILE* file) : file_(file) { ::flockfile(file_); }
  ~FileLock() { ::funlockfile(file_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::FILE* file_;
};

// One read: the table it fills and where it has got to.
struct Reader {
  Reader(TemplateTable& filled, SourceWatcher* following) : table(filled), watcher(following) {}

  TemplateTable& table;
  // Holds the name being read, then each alternative in turn.
  char token[SOURCE_TOKEN_SIZE];
  int length = 0;
  ReadError error;
  // Where the definition and the alternative being read start, for an end of input inside them.
  long long definition_line = 1;
  long long alternative_line = 1;
  long long slash_line = 1;  // the line of the last "/" seen at the top level
  // Where the last character read stands (the end of input once it is reached), and where the
  // next byte stands. Kept beside the line counter, which stays the table's.
  BytePlace at{1, 1};
  BytePlace next{1, 1};
  SourcePlace slash;             // the last "/" seen at the top level
  SourcePlace definition_begin;  // the name of the definition being read
  SourcePlace alternative_open;  // the "{" of the alternative being read
  // Only while a watcher follows the read: what is kept of the stretch being skipped, and, when
  // it asked for them, the screen columns of at and next.
  SourceWatcher* watcher;
  std::string written;
  std::string last_word;
  bool counts_screen = false;
  ScreenCounter screen{false};
  long long at_screen = 0;
  long long next_screen = 0;
};

// Where the last character read stands (the end of input once it is reached), and where the
// next byte stands, with their screen columns when they are counted.
SourcePlace here(const Reader& reader) {
  return SourcePlace{reader.at.line, reader.at.column, reader.at_screen};
}
SourcePlace ahead(const Reader& reader) {
  return SourcePlace{reader.next.line, reader.next.column, reader.next_screen};
}

// Counts what was just read, c, in the screen columns: the last character's and the next's.
void count_screen(Reader& reader, int c) {
  reader.at_screen = reader.next_screen;
  if (c == EOF || c == CTRL_Z) return;
  if (c == '\n') {
    reader.screen.new_line();
  } else {
    reader.screen.add(static_cast<unsigned char>(c));
  }
  reader.next_screen = reader.screen.column();
}

// Reads a character, with carriage returns dropped (but counted in the column), and counts it
// when it is a line feed; Ctrl-Z and a read error end the input as the physical end of the file
// does.
int read_counted(Reader& reader, std::FILE* file) {
  for (;;) {
    // The file is locked for the whole read (parse_source()).
    const int c = getc_unlocked(file);
    reader.at = reader.next;
    if (reader.counts_screen) count_screen(reader, c);
    if (c == EOF || c == CTRL_Z) return END_OF_INPUT;
    if (c == '\n') {
      ++reader.table.line;
      reader.next = BytePlace{reader.next.line + 1, 1};
    } else {
      ++reader.next.column;
    }
    if (c != CARRIAGE_RETURN) return c;
  }
}

// The place one byte after place, on its line.
SourcePlace after(SourcePlace place) { return SourcePlace{place.line, place.column + 1}; }

bool is_whitespace(int c) { return is_blank(c); }

// Keeps the error, at the stretch [begin, end); line: where it is, the line reached unless given.
// A stretch that begins on another line than the error's gives no column.
void fail(Reader& reader, ReadErrorKind kind, std::string words, SourcePlace begin, SourcePlace end,
          long long line = -1) {
  if (line < 0) line = reader.table.line;
  if (begin.line != line) begin = end = SourcePlace{line, 0};
  reader.error = ReadError{kind, std::move(words), line, begin, end};
}

// The character just read does not belong where it stands (an empty stretch at the end).
void fail_syntax(Reader& reader, int c) {
  fail(reader, ReadErrorKind::Syntax, "syntax error", here(reader),
       c == END_OF_INPUT ? here(reader) : after(here(reader)));
  reader.error.character = c;
}

// The words of a limit reached: "WHAT (at most LIMIT UNIT)", the limit taken from its constant.
std::string limit_words(const char* what, int limit, const char* unit = "") {
  return std::string(what) + " (at most " + std::to_string(limit) + unit + ")";
}

// An end of input inside the definition being read, at its name, or inside its alternative, at
// its "{".
void fail_end_in_template(Reader& reader, long long line, SourcePlace begin, SourcePlace end) {
  fail(reader, ReadErrorKind::EndInTemplate, "EOF found while parsing template", begin, end, line);
}

void token_clear(Reader& reader) { reader.length = 0; }

// False when the token already holds SOURCE_TOKEN_SIZE - 1 characters; the error is kept.
bool token_append(Reader& reader, int c) {
  if (reader.length == SOURCE_TOKEN_SIZE - 1) {
    fail(reader, ReadErrorKind::TooLong,
         limit_words("name or alternative too long", SOURCE_TOKEN_SIZE - 1, " characters"),
         here(reader), after(here(reader)));
    return false;
  }
  reader.token[reader.length++] = static_cast<char>(c);
  return true;
}

const char* token_text(Reader& reader) {
  reader.token[reader.length] = '\0';
  return reader.token;
}

std::string_view token_view(const Reader& reader) {
  return std::string_view(reader.token, static_cast<size_t>(reader.length));
}

bool is_separator(int c) {
  return c == END_OF_INPUT || c == ':' || c == '|' || c == '{' || c == ';';
}

// Discards characters up to the next ":", "|", "{" or ";", which it returns, or the end of
// input.
int skip_to_separator(std::FILE* file, Reader& reader) {
  for (;;) {
    const int c = read_counted(reader, file);
    if (is_separator(c)) return c;
  }
}

// The same, telling the watcher what was discarded (SourceWatcher::Skipped): blanks and whole
// "/* ... */" remarks are not written, and only the few bytes a report shows are kept, however
// long the stretch.
int skip_watched(std::FILE* file, Reader& reader, int index, SourceWatcher::Gap gap) {
  enum class Looking { Blanks, Slash, Remark, Found };
  SourceWatcher::Skipped skipped{};
  skipped.gap = gap;
  skipped.begin = ahead(reader);
  int c = read_counted(reader, file);
  if (is_separator(c)) {
    // Nothing skipped, as between most "|" and "{": the whole stretch is where it ends.
    skipped.end = skipped.written = skipped.written_end = skipped.last_word = here(reader);
    skipped.separator = c;
    reader.watcher->skipped(index, skipped);
    return c;
  }
  std::string& written = reader.written;
  std::string& word = reader.last_word;
  written.clear();
  word.clear();
  Looking looking = Looking::Blanks;
  SourcePlace candidate;  // the "/" that may open a remark
  int remembered = 0;     // inside a remark: the character before
  bool in_word = false;
  const auto keep = [&written](int c) {
    if (written.size() < SKIPPED_TEXT_KEPT) written += static_cast<char>(c);
  };
  for (;; c = read_counted(reader, file)) {
    if (is_separator(c)) {
      skipped.end = here(reader);
      skipped.separator = c;
      break;
    }
    if (is_whitespace(c)) {
      in_word = false;
    } else {
      if (!in_word) {
        word.clear();
        skipped.last_word = here(reader);
        in_word = true;
      }
      if (word.size() < SKIPPED_WORD_KEPT) word += static_cast<char>(c);
      skipped.written_end = ahead(reader);
    }
    switch (looking) {
      case Looking::Blanks:
        if (is_whitespace(c)) break;
        keep(c);
        if (c == '/') {
          candidate = here(reader);
          looking = Looking::Slash;
        } else {
          skipped.written = here(reader);
          looking = Looking::Found;
        }
        break;
      case Looking::Slash:
        keep(c);
        if (c == '*') {
          remembered = c;
          looking = Looking::Remark;
        } else {
          skipped.written = candidate;
          looking = Looking::Found;
        }
        break;
      case Looking::Remark:
        keep(c);
        if (remembered == '*' && c == '/') {
          written.clear();
          looking = Looking::Blanks;
        }
        remembered = c;
        break;
      case Looking::Found: keep(c); break;
    }
  }
  if (looking == Looking::Slash || looking == Looking::Remark) {
    // A "/" that opens no whole remark is written.
    skipped.written = candidate;
  } else if (looking == Looking::Blanks) {
    skipped.written = skipped.written_end = skipped.end;
    written.clear();
  }
  skipped.written_text = written;
  skipped.last_word_text = word;
  if (word.empty()) skipped.last_word = skipped.end;
  reader.watcher->skipped(index, skipped);
  return skipped.separator;
}

int skip_to_separator(Reader& reader, std::FILE* file, int index, SourceWatcher::Gap gap) {
  return reader.watcher == nullptr ? skip_to_separator(file, reader)
                                   : skip_watched(file, reader, index, gap);
}

// Reads the name that starts with first (and "/" before it when previous is "/"); returns its
// terminator, or FAILED with the error kept.
int read_name(Reader& reader, std::FILE* file, int first, int previous) {
  token_clear(reader);
  if (!is_whitespace(previous)) {
    if (!token_append(reader, '/')) return FAILED;
    if (is_whitespace(first) || first == ':') return first;
  }
  if (!token_append(reader, first)) return FAILED;
  for (;;) {
    int c = read_counted(reader, file);
    if (is_whitespace(c) || c == ':') return c;
    if (c == '{' || c == END_OF_INPUT) {
      fail_syntax(reader, c);
      return FAILED;
    }
    if (!token_append(reader, c)) return FAILED;
  }
}

// Reads an alternative, its "{" already consumed, into the token; false with the error kept.
bool read_alternative(Reader& reader, std::FILE* file) {
  token_clear(reader);
  int remembered = '{';
  for (;;) {
    int c = read_counted(reader, file);
    if (c == END_OF_INPUT) {
      fail_end_in_template(reader, reader.alternative_line, reader.alternative_open,
                           after(reader.alternative_open));
      reader.error.in_alternative = true;
      return false;
    }
    if (c == '}' && remembered != '\\') return true;
    if (!token_append(reader, c)) return false;
    remembered = c;
  }
}

// A comment, entered right after the "*" that opens it; 1, or 0 with the error kept.
int skip_comment(Reader& reader, std::FILE* file) {
  // Entered right after the "*" that opens the comment, so this is the comment's line.
  const long long comment_line = reader.table.line;
  int remembered = '*';
  for (;;) {
    int c = read_counted(reader, file);
    if (c == END_OF_INPUT) {
      // The comment's "/" stands right before its "*".
      fail(reader, ReadErrorKind::EndInComment, "EOF found while skipping comment", reader.slash,
           SourcePlace{reader.slash.line, reader.slash.column + 2}, comment_line);
      return 0;
    }
    if (c == '/' && remembered == '*') return 1;
    remembered = c;
  }
}

// A definition that starts with first after previous; 1, or 0 with the error kept.
int read_template(Reader& reader, std::FILE* file, int first, int previous) {
  TemplateTable& table = reader.table;
  int index = table.template_count;
  // A name that begins with the remembered "/" begins where that "/" stood.
  reader.definition_line = is_whitespace(previous) ? table.line : reader.slash_line;
  reader.definition_begin = is_whitespace(previous) ? here(reader) : reader.slash;
  if (index >= MAX_TEMPLATES) {
    fail(reader, ReadErrorKind::TooManyTemplates, limit_words("too many templates", MAX_TEMPLATES),
         reader.definition_begin, after(reader.definition_begin));
    return 0;
  }
  int separator = read_name(reader, file, first, previous);
  if (separator == FAILED) return 0;
  // The terminator was the last character read.
  const SourcePlace name_end = here(reader);
  store_template_name(table, token_text(reader), index);
  if (reader.watcher != nullptr) {
    reader.watcher->definition(index, {reader.definition_begin, name_end, token_view(reader)});
  }

  for (;;) {
    if (separator != ':') {
      separator = skip_to_separator(
          reader, file, index,
          separator == '}' ? SourceWatcher::Gap::AfterAlternative : SourceWatcher::Gap::AfterName);
    }
    if (separator == END_OF_INPUT) {
      fail_end_in_template(reader, reader.definition_line, reader.definition_begin, name_end);
      return 0;
    }
    if (separator == ';') return 1;
    if (separator == '{') {
      fail_syntax(reader, separator);
      return 0;
    }
    // An introducer, ":" or "|": its "{" comes next.
    int opening = skip_to_separator(reader, file, index, SourceWatcher::Gap::AfterIntroducer);
    if (opening == END_OF_INPUT) {
      fail_end_in_template(reader, reader.definition_line, reader.definition_begin, name_end);
      return 0;
    }
    if (opening == ';') return 1;
    if (opening != '{') {
      fail_syntax(reader, opening);
      return 0;
    }
    reader.alternative_line = table.line;
    reader.alternative_open = here(reader);
    if (!read_alternative(reader, file)) return 0;
    // The closing "}" was the last character read.
    const SourcePlace close = here(reader);
    if (table.templates[index].count == MAX_ALTERNATIVES) {
      // The whole alternative where it begins on the error's line, else its "}".
      const SourcePlace begin =
          reader.alternative_open.line == close.line ? reader.alternative_open : close;
      fail(reader, ReadErrorKind::TooManyAlternatives,
           limit_words("too many alternatives", MAX_ALTERNATIVES), begin, after(close));
      return 0;
    }
    if (reader.watcher != nullptr) {
      reader.watcher->alternative(index, {reader.alternative_open, after(reader.alternative_open),
                                          close, token_view(reader)});
    }
    add_alternative(table, token_text(reader), index);
    separator = '}';
  }
}

}  // namespace

std::FILE* open_source(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  struct stat status {};
  if (file != nullptr && ::fstat(::fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

std::string source_open_error(std::string_view path, bool utf8) {
  // Escaped, so that a name never acts on the terminal the message reaches.
  return "Error opening source file \"" + shown_text(path, utf8) + "\"\n";
}

ReadError parse_source(TemplateTable& table, std::FILE* file, SourceWatcher* watcher) {
  table = TemplateTable{};
  Reader reader(table, watcher);
  const SourceWatcher::Screen screen =
      watcher == nullptr ? SourceWatcher::Screen::None : watcher->screen_columns();
  if (screen != SourceWatcher::Screen::None) {
    reader.counts_screen = true;
    reader.screen = ScreenCounter(screen == SourceWatcher::Screen::Utf8);
    reader.next_screen = reader.screen.column();
  }
  const FileLock lock(file);
  int previous = ' ';
  for (;;) {
    int c = read_counted(reader, file);
    if (c == END_OF_INPUT) {
      if (watcher != nullptr) watcher->ended(here(reader));
      break;
    }
    if (c == '*' && previous == '/') {
      if (!skip_comment(reader, file)) break;
      c = ' ';
    } else if (c == '/') {
      // Only remembered: it may open a comment or begin a name.
      reader.slash_line = table.line;
      reader.slash = here(reader);
    } else if (is_whitespace(c) && is_whitespace(previous)) {
      // A run of whitespace counts as one.
    } else {
      if (!read_template(reader, file, c, previous)) break;
      ++table.template_count;
      c = ' ';
    }
    previous = c;
  }
  return reader.error;
}

int read_source(TemplateTable& table, std::FILE* file, Messages& messages) {
  const ReadError error = parse_source(table, file);
  if (error.kind == ReadErrorKind::None) return table.template_count >= 1 ? 1 : 0;
  // An error at an end of input names no line; an unterminated comment is named twice.
  const bool at_end =
      error.kind == ReadErrorKind::EndInTemplate || error.kind == ReadErrorKind::EndInComment;
  messages.report("Error: " + error.words +
                  (at_end ? std::string() : " at line " + std::to_string(error.line)) + "\n");
  if (error.kind == ReadErrorKind::EndInComment) {
    messages.report("Error skipping comment at line " + std::to_string(error.line) + "\n");
  }
  return 0;
}
