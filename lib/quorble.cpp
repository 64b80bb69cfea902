// The C interface of libquorble (quorble.h) over the engine and the checker.
//
// A quorble_grammar is the engine's Grammar, the table read and prepared, read-only once made;
// a quorble_texts is a TextStream, the random generator and the engine's buffers of one stream,
// with the grammar it draws from. So nothing is shared between calls but what a grammar holds,
// which nothing changes: a grammar serves streams on any threads at once, and checks run side by
// side, with no lock. Callbacks are made as the engine or the checker goes.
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
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/checker.h"
#include "generate/all_texts.h"
#include "generate/engine.h"
#include "generate/random.h"
#include "generate/wide_random.h"
#include "templates/source_reader.h"
#include "templates/template_table.h"

struct quorble_grammar {
  explicit quorble_grammar(TemplateTable table) : grammar(std::move(table)) {}
  const Grammar grammar;
};

struct quorble_texts {
  explicit quorble_texts(const quorble_grammar& from) : grammar(from.grammar) {}
  const Grammar& grammar;
  TextStream stream;
  // The 16-bit generator's seed, for a seek back to the start.
  unsigned seed = 0;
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

// The reason strerror_r gives: glibc's returns it, the POSIX form (other C libraries, such as
// the one a WebAssembly build links) writes it into the buffer.
[[maybe_unused]] const char* error_reason(const char* returned, const char*) { return returned; }
[[maybe_unused]] const char* error_reason(int, const char* buffer) { return buffer; }

void set_system_error(quorble_error* error, int kind, int os_error) {
  char reason[sizeof error->message] = "";
  set_error(error, kind, os_error, 0,
            error_reason(strerror_r(os_error, reason, sizeof reason), reason));
}

void set_memory_error(quorble_error* error) {
  set_error(error, QUORBLE_ERROR_MEMORY, 0, 0, "out of memory");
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
    // fmemopen wants a buffer even for no bytes; it is never read then.
    file_ = fmemopen(size == 0 ? nothing_ : const_cast<void*>(bytes), size, "r");
    if (file_ == nullptr) throw std::bad_alloc();
  }
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;
  ~ByteStream() { std::fclose(file_); }
  std::FILE* file() const { return file_; }

 private:
  char nothing_[1] = {};
  std::FILE* file_;
};

// Reads the source and prepares it; nullptr with *error saying why when it cannot be used.
// Throws std::bad_alloc when memory runs out.
quorble_grammar* make_grammar(std::FILE* source, quorble_error* error) {
  TemplateTable table;
  const ReadError read = parse_source(table, source);
  if (read.kind != ReadErrorKind::None) {
    set_error(error, error_kind(read.kind), 0, read.line, read.words);
    return nullptr;
  }
  if (table.template_count < 1) {
    // As quorble-print says it.
    set_error(error, QUORBLE_ERROR_NO_TEMPLATES, 0, 0, "no template is defined");
    return nullptr;
  }
  auto* grammar = new quorble_grammar(std::move(table));
  set_error(error, QUORBLE_ERROR_NONE, 0, 0, "");
  return grammar;
}

quorble_texts* make_texts(const quorble_grammar* grammar, unsigned seed) {
  if (grammar == nullptr) return nullptr;
  try {
    auto* texts = new quorble_texts(*grammar);
    texts->seed = seed;
    seed_random_value(texts->stream.random, seed);
    return texts;
  } catch (...) {
    return nullptr;
  }
}

// Hands each pass to the caller as the engine makes it, remembering whether one was handed out.
class PassForwarder : public PassWatcher {
 public:
  PassForwarder(void (*pass)(void* user, const char* text, size_t size), void* user)
      : pass_(pass), user_(user) {}
  void start(std::string_view text) override { forward(text); }
  void pass(std::string_view text) override { forward(text); }
  // The engine hands a watcher the text of one of its buffers, zero-terminated where it ends
  // (as engine_text() is).
  void forward(std::string_view text) {
    if (pass_ != nullptr) pass_(user_, text.data(), text.size());
  }

 private:
  void (*pass_)(void* user, const char* text, size_t size);
  void* user_;
};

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
  std::FILE* file = nullptr;
  try {
    // Opened as quorble-print opens it: a folder does not open.
    file = open_source(path);
    if (file == nullptr) {
      set_system_error(error, QUORBLE_ERROR_OPEN, errno);
      return nullptr;
    }
    // The reader takes a failed read for the end of the file: it is read whole first, so that
    // a failure is told as one.
    std::string source;
    char block[65536];
    size_t n = 0;
    errno = 0;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) source.append(block, n);
    const int read_error = errno != 0 ? errno : EIO;
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    file = nullptr;
    if (failed) {
      set_system_error(error, QUORBLE_ERROR_READ, read_error);
      return nullptr;
    }
    return make_grammar(ByteStream(source.data(), source.size()).file(), error);
  } catch (...) {
    if (file != nullptr) std::fclose(file);
    set_memory_error(error);
    return nullptr;
  }
}

quorble_grammar* quorble_grammar_read(const void* bytes, size_t size, quorble_error* error) {
  if (bytes == nullptr && size > 0) {
    set_system_error(error, QUORBLE_ERROR_READ, EINVAL);
    return nullptr;
  }
  try {
    return make_grammar(ByteStream(bytes, size).file(), error);
  } catch (...) {
    set_memory_error(error);
    return nullptr;
  }
}

void quorble_grammar_free(quorble_grammar* grammar) { delete grammar; }

