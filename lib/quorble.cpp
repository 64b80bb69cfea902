// The C interface of libquorble (quorble.h) over the engine and the checker.
//
// A grammar keeps its source's bytes and whether its first template has an alternative; a
// stream keeps its grammar, its own random generator (the seed, and the state once it has
// drawn) and its own copy of the last text. Everything else is the engine's.
//
// The engine still keeps its template table, its prepared index, its buffers and the random
// generator once for the whole process. So every call that needs it takes engine_lock, makes the
// engine hold the grammar the call is about (reading its bytes again when another grammar was
// used last), puts the stream's generator in, generates, and takes the generator and the text
// back out. That is correct on any number of threads, and serialised. It is the one place to
// change once the engine is a value: SharedEngine below, whose callers already say which grammar
// and which generator they mean.
//
// Callbacks are never made while the lock is held, so that a callback may use the library: the
// passes of a text are gathered first, the findings of a check are made first.
//
// No exception leaves a function of the interface: running out of memory gives -1, NULL or
// QUORBLE_ERROR_MEMORY, and anything else thrown below is taken as that too.

// Declared with default visibility: of the whole library, only these names are exported.
#pragma GCC visibility push(default)
#include "quorble.h"
#pragma GCC visibility pop

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/checker.h"
#include "generate/engine.h"
#include "generate/random.h"
#include "templates/source_reader.h"
#include "templates/template_table.h"

struct quorble_grammar {
  std::string source;
  bool has_start = false;  // the first template has an alternative
};

struct quorble_texts {
  const quorble_grammar* grammar = nullptr;
  // The generator: the seed is read at the first draw; from then on it is at state.
  unsigned seed = 0;
  bool started = false;
  unsigned state = 0;
  char text[TEXT_BUFFER_SIZE] = {};
  size_t size = 0;
  // The passes of the last text, each zero-terminated, one after another; kept to reuse memory.
  std::string passes;
  std::vector<size_t> pass_starts;
};

namespace {

// Sets *error (when given) to the error, with message cut to fit and line capped.
void set_error(quorble_error* error, int kind, int os_error, long long line,
               std::string_view message) {
  if (error == nullptr) return;
  error->kind = kind;
  error->os_error = os_error;
  error->line = line < 0 ? 0 : line > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(line);
  const size_t n = std::min(message.size(), sizeof error->message - 1);
  std::memcpy(error->message, message.data(), n);
  error->message[n] = '\0';
}

void set_system_error(quorble_error* error, int kind, int os_error) {
  char reason[sizeof error->message];
  set_error(error, kind, os_error, 0, strerror_r(os_error, reason, sizeof reason));
}

int error_kind(ReadErrorKind kind) {
  switch (kind) {
    case ReadErrorKind::None: break;
    case ReadErrorKind::Syntax: return QUORBLE_ERROR_SYNTAX;
    case ReadErrorKind::EndInTemplate: return QUORBLE_ERROR_END_OF_INPUT;
    case ReadErrorKind::EndInComment: return QUORBLE_ERROR_COMMENT;
    case ReadErrorKind::TooManyTemplates: return QUORBLE_ERROR_TOO_MANY_TEMPLATES;
    case ReadErrorKind::TooLong: return QUORBLE_ERROR_TOO_LONG;
    case ReadErrorKind::TooManyAlternatives: return QUORBLE_ERROR_TOO_MANY_ALTERNATIVES;
  }
  return QUORBLE_ERROR_NONE;
}

// Bytes as the stream the reader reads (read-only: nothing is written to them), closed with it.
class ByteStream {
 public:
  ByteStream(const void* bytes, size_t size) {
    static char nothing[1];
    file_ = fmemopen(size == 0 ? nothing : const_cast<void*>(bytes), size, "r");
    if (file_ == nullptr) throw std::bad_alloc();
  }
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;
  ~ByteStream() { std::fclose(file_); }
  std::FILE* file() const { return file_; }

