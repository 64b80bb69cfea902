/* The conformance cases run through libquorble's C interface, as a C host runs them: for each
 * case, the output its settings ask for (README.md) is made with quorble.h and compared byte for
 * byte with the case's expected file, which quorble-print wrote.
 *
 *   c_runner CASES_DIR [CASE...]    every case of CASES_DIR, or those named
 *
 * One line for each case that fails, saying where the output first differs. Exit status 0 when
 * every case matched, 1 when one did not, 2 for a case that cannot be run. */
#define _POSIX_C_SOURCE 200809L /* opendir() under -std=c99 */
#include <errno.h>
#include <quorble.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <dirent.h>

/* Bytes that grow as they are added to. */
typedef struct {
  char *bytes;
  size_t size, room;
} buffer;

static void fail(const char *what, const char *name) {
  fprintf(stderr, "c_runner: %s: %s\n", name, what);
  exit(2);
}

static void add(buffer *to, const char *bytes, size_t size) {
  if (to->size + size + 1 > to->room) {
    while (to->size + size + 1 > to->room) to->room = to->room == 0 ? 65536 : 2 * to->room;
    to->bytes = realloc(to->bytes, to->room);
    if (to->bytes == NULL) fail("out of memory", "");
  }
  memcpy(to->bytes + to->size, bytes, size);
  to->size += size;
  to->bytes[to->size] = '\0';
}

/* DIR/NAME into path, of PATH_ROOM bytes. */
enum { PATH_ROOM = 4096 };
static void join(char *path, const char *dir, const char *name) {
  if (snprintf(path, PATH_ROOM, "%s/%s", dir, name) >= PATH_ROOM) fail("a path too long", dir);
}

/* Adds the whole file; 0 when it does not open. */
static int read_file(const char *path, buffer *to) {
  char block[65536];
  size_t n;
  FILE *file = fopen(path, "rb");
  if (file == NULL) return 0;
  while ((n = fread(block, 1, sizeof block, file)) > 0) add(to, block, n);
  if (ferror(file)) fail("cannot be read", path);
  fclose(file);
  add(to, "", 0);
  return 1;
}

typedef struct {
  int has_seed, has_value, passes, has_count, wide;
  char seed[1024];
  size_t seed_size;
  unsigned long long value, count, start;
} settings;

static unsigned long long number(const char *value, const char *name) {
  char *end = NULL;
  unsigned long long n;
  errno = 0;
  n = strtoull(value, &end, 10);
  if (*value < '0' || *value > '9' || *end != '\0' || errno == ERANGE) {
    fail("a setting is not a number of 64 bits", name);
  }
  return n;
}

/* The settings: "KEY VALUE" lines, the value the rest of the line as it is. */
static void read_settings(const char *dir, settings *s) {
  char path[PATH_ROOM], *line, *next;
  buffer text = {NULL, 0, 0};
  join(path, dir, "settings");
  if (!read_file(path, &text)) fail("has no settings", dir);
  memset(s, 0, sizeof *s);
  for (line = text.bytes; line != NULL && *line != '\0'; line = next) {
    char *value;
    next = strchr(line, '\n');
    if (next != NULL) *next++ = '\0';
    if (*line == '\0' || *line == '#') continue;
    value = strchr(line, ' ');
    if (value != NULL) {
      *value++ = '\0';
    } else {
      value = line + strlen(line);
    }
    if (strcmp(line, "seed") == 0) {
      s->has_seed = 1;
      s->seed_size = strlen(value);
      if (s->seed_size >= sizeof s->seed) fail("a seed word too long for the runner", dir);
      memcpy(s->seed, value, s->seed_size);
    } else if (strcmp(line, "seed-value") == 0) {
      s->has_value = 1;
      s->value = number(value, dir);
    } else if (strcmp(line, "count") == 0) {
      s->has_count = 1;
      s->count = number(value, dir);
    } else if (strcmp(line, "start") == 0) {
      s->start = number(value, dir);
    } else if (strcmp(line, "passes") == 0) {
      if (strcmp(value, "yes") != 0 && strcmp(value, "no") != 0)
        fail("passes is not yes or no", dir);
      s->passes = strcmp(value, "yes") == 0;
    } else if (strcmp(line, "generator") == 0) {
      if (strcmp(value, "narrow") != 0 && strcmp(value, "wide") != 0) {
        fail("a generator this runner does not know", dir);
      }
      s->wide = strcmp(value, "wide") == 0;
    } else {
      fail("an unknown setting", dir);
    }
  }
  if (s->has_seed == s->has_value || !s->has_count) {
    fail("needs one of seed and seed-value, and a count", dir);
  }
  if (s->has_value && !s->wide && s->value > 65535) fail("a seed value above 65535", dir);
  free(text.bytes);
}