quorble_texts* quorble_texts_from_word(const quorble_grammar* grammar, const void* word,
                                       size_t size) {
  if (word == nullptr && size > 0) return nullptr;
  // Every byte counts, a zero byte too.
  return make_texts(grammar, word_seed_value(std::string_view(
                                 size == 0 ? "" : static_cast<const char*>(word), size)));
}

quorble_texts* quorble_texts_from_value(const quorble_grammar* grammar, uint32_t value) {
  if (value > 65535) return nullptr;
  return make_texts(grammar, value);
}

uint64_t quorble_wide_seed(const void* word, size_t size) {
  if (word == nullptr) return wide_seed("");
  return wide_seed(std::string_view(static_cast<const char*>(word), size));
}

quorble_texts* quorble_texts_from_wide(const quorble_grammar* grammar, uint64_t seed) {
  if (grammar == nullptr) return nullptr;
  try {
    auto* texts = new quorble_texts(*grammar);
    engine_seed_wide(texts->stream, seed);
    return texts;
  } catch (...) {
    return nullptr;
  }
}

int quorble_texts_seek(quorble_texts* texts, uint64_t index) {
  if (texts == nullptr) return -1;
  TextStream& stream = texts->stream;
  try {
    if (!stream.wide && index < stream.position) {
      // The 16-bit stream is one chain: back to its start, and on from there.
      stream.random = RandomGenerator{};
      seed_random_value(stream.random, texts->seed);
      stream.position = 0;
    }
    engine_seek(texts->grammar, stream, index);
  } catch (...) {
    return -1;
  }
  return 1;
}

int quorble_texts_next(quorble_texts* texts, const char** text, size_t* size) {
  return quorble_texts_next_passes(texts, nullptr, nullptr, text, size);
}

int quorble_texts_next_passes(quorble_texts* texts,
                              void (*pass)(void* user, const char* text, size_t size), void* user,
                              const char** text, size_t* size) {
  if (texts == nullptr || text == nullptr || size == nullptr) return -1;
  if (!engine_has_templates(texts->grammar)) return 0;
  try {
    if (pass == nullptr) {
      engine_generate(texts->grammar, texts->stream);
    } else {
      // What quorble-print --passes writes: the start text, each pass handed to the watcher, and
      // the text once more when the last pass changed it.
      PassForwarder forwarder(pass, user);
      if (engine_generate(texts->grammar, texts->stream, &forwarder) != GenerationEnd::Unchanged) {
        forwarder.forward(engine_text(texts->stream));
      }
    }
  } catch (...) {
    return -1;
  }
  const std::string_view made = engine_text(texts->stream);
  *text = made.data();
  *size = made.size();
  return 1;
}

void quorble_texts_free(quorble_texts* texts) { delete texts; }

long quorble_all(const quorble_grammar* grammar,
                 void (*each)(void* user, const char* text, size_t size, uint32_t count,
                              uint32_t lowest_state),
                 void* user) {
  if (grammar == nullptr) return -1;
  const Grammar& g = grammar->grammar;
  if (!engine_has_templates(g)) return 0;
  std::optional<TextStream> stream;
  std::vector<DistinctText> distinct;
  try {
    stream.emplace();
    std::vector<TextHash> hashes(START_STATE_COUNT);
    hash_state_texts(g, *stream, 0, START_STATE_COUNT, hashes.data());
    distinct = distinct_texts(hashes);
  } catch (...) {
    return -1;
  }
  // Made again from its lowest state, each text: nothing is kept of the texts but a hash.
  if (each != nullptr) {
    for (const DistinctText& text : distinct) {
      const std::string_view made = text_from_state(g, *stream, text.lowest_state);
      each(user, made.data(), made.size(), text.count, text.lowest_state);
    }
  }
  return static_cast<long>(distinct.size());
}

long quorble_check(const void* bytes, size_t size, unsigned flags, const volatile int* cancel,
                   void (*found)(void* user, const quorble_finding* finding), void* user) {
  if (bytes == nullptr && size > 0) return -1;
  const auto cancelled = [cancel] {
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0;
  };
  if (cancelled()) return -2;
  // A finding's place, from 1; 0 where it has none (or one past what the fields hold).
  const auto field = [](long long n) {
    return n <= 0 || n > UINT32_MAX ? 0u : static_cast<uint32_t>(n);
  };
  SourceCheck result;
  try {
    CheckSettings settings;
    settings.utf8 = true;
    settings.survey = (flags & QUORBLE_CHECK_QUICK) == 0;
    settings.cancel = cancel;
    // Each finding is handed on as it is settled.
    result = check_source(ByteStream(bytes, size).file(), settings, [&](const Finding& finding) {
      if (found == nullptr) return;
      const bool placed = field(finding.column) != 0 && field(finding.end_line) != 0 &&
                          field(finding.end_column) != 0;
      const quorble_finding shown{
          finding.severity == Severity::Error ? QUORBLE_SEVERITY_ERROR : QUORBLE_SEVERITY_WARNING,
          finding.kind,
          static_cast<uint32_t>(std::min<long long>(finding.line, UINT32_MAX)),
          placed ? field(finding.column) : 0,
          placed ? field(finding.end_line) : 0,
          placed ? field(finding.end_column) : 0,
          finding.message.c_str()};
      found(user, &shown);
    });
  } catch (...) {
    return -1;
  }
  if (result.cancelled) return -2;
  if (result.unreadable) return -1;
  return static_cast<long>(result.findings);
}

}  // extern "C"