 private:
  std::FILE* file_;
};

// What the read of a source gave.
struct ReadOutcome {
  int kind = QUORBLE_ERROR_NONE;
  long long line = 0;
  std::string message;
  bool has_start = false;
};

// --- The engine of the whole process, until it is a value. ----------------------------------

// Holds engine_lock for as long as it lives, and with it the engine. Made by one call of the
// interface at a time; nothing in it calls back to the caller.
class SharedEngine {
 public:
  SharedEngine() : hold_(engine_lock) {}

  // Reads bytes into the engine's table and prepares it, for grammar. Until that is through the
  // engine holds no grammar, and after a failure (thrown too) it holds nothing at all.
  ReadOutcome read(const std::string& bytes, const quorble_grammar* grammar) {
    loaded = nullptr;
    empty();
    try {
      ReadOutcome outcome = read_and_prepare(bytes);
      if (outcome.kind == QUORBLE_ERROR_NONE) {
        loaded = grammar;
      } else {
        empty();
      }
      return outcome;
    } catch (...) {
      empty();
      throw;
    }
  }

  // One text of texts into its own buffer, its passes too for a watcher.
  GenerationEnd generate(quorble_texts& texts, PassWatcher* watcher) {
    // The bytes read before read as before: only memory can fail them now.
    if (loaded != texts.grammar &&
        read(texts.grammar->source, texts.grammar).kind != QUORBLE_ERROR_NONE) {
      throw std::bad_alloc();
    }
    random_reset();
    seed_random_value(texts.seed);
    if (texts.started) random_start_at(texts.state);
    const GenerationEnd end = engine_generate(watcher);
    texts.started = random_has_started();
    texts.state = random_state();
    const std::string_view text = engine_text();
    std::memcpy(texts.text, text.data(), text.size());
    texts.text[text.size()] = '\0';
    texts.size = text.size();
    return end;
  }

  // The check of a source, which reads it into the engine's table; the table is emptied again.
  SourceCheck check(const void* bytes, size_t size, const CheckSettings& settings) {
    loaded = nullptr;
    struct Emptied {
      ~Emptied() { empty(); }
    } emptied;
    return check_source(ByteStream(bytes, size).file(), settings);
  }

  // Forgets grammar, which is being freed, emptying the engine if it holds it.
  void forget(const quorble_grammar* grammar) {
    if (loaded != grammar) return;
    loaded = nullptr;
    empty();
  }

 private:
  static ReadOutcome read_and_prepare(const std::string& bytes) {
    ReadOutcome outcome;
    const int read = read_source_quietly(ByteStream(bytes.data(), bytes.size()).file());
    const ReadError& error = source_read_error();
    if (error.kind != ReadErrorKind::None) {
      outcome.kind = error_kind(error.kind);
      outcome.line = error.line;
      outcome.message = error.words;
    } else if (read != 1) {
      // As quorble-print says it.
      outcome.kind = QUORBLE_ERROR_NO_TEMPLATES;
      outcome.message = "no template is defined";
    } else {
      engine_prepare();
      outcome.has_start = engine_has_templates();
    }
    return outcome;
  }

  // The engine's memory freed: nothing stays behind once no grammar is held.
  static void empty() {
    engine_reset();
    template_table_reset();
  }

  static std::mutex engine_lock;
  static const quorble_grammar* loaded;  // the grammar the engine holds, if any
  std::lock_guard<std::mutex> hold_;
};

std::mutex SharedEngine::engine_lock;
const quorble_grammar* SharedEngine::loaded = nullptr;

// ----------------------------------------------------------------------------------------------

// Gathers a text's passes into its stream, to hand out once the engine is let go.
class PassGatherer : public PassWatcher {
 public:
  explicit PassGatherer(quorble_texts& texts) : texts_(texts) {
    texts_.passes.clear();
    texts_.pass_starts.clear();
  }
  void start(std::string_view text) override { add(text); }
  void pass(std::string_view text) override { add(text); }
  void add(std::string_view text) {
    texts_.pass_starts.push_back(texts_.passes.size());
    texts_.passes.append(text);
    texts_.passes.push_back('\0');
  }

