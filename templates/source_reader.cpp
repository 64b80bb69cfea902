// The source reader: templates, alternatives and comments into the template table.
//
// One character at a time through the stdio buffer. Every line feed is counted the moment it
// is read, wherever it stands, so each message names the line the reader has reached. The
// reader stops at the first error; everything stored before it stays in the table.
#include "templates/source_reader.h"

#include <sys/stat.h>

#include <cstdio>

#include "console/console.h"
#include "templates/template_table.h"

namespace {

constexpr int END_OF_INPUT = EOF;
constexpr int CARRIAGE_RETURN = 13;
constexpr int CTRL_Z = 26;
constexpr int FAILED = -2;  // not a character: a message was written

struct ReaderState {
  // Holds the name being read, then each alternative in turn.
  char token[SOURCE_TOKEN_SIZE];
  int length = 0;
};

ReaderState reader;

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
int read_counted(std::FILE* file) {
  int c = next_char(file);
  if (c == '\n') ++template_table().line;
  return c;
}

bool is_whitespace(int c) { return c == ' ' || (c >= 9 && c <= 13); }

void report_at_line(const char* format, long long line = template_table().line) {
  char message[128];
  std::snprintf(message, sizeof message, format, line);
  report_error(message);
}

// A limit reached: "Error: WHAT (at most LIMIT UNIT) at line N", the limit taken from its
// constant.
void report_limit(const char* what, int limit, const char* unit = "") {
  char message[128];
  std::snprintf(message, sizeof message, "Error: %s (at most %d%s) at line %lld\n", what, limit,
                unit, template_table().line);
  report_error(message);
}

void report_syntax_error() { report_at_line("Error: syntax error at line %lld\n"); }

void report_eof_in_template() { report_error("Error: EOF found while parsing template\n"); }

void token_clear() { reader.length = 0; }

// False when the token already holds SOURCE_TOKEN_SIZE - 1 characters; the message is written.
bool token_append(int c) {
  if (reader.length == SOURCE_TOKEN_SIZE - 1) {
    report_limit("name or alternative too long", SOURCE_TOKEN_SIZE - 1, " characters");
    return false;
  }
  reader.token[reader.length++] = static_cast<char>(c);
  return true;
}

const char* token_text() {
  reader.token[reader.length] = '\0';
  return reader.token;
}

// Discards characters up to the next ":", "|", "{" or ";", which it returns, or the end of
// input.
int skip_to_separator(std::FILE* file) {
  for (;;) {
    int c = read_counted(file);
    if (c == END_OF_INPUT || c == ':' || c == '|' || c == '{' || c == ';') return c;
  }
}

// Reads the name that starts with first (and "/" before it when previous is "/"); returns its
// terminator, or FAILED after writing a message.
int read_name(std::FILE* file, int first, int previous) {
  token_clear();
  if (!is_whitespace(previous)) {
    if (!token_append('/')) return FAILED;
    if (is_whitespace(first) || first == ':') return first;
  }
  if (!token_append(first)) return FAILED;
  for (;;) {
    int c = read_counted(file);
    if (is_whitespace(c) || c == ':') return c;
    if (c == '{' || c == END_OF_INPUT) {
      report_syntax_error();
      return FAILED;
    }
    if (!token_append(c)) return FAILED;
  }
}

// Reads an alternative, its "{" already consumed, into the token; false after a message.
bool read_alternative(std::FILE* file) {
  token_clear();
  int remembered = '{';
  for (;;) {
    int c = read_counted(file);
    if (c == END_OF_INPUT) {
      report_eof_in_template();
      return false;
    }
    if (c == '}' && remembered != '\\') return true;
    if (!token_append(c)) return false;
    remembered = c;
  }
}

}  // namespace

std::FILE* open_source(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  struct stat status {};
  if (file != nullptr && ::fstat(::fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

std::string source_open_error(std::string_view path) {
  return "Error opening source file \"" + std::string(path) + "\"\n";
}

int skip_comment(std::FILE* file) {
  int remembered = '*';
  for (;;) {
    int c = read_counted(file);
    if (c == END_OF_INPUT) {
      report_error("Error: EOF found while skipping comment\n");
      return 0;
    }
    if (c == '/' && remembered == '*') return 1;
    remembered = c;
  }
}

int read_template(std::FILE* file, int first, int previous) {
  TemplateTable& table = template_table();
  int index = table.template_count;
  if (index >= MAX_TEMPLATES) {
    report_limit("too many templates", MAX_TEMPLATES);
    return 0;
  }
  int separator = read_name(file, first, previous);
  if (separator == FAILED) return 0;
  store_template_name(token_text(), index);

  for (;;) {
    if (separator != ':') separator = skip_to_separator(file);
    if (separator == END_OF_INPUT) {
      report_eof_in_template();
      return 0;
    }
    if (separator == ';') return 1;
    if (separator == '{') {
      report_syntax_error();
      return 0;
    }
    // An introducer, ":" or "|": its "{" comes next.
    int opening = skip_to_separator(file);
    if (opening == END_OF_INPUT) {
      report_eof_in_template();
      return 0;
    }
    if (opening == ';') return 1;
    if (opening != '{') {
      report_syntax_error();
      return 0;
    }
    if (!read_alternative(file)) return 0;
    if (table.templates[index].count == MAX_ALTERNATIVES) {
      report_limit("too many alternatives", MAX_ALTERNATIVES);
      return 0;
    }
    add_alternative(token_text(), index);
    separator = '}';
  }
}

int read_source(std::FILE* file) {
  TemplateTable& table = template_table();
  table.template_count = 0;
  table.line = 1;
  int previous = ' ';
  for (;;) {
    int c = read_counted(file);
    if (c == END_OF_INPUT) break;
    if (c == '*' && previous == '/') {
      long long comment_line = table.line;
      if (!skip_comment(file)) {
        report_at_line("Error skipping comment at line %lld\n", comment_line);
        return 0;
      }
      c = ' ';
    } else if (c == '/') {
      // Only remembered: it may open a comment or begin a name.
    } else if (is_whitespace(c) && is_whitespace(previous)) {
      // A run of whitespace counts as one.
    } else {
      if (!read_template(file, c, previous)) return 0;
      ++table.template_count;
      c = ' ';
    }
    previous = c;
  }
  return table.template_count >= 1 ? 1 : 0;
}
