/* libquorble on many threads at once: 16 threads over 4 grammars, each thread with a stream of
 * its own (some by word, some by value, some taking the passes too), and a 17th checking sources
 * meanwhile. Each thread's texts must be those of the same stream made alone beforehand. Run in
 * the test build and under ThreadSanitizer (the Library.ThreadsUnderThreadSanitizer test), which
 * fails the run on any data race.
 *
 *   threads_test SOURCE1 SOURCE2 SOURCE3 SOURCE4
 *
 * Exit status 0 when every text agrees, 1 when not, 2 for a failure of its own. */
#include <pthread.h>
#include <quorble.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { GRAMMARS = 4, THREADS = 16, TEXTS = 60 };

/* A text kept as its length and a hash of its bytes. */
typedef struct {
  size_t size;
  uint64_t hash;
} Text;

typedef struct {
  const quorble_grammar *grammar;
  int by_word;   /* else by value */
  int passes;    /* take the passes too, and check that the last is the text */
  uint32_t seed; /* the value, or the word's first byte */
  Text texts[TEXTS];
  int failures;
} Stream;

static uint64_t fnv1a(const char *bytes, size_t size) {
  uint64_t hash = 14695981039346656037u;
  size_t i;
  for (i = 0; i < size; ++i) {
    hash ^= (unsigned char)bytes[i];
    hash *= 1099511628211u;
  }
  return hash;
}

static void fail(const char *what) {
  fprintf(stderr, "threads_test: %s\n", what);
  exit(2);
}

typedef struct {
  Text last;
  long count;
} Passes;

static void take_pass(void *user, const char *text, size_t size) {
  Passes *passes = user;
  passes->last.size = size;
  passes->last.hash = fnv1a(text, size);
  ++passes->count;
}

/* The stream's texts into out; the number of texts that went wrong. */
static int make_texts(Stream *stream, Text *out) {
  char word[2];
  int i, wrong = 0;
  quorble_texts *texts;
  word[0] = (char)stream->seed;
  word[1] = (char)(stream->seed + 1);
  texts = stream->by_word ? quorble_texts_from_word(stream->grammar, word, sizeof word)
                          : quorble_texts_from_value(stream->grammar, stream->seed);
  if (texts == NULL) return TEXTS;
  for (i = 0; i < TEXTS; ++i) {
    const char *text = NULL;
    size_t size = 0;
    Passes passes = {{0, 0}, 0};
    const int got = stream->passes
                        ? quorble_texts_next_passes(texts, take_pass, &passes, &text, &size)
                        : quorble_texts_next(texts, &text, &size);
    if (got != 1) {
      wrong += TEXTS - i;
      break;
    }
    out[i].size = size;
    out[i].hash = fnv1a(text, size);
    if (stream->passes &&
        (passes.count < 1 || passes.last.size != size || passes.last.hash != out[i].hash)) {
      ++wrong;
    }
  }
  quorble_texts_free(texts);
  return wrong;
}

static void *run_stream(void *argument) {
  Stream *stream = argument;
  Text got[TEXTS];
  int i;
  stream->failures = make_texts(stream, got);
  for (i = 0; i < TEXTS && stream->failures == 0; ++i) {
    if (got[i].size != stream->texts[i].size || got[i].hash != stream->texts[i].hash) {
      ++stream->failures;
    }
  }
  return NULL;
}

/* Checks a source again and again while the streams run, on a thread of its own:
   the findings ("$gone" and the unused "u") do not change. One full check, the rest quick. */
static const char CHECKED[] = "s: {$gone $n};\nn: {x} | {y};\nu: {z};\n";

static void *run_checks(void *argument) {
  long *failures = argument;
  int round;
  for (round = 0; round < 40; ++round) {
    if (quorble_check(CHECKED, sizeof CHECKED - 1, round == 0 ? 0 : QUORBLE_CHECK_QUICK, NULL, NULL,
                      NULL) != 2) {
      ++*failures;
    }
  }
  return NULL;
}

int main(int argc, char **argv) {
  quorble_grammar *grammars[GRAMMARS];
  Stream streams[THREADS];
  pthread_t threads[THREADS + 1];
  long check_failures = 0;
  int g, t, failures = 0;
  if (argc != 1 + GRAMMARS) fail("usage: threads_test SOURCE1 SOURCE2 SOURCE3 SOURCE4");
  for (g = 0; g < GRAMMARS; ++g) {
    quorble_error error;
    grammars[g] = quorble_grammar_read_file(argv[1 + g], &error);
    if (grammars[g] == NULL) fail(error.message);
  }
  /* The serial run: each stream alone. */
  for (t = 0; t < THREADS; ++t) {
    streams[t].grammar = grammars[t % GRAMMARS];
    streams[t].by_word = t % 2;
    streams[t].passes = t % 3 == 0;
    streams[t].seed = (uint32_t)(97 + t * 4099) % 65536;
    if (streams[t].by_word) streams[t].seed = 97 + (uint32_t)t;
    if (make_texts(&streams[t], streams[t].texts) != 0) fail("a stream alone gave no text");
  }
  for (t = 0; t < THREADS; ++t) {
    if (pthread_create(&threads[t], NULL, run_stream, &streams[t]) != 0) fail("no thread");
  }
  if (pthread_create(&threads[THREADS], NULL, run_checks, &check_failures) != 0) fail("no thread");
  for (t = 0; t <= THREADS; ++t) pthread_join(threads[t], NULL);
  for (t = 0; t < THREADS; ++t) {
    if (streams[t].failures != 0) {
      fprintf(stderr, "thread %d: %d texts differ from the stream made alone\n", t,
              streams[t].failures);
      ++failures;
    }
  }
  if (check_failures != 0) {
    fprintf(stderr, "the checks on their thread: %ld gave other findings\n", check_failures);
    ++failures;
  }
  for (g = 0; g < GRAMMARS; ++g) quorble_grammar_free(grammars[g]);
  if (failures == 0) {
    printf("%d threads over %d grammars: every text as made alone\n", THREADS, GRAMMARS);
  }
  return failures == 0 ? 0 : 1;
}