 private:
  quorble_texts& texts_;
};

quorble_grammar* make_grammar(std::string source, quorble_error* error) {
  auto* grammar = new quorble_grammar{std::move(source)};
  ReadOutcome outcome;
  try {
    outcome = SharedEngine().read(grammar->source, grammar);
  } catch (...) {
    delete grammar;
    throw;
  }
  if (outcome.kind != QUORBLE_ERROR_NONE) {
    delete grammar;
    set_error(error, outcome.kind, 0, outcome.line, outcome.message);
    return nullptr;
  }
  grammar->has_start = outcome.has_start;
  set_error(error, QUORBLE_ERROR_NONE, 0, 0, "");
  return grammar;
}

quorble_texts* make_texts(const quorble_grammar* grammar, unsigned seed) {
  if (grammar == nullptr) return nullptr;
  auto* texts = new (std::nothrow) quorble_texts;
  if (texts == nullptr) return nullptr;
  texts->grammar = grammar;
  texts->seed = seed;
  return texts;
}

}  // namespace

extern "C" {

const char* quorble_version(void) { return QUORBLE_VERSION; }

const char* quorble_error_kind_name(int kind) {
  switch (kind) {
    case QUORBLE_ERROR_OPEN: return "open";
    case QUORBLE_ERROR_READ: return "read";
    case QUORBLE_ERROR_SYNTAX: return "syntax";
    case QUORBLE_ERROR_END_OF_INPUT: return "unexpected-end";
    case QUORBLE_ERROR_COMMENT: return "unterminated-comment";
    case QUORBLE_ERROR_TOO_MANY_TEMPLATES: return "too-many-templates";
    case QUORBLE_ERROR_TOO_LONG: return "too-long";
    case QUORBLE_ERROR_TOO_MANY_ALTERNATIVES: return "too-many-alternatives";
    case QUORBLE_ERROR_NO_TEMPLATES: return "no-templates";
    case QUORBLE_ERROR_MEMORY: return "memory";
    default: return "";
  }
}

quorble_grammar* quorble_grammar_read_file(const char* path, quorble_error* error) {
  if (path == nullptr) {
    set_system_error(error, QUORBLE_ERROR_OPEN, EINVAL);
    return nullptr;
  }
  try {
    // Opened as quorble-print opens it: a folder does not open.
    std::FILE* file = open_source(path);
    if (file == nullptr) {
      set_system_error(error, QUORBLE_ERROR_OPEN, errno);
      return nullptr;
    }
    std::string source;
    char block[65536];
    size_t n = 0;
    errno = 0;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) source.append(block, n);
    const int read_error = errno != 0 ? errno : EIO;
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
      set_system_error(error, QUORBLE_ERROR_READ, read_error);
      return nullptr;
    }
    return make_grammar(std::move(source), error);
  } catch (...) {
    set_error(error, QUORBLE_ERROR_MEMORY, 0, 0, "out of memory");
    return nullptr;
  }
}

quorble_grammar* quorble_grammar_read(const void* bytes, size_t size, quorble_error* error) {
  if (bytes == nullptr && size > 0) {
    set_system_error(error, QUORBLE_ERROR_READ, EINVAL);
    return nullptr;
  }
  try {
    std::string source;
    if (size > 0) source.assign(static_cast<const char*>(bytes), size);
    return make_grammar(std::move(source), error);
  } catch (...) {
    set_error(error, QUORBLE_ERROR_MEMORY, 0, 0, "out of memory");
    return nullptr;
  }
}

void quorble_grammar_free(quorble_grammar* grammar) {
  if (grammar == nullptr) return;
  try {
    SharedEngine().forget(grammar);
  } catch (...) {
    // Only taking the lock can throw, and nothing is freed without it: the grammar stays.
    return;
  }
  delete grammar;
}

