/* A C99 program over libquorble, as a user's would be, that writes what the library gives in the
 * form the programs write it, so that api_test.sh can compare the two byte for byte:
 *
 *   c_client texts SOURCE word WORD COUNT [passes] [from START]
 *   c_client texts SOURCE value VALUE COUNT [passes] [from START]
 *       COUNT texts, each followed by a line feed, as quorble-print -n COUNT -s WORD (or
 *       --seed-value VALUE) writes them; with passes, as --passes writes them: the passes of
 *       each text, each followed by a line feed, and a line feed after them; from START, as
 *       --start START writes them
 *   c_client texts SOURCE wide-word WORD COUNT ...
 *   c_client texts SOURCE wide-value VALUE COUNT ...
 *       the same on the wide generator, as quorble-print --wide writes them
 *   c_client error SOURCE          the grammar read with quorble_grammar_read_file()
 *   c_client error-bytes SOURCE    the file's bytes read with quorble_grammar_read()
 *       when it cannot be read: the kind's name and the errno on standard output, and on
 *       standard error what quorble-print writes ("quorble-print: SOURCE:LINE: MESSAGE")
 *   c_client check NAME SOURCE [quick] [crlf]
 *       quorble_check()'s findings as quorble-check writes them for a source called NAME; crlf
 *       gives the library the source with carriage-return line ends
 *
 * Exit status 0; 1 when there is no text, an error or a finding; 2 for a failure of its own. */
#define _XOPEN_SOURCE 700 /* wcwidth */
#include <locale.h>
#include <quorble.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static void fail(const char *what) {
  fprintf(stderr, "c_client: %s\n", what);
  exit(2);
}

/* The whole file, in memory the caller frees. */
static char *file_bytes(const char *path, size_t *size) {
  FILE *file = fopen(path, "rb");
  char *bytes = NULL;
  size_t used = 0, room = 0, n;
  if (file == NULL) fail("cannot open the source");
  do {
    if (used == room) {
      room = room == 0 ? 65536 : 2 * room;
      bytes = realloc(bytes, room);
      if (bytes == NULL) fail("out of memory");
    }
    n = fread(bytes + used, 1, room - used, file);
    used += n;
  } while (n > 0);
  if (ferror(file)) fail("cannot read the source");
  fclose(file);
  *size = used;
  return bytes;
}

static void write_entry(void *user, const char *text, size_t size) {
  (void)user;
  fwrite(text, 1, size, stdout);
  putchar('\n');
}

static int texts(int argc, char **argv) {
  quorble_error error;
  quorble_grammar *grammar;
  quorble_texts *stream;
  long count, i;
  int passes = 0, status = 0, a;
  if (argc < 6) fail("usage: texts SOURCE word|value|wide-word|wide-value SEED COUNT [...]");
  grammar = quorble_grammar_read_file(argv[2], &error);
  if (grammar == NULL) fail("the source cannot be read");
  if (strcmp(argv[3], "word") == 0) {
    stream = quorble_texts_from_word(grammar, argv[4], strlen(argv[4]));
  } else if (strcmp(argv[3], "wide-word") == 0) {
    stream = quorble_texts_from_wide(grammar, quorble_wide_seed(argv[4], strlen(argv[4])));
  } else if (strcmp(argv[3], "wide-value") == 0) {
    stream = quorble_texts_from_wide(grammar, strtoull(argv[4], NULL, 10));
  } else {
    stream = quorble_texts_from_value(grammar, (uint32_t)strtoul(argv[4], NULL, 10));
  }
  if (stream == NULL) fail("no stream");
  count = strtol(argv[5], NULL, 10);
  for (a = 6; a < argc; ++a) {
    if (strcmp(argv[a], "passes") == 0) {
      passes = 1;
    } else if (strcmp(argv[a], "from") == 0 && a + 1 < argc) {
      if (quorble_texts_seek(stream, strtoull(argv[++a], NULL, 10)) != 1) fail("no seek");
    } else {
      fail("usage: texts SOURCE KIND SEED COUNT [passes] [from START]");
    }
  }
  for (i = 0; i < count; ++i) {
    const char *text = NULL;
    size_t size = 0;
    const int got = passes ? quorble_texts_next_passes(stream, write_entry, NULL, &text, &size)
                           : quorble_texts_next(stream, &text, &size);
    if (got != 1) {
      fprintf(stderr, got == 0 ? "No templates!\n" : "c_client: out of memory\n");
      status = 1;
      break;
    }
    if (text[size] != '\0' || strlen(text) != size) fail("a text not zero-terminated at its size");
    if (passes) {
      putchar('\n');
    } else {
      write_entry(NULL, text, size);
    }
  }
  quorble_texts_free(stream);
  quorble_grammar_free(grammar);
  return status;
}

