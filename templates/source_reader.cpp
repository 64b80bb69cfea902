// The source reader: templates, alternatives and comments into the template table.
//
// One character at a time through the stdio buffer. Every line feed is counted the moment it
// is read, wherever it stands, so each message names the line the reader has reached. The
// reader stops at the first error; everything stored before it stays in the table.
#include "templates/source_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "common/messages.h"
#include "common/text.h"
#include "common/utf8.h"
#include "templates/template_table.h"

namespace {

constexpr int END_OF_INPUT = EOF;
constexpr int CARRIAGE_RETURN = 13;
constexpr int CTRL_Z = 26;
constexpr int FAILED = -2;  // not a character: a message was written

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
  // Only while a watcher follows the read: the characters being skipped.
  SourceWatcher* watcher;
  std::string skipped;
};

// The next character, with carriage returns dropped; Ctrl-Z and a read error end the input
// as the physical end of the file does.
int next_char(std::FILE* file) {
  for (;;) {
    int c = std::getc(file);
    if (c == EOF || c == CTRL_Z) return END_OF_INPUT;
    if (c != CARRIAGE_RETURN) return c;
  }
}

// Reads a character and counts it when it is a line feed.
int read_counted(Reader& reader, std::FILE* file) {
  int c = next_char(file);
  if (c == '\n') ++reader.table.line;
  return c;
}

bool is_whitespace(int c) { return is_blank(c); }

// Keeps the error; line: where it is, the line reached unless given.
void fail(Reader& reader, ReadErrorKind kind, std::string words, long long line = -1) {
  reader.error = ReadError{kind, std::move(words), line < 0 ? reader.table.line : line};
}

void fail_syntax(Reader& reader) { fail(reader, ReadErrorKind::Syntax, "syntax error"); }

// The words of a limit reached: "WHAT (at most LIMIT UNIT)", the limit taken from its constant.
std::string limit_words(const char* what, int limit, const char* unit = "") {
  return std::string(what) + " (at most " + std::to_string(limit) + unit + ")";
}

// An end of input inside the definition being read, or inside its alternative.
void fail_end_in_template(Reader& reader, long long line) {
  fail(reader, ReadErrorKind::EndInTemplate, "EOF found while parsing template", line);
}

void token_clear(Reader& reader) { reader.length = 0; }

// False when the token already holds SOURCE_TOKEN_SIZE - 1 characters; the error is kept.
bool token_append(Reader& reader, int c) {
  if (reader.length == SOURCE_TOKEN_SIZE - 1) {
    fail(reader, ReadErrorKind::TooLong,
         limit_words("name or alternative too long", SOURCE_TOKEN_SIZE - 1, " characters"));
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

// Discards characters up to the next ":", "|", "{" or ";", which it returns, or the end of
// input. A watcher is told what was discarded.
int skip_to_separator(Reader& reader, std::FILE* file, int index, SourceWatcher::Gap gap) {
  const long long line = reader.table.line;
  if (reader.watcher != nullptr) reader.skipped.clear();
  for (;;) {
    int c = read_counted(reader, file);
    if (c == END_OF_INPUT || c == ':' || c == '|' || c == '{' || c == ';') {
      if (reader.watcher != nullptr) reader.watcher->skipped(index, gap, line, reader.skipped, c);
      return c;
    }
    if (reader.watcher != nullptr) reader.skipped += static_cast<char>(c);
  }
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
      fail_syntax(reader);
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
      fail_end_in_template(reader, reader.alternative_line);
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
      fail(reader, ReadErrorKind::EndInComment, "EOF found while skipping comment", comment_line);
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
  if (index >= MAX_TEMPLATES) {
    fail(reader, ReadErrorKind::TooManyTemplates, limit_words("too many templates", MAX_TEMPLATES));
    return 0;
  }
  // A name that begins with the remembered "/" begins where that "/" stood.
  reader.definition_line = is_whitespace(previous) ? table.line : reader.slash_line;
  int separator = read_name(reader, file, first, previous);
  if (separator == FAILED) return 0;
  store_template_name(table, token_text(reader), index);
  if (reader.watcher != nullptr) {
    reader.watcher->definition(index, reader.definition_line, token_view(reader));
  }

  for (;;) {
    if (separator != ':') {
      separator = skip_to_separator(
          reader, file, index,
          separator == '}' ? SourceWatcher::Gap::AfterAlternative : SourceWatcher::Gap::AfterName);
    }
    if (separator == END_OF_INPUT) {
      fail_end_in_template(reader, reader.definition_line);
      return 0;
    }
    if (separator == ';') return 1;
    if (separator == '{') {
      fail_syntax(reader);
      return 0;
    }
    // An introducer, ":" or "|": its "{" comes next.
    int opening = skip_to_separator(reader, file, index, SourceWatcher::Gap::AfterIntroducer);
    if (opening == END_OF_INPUT) {
      fail_end_in_template(reader, reader.definition_line);
      return 0;
    }
    if (opening == ';') return 1;
    if (opening != '{') {
      fail_syntax(reader);
      return 0;
    }
    reader.alternative_line = table.line;
    if (!read_alternative(reader, file)) return 0;
    if (table.templates[index].count == MAX_ALTERNATIVES) {
      fail(reader, ReadErrorKind::TooManyAlternatives,
           limit_words("too many alternatives", MAX_ALTERNATIVES));
      return 0;
    }
    if (reader.watcher != nullptr) {
      reader.watcher->alternative(index, reader.alternative_line, token_view(reader));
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
  int previous = ' ';
  for (;;) {
    int c = read_counted(reader, file);
    if (c == END_OF_INPUT) break;
    if (c == '*' && previous == '/') {
      if (!skip_comment(reader, file)) break;
      c = ' ';
    } else if (c == '/') {
      // Only remembered: it may open a comment or begin a name.
      reader.slash_line = table.line;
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