quorble_texts* quorble_texts_from_word(const quorble_grammar* grammar, const void* word,
                                       size_t size) {
  if (word == nullptr && size > 0) return nullptr;
  // The seed is the word's byte sum, modulo 65536: every byte counts, a zero byte too.
  uint16_t seed = 0;
  for (size_t i = 0; i < size; ++i) {
    seed = static_cast<uint16_t>(seed + static_cast<const unsigned char*>(word)[i]);
  }
  return make_texts(grammar, seed);
}

quorble_texts* quorble_texts_from_value(const quorble_grammar* grammar, uint32_t value) {
  if (value > 65535) return nullptr;
  return make_texts(grammar, value);
}

int quorble_texts_next(quorble_texts* texts, const char** text, size_t* size) {
  if (texts == nullptr || text == nullptr || size == nullptr) return -1;
  if (!texts->grammar->has_start) return 0;
  try {
    SharedEngine().generate(*texts, nullptr);
  } catch (...) {
    return -1;
  }
  *text = texts->text;
  *size = texts->size;
  return 1;
}

int quorble_texts_next_passes(quorble_texts* texts,
                              void (*pass)(void* user, const char* text, size_t size), void* user,
                              const char** text, size_t* size) {
  if (texts == nullptr || text == nullptr || size == nullptr) return -1;
  if (!texts->grammar->has_start) return 0;
  // Taken out of the stream while they are handed out, so that a callback that uses this stream
  // again cannot change them under the loop.
  std::string passes;
  std::vector<size_t> starts;
  try {
    PassGatherer gatherer(*texts);
    // What quorble-print --passes writes: the start text, each pass handed to the watcher, and
    // the text once more when the last pass changed it.
    if (SharedEngine().generate(*texts, &gatherer) != GenerationEnd::Unchanged) {
      gatherer.add(std::string_view(texts->text, texts->size));
    }
  } catch (...) {
    return -1;
  }
  passes.swap(texts->passes);
  starts.swap(texts->pass_starts);
  if (pass != nullptr) {
    for (size_t i = 0; i < starts.size(); ++i) {
      const size_t end = (i + 1 < starts.size() ? starts[i + 1] : passes.size()) - 1;
      pass(user, passes.data() + starts[i], end - starts[i]);
    }
  }
  // Given back for the next text to reuse their memory.
  passes.swap(texts->passes);
  starts.swap(texts->pass_starts);
  *text = texts->text;
  *size = texts->size;
  return 1;
}

void quorble_texts_free(quorble_texts* texts) { delete texts; }

long quorble_check(const void* bytes, size_t size, unsigned flags, const volatile int* cancel,
                   void (*found)(void* user, const quorble_finding* finding), void* user) {
  if (bytes == nullptr && size > 0) return -1;
  const auto cancelled = [cancel] {
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0;
  };
  if (cancelled()) return -2;
  SourceCheck result;
  try {
    CheckSettings settings;
    settings.utf8 = true;
    settings.survey = (flags & QUORBLE_CHECK_QUICK) == 0;
    settings.cancel = cancel;
    result = SharedEngine().check(bytes, size, settings);
  } catch (...) {
    return -1;
  }
  if (result.cancelled) return -2;
  if (result.unreadable) return -1;
  for (const Finding& finding : result.findings) {
    if (cancelled()) return -2;
    if (found == nullptr) continue;
    const auto line = static_cast<uint32_t>(std::min<long long>(finding.line, UINT32_MAX));
    const quorble_finding shown{
        finding.severity == Severity::Error ? QUORBLE_SEVERITY_ERROR : QUORBLE_SEVERITY_WARNING,
        finding.kind, line, 0, 0, 0, finding.message.c_str()};
    found(user, &shown);
  }
  return static_cast<long>(result.findings.size());
}

}  // extern "C"