static void add_entry(void *user, const char *text, size_t size) {
  add(user, text, size);
  add(user, "\n", 1);
}

/* The output the case's settings ask for, as quorble-print writes it. */
static void case_output(const char *dir, buffer *out) {
  char path[PATH_ROOM];
  settings s;
  quorble_error error;
  quorble_grammar *grammar;
  quorble_texts *stream;
  unsigned long long i;
  const char *text = NULL;
  size_t size = 0;
  read_settings(dir, &s);
  join(path, dir, "source.txt");
  grammar = quorble_grammar_read_file(path, &error);
  if (grammar == NULL) fail(error.message, path);
  if (s.wide) {
    stream = quorble_texts_from_wide(
        grammar, s.has_seed ? quorble_wide_seed(s.seed, s.seed_size) : (uint64_t)s.value);
  } else {
    stream = s.has_seed ? quorble_texts_from_word(grammar, s.seed, s.seed_size)
                        : quorble_texts_from_value(grammar, (uint32_t)s.value);
  }
  if (stream == NULL) fail("no stream for its seed", dir);
  if (quorble_texts_seek(stream, s.start) != 1) fail("no seek to its start", dir);
  for (i = 0; i < s.count; ++i) {
    if (s.passes) {
      if (quorble_texts_next_passes(stream, add_entry, out, &text, &size) != 1) {
        fail("no text", dir);
      }
      add(out, "\n", 1);
    } else {
      if (quorble_texts_next(stream, &text, &size) != 1) fail("no text", dir);
      add_entry(out, text, size);
    }
  }
  quorble_texts_free(stream);
  quorble_grammar_free(grammar);
}

/* 1 when the case's output is its expected file; else says where they first differ. */
static int run_case(const char *cases, const char *name) {
  char dir[PATH_ROOM], path[PATH_ROOM];
  buffer out = {NULL, 0, 0}, expected = {NULL, 0, 0};
  size_t at = 0;
  int same;
  join(dir, cases, name);
  join(path, dir, "expected");
  if (!read_file(path, &expected)) fail("has no expected file", dir);
  case_output(dir, &out);
  add(&out, "", 0);
  while (at < out.size && at < expected.size && out.bytes[at] == expected.bytes[at]) ++at;
  same = out.size == expected.size && at == out.size;
  if (!same) {
    fprintf(stderr, "FAILED: %s: %lu bytes, expected %lu; they differ from byte %lu\n", name,
            (unsigned long)out.size, (unsigned long)expected.size, (unsigned long)at);
  }
  free(out.bytes);
  free(expected.bytes);
  return same;
}

int main(int argc, char **argv) {
  int i, failed = 0, run = 0;
  if (argc < 2) fail("usage: c_runner CASES_DIR [CASE...]", "c_runner");
  if (argc > 2) {
    for (i = 2; i < argc; ++i, ++run) failed += !run_case(argv[1], argv[i]);
  } else {
    struct dirent *entry;
    DIR *cases = opendir(argv[1]);
    if (cases == NULL) fail("does not open", argv[1]);
    while ((entry = readdir(cases)) != NULL) {
      if (entry->d_name[0] == '.') continue;
      failed += !run_case(argv[1], entry->d_name);
      ++run;
    }
    closedir(cases);
  }
  if (run == 0) fail("holds no case", argv[1]);
  printf("%d of %d cases as quorble-print writes them\n", run - failed, run);
  return failed > 0 ? 1 : 0;
}