static int error(int argc, char **argv, int from_bytes) {
  quorble_error error;
  quorble_grammar *grammar;
  if (argc < 3) fail("usage: error SOURCE");
  /* Filled in by the library, whatever was there. */
  memset(&error, 'x', sizeof error);
  if (from_bytes) {
    size_t size = 0;
    char *bytes = file_bytes(argv[2], &size);
    grammar = quorble_grammar_read(bytes, size, &error);
    free(bytes);
  } else {
    grammar = quorble_grammar_read_file(argv[2], &error);
  }
  if (grammar != NULL) {
    quorble_grammar_free(grammar);
    if (error.kind != QUORBLE_ERROR_NONE || error.line != 0 || error.message[0] != '\0') {
      fail("a grammar was read, and the error is not NONE");
    }
    return 0;
  }
  if (memchr(error.message, '\0', sizeof error.message) == NULL) fail("an unterminated message");
  printf("%s %d\n", quorble_error_kind_name(error.kind), error.os_error);
  if (error.line > 0) {
    fprintf(stderr, "quorble-print: %s:%lu: %s\n", argv[2], (unsigned long)error.line,
            error.message);
  } else {
    fprintf(stderr, "quorble-print: %s: %s\n", argv[2], error.message);
  }
  return 1;
}

/* The source being checked, for the screen columns of its findings. */
struct checked {
  const char *name;
  const char *bytes;
  size_t size;
};

/* The screen column of byte column `column` of line `line` as quorble-check writes it: from 1, a
   tab to the next multiple of 8 plus one, a well-formed character its width, any other byte 1. */
static unsigned long screen_column(const struct checked *source, uint32_t line, uint32_t column) {
  size_t at = 0, end;
  unsigned long shown = 1;
  uint32_t n;
  mbstate_t state;
  for (n = 1; n < line && at < source->size; ++at) {
    if (source->bytes[at] == '\n') ++n;
  }
  end = at + column - 1;
  while (at < end && at < source->size) {
    wchar_t ch;
    size_t length;
    if (source->bytes[at] == '\t') {
      shown = (shown - 1) / 8 * 8 + 9;
      ++at;
      continue;
    }
    memset(&state, 0, sizeof state);
    length = mbrtowc(&ch, source->bytes + at, end - at, &state);
    if (length == 0 || length > end - at) {
      ++shown;
      ++at;
    } else {
      shown += wcwidth(ch) < 0 ? 1 : (unsigned long)wcwidth(ch);
      at += length;
    }
  }
  return shown;
}

static void write_finding(void *user, const quorble_finding *finding) {
  const struct checked *source = user;
  printf("%s", source->name);
  if (finding->line > 0) printf(":%lu", (unsigned long)finding->line);
  if (finding->line > 0 && finding->column > 0) {
    printf(":%lu", screen_column(source, finding->line, finding->column));
  }
  printf(": %s: %s [%s]\n", finding->severity == QUORBLE_SEVERITY_ERROR ? "error" : "warning",
         finding->message, finding->kind);
}

static int check(int argc, char **argv) {
  size_t size = 0, i, crlf_size = 0;
  char *bytes, *crlf;
  unsigned flags = 0;
  int k;
  long findings;
  struct checked checked;
  if (argc < 4) fail("usage: check NAME SOURCE [quick] [crlf]");
  bytes = file_bytes(argv[3], &size);
  for (k = 4; k < argc; ++k) {
    if (strcmp(argv[k], "quick") == 0) flags |= QUORBLE_CHECK_QUICK;
    if (strcmp(argv[k], "crlf") == 0) {
      crlf = malloc(2 * size + 1);
      if (crlf == NULL) fail("out of memory");
      for (i = 0; i < size; ++i) {
        if (bytes[i] == '\n') crlf[crlf_size++] = '\r';
        crlf[crlf_size++] = bytes[i];
      }
      free(bytes);
      bytes = crlf;
      size = crlf_size;
    }
  }
  checked.name = argv[2];
  checked.bytes = bytes;
  checked.size = size;
  if (setlocale(LC_CTYPE, "C.UTF-8") == NULL) fail("no C.UTF-8 locale");
  findings = quorble_check(bytes, size, flags, NULL, write_finding, &checked);
  free(bytes);
  if (findings < 0) fail("the check failed");
  return findings > 0 ? 1 : 0;
}

int main(int argc, char **argv) {
  if (argc < 2) fail("usage: c_client texts|error|error-bytes|check ...");
  if (strcmp(argv[1], "texts") == 0) return texts(argc, argv);
  if (strcmp(argv[1], "error") == 0) return error(argc, argv, 0);
  if (strcmp(argv[1], "error-bytes") == 0) return error(argc, argv, 1);
  if (strcmp(argv[1], "check") == 0) return check(argc, argv);
  fail("unknown command");
  return 2;
}
