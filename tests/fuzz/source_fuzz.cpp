// libFuzzer target: arbitrary bytes as a source file, read into the template
// table and, when it reads, expanded by the engine as it chose to run the table
// and by the flat engine, then into a text on an in-memory console, once
// straight through and once in debug mode with a key for every pause.
//
// Input: one mode byte, a seed word (up to a line feed, at most 16 bytes),
// then the source text.
//   mode bit 0      the terminal is not UTF-8
//   mode bit 1      a 50 x 132 terminal instead of 25 x 80
//   mode bits 2-7   the pass cap minus one (1 to 64 passes)
//
// Checks: the reader's result agrees with its messages and its table (counts,
// lengths, the line it reached); the engine as prepared (the fast engine where
// its check accepts the table) and the flat engine give the same texts, ends and
// generator states, text after text, from the seed word and from a start state,
// and the same texts and ends on the wide generator from the seed word;
// a generation happens exactly when the first
// template has an alternative; no text is longer than 4095 characters; the
// debug run pauses once between passes, never for more passes than the cap,
// and reaches the same text from the same seed; a text that still holds a
// reference to a template either filled the buffer or used every pass; the
// model's cells keep their rules; the terminal receives only printable
// characters (in a UTF-8 locale only well-formed UTF-8, never a C1 or format
// control) and the renderer's sequences, and shows the model wherever
// libvterm's character widths agree with the C library's.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "console/console.h"
#include "generate/engine.h"
#include "generate/expansion.h"
#include "generate/random.h"
#include "generate/wide_random.h"
#include "templates/source_reader.h"
#include "templates/template_table.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t MAX_SEED_LENGTH = 16;

// Whether a pass over text would still replace something: a "$" followed by
// the name of a template that has an alternative (the first of that name).
bool has_resolvable_reference(const TemplateTable& table, const std::string& text) {
  for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) {
    size_t end = at + 1;
    while (end < text.size() && is_name_character(static_cast<unsigned char>(text[end])) &&
           end - (at + 1) < REFERENCE_NAME_SIZE) {
      ++end;
    }
    size_t length = end - (at + 1);
    if (length == 0 || length >= static_cast<size_t>(REFERENCE_NAME_SIZE)) continue;
    int record = find_template(table, text.substr(at + 1, length).c_str());
    if (record >= 0 && table.templates[record].count > 0) return true;
  }
  return false;
}

void check_table(const TemplateTable& table, const uint8_t* source, size_t size, int result,
                 const std::string& messages) {
  FUZZ_CHECK(result == 0 || result == 1, "read_source returned %d", result);
  FUZZ_CHECK(table.template_count >= 0 && table.template_count <= MAX_TEMPLATES, "%d templates",
             table.template_count);
  for (int i = 0; i < table.template_count; ++i) {
    const Template& t = table.templates[i];
    FUZZ_CHECK(t.name != nullptr, "template %d has no name", i);
    FUZZ_CHECK(std::strlen(t.name) <= SOURCE_TOKEN_SIZE - 1, "name %d of %zu characters", i,
               std::strlen(t.name));
    FUZZ_CHECK(t.count >= 0 && t.count <= MAX_ALTERNATIVES, "template %d: %d alternatives", i,
               t.count);
    for (int j = 0; j < t.count; ++j) {
      FUZZ_CHECK(std::strlen(t.alternative(j)) == t.alternative_length(j),
                 "template %d alternative %d: %zu characters, %zu in the block", i, j,
                 std::strlen(t.alternative(j)), t.alternative_length(j));
      FUZZ_CHECK(t.alternative_length(j) <= MAX_TEXT_LENGTH,
                 "template %d alternative %d of %zu characters", i, j, t.alternative_length(j));
    }
  }

  // Ctrl-Z ends the input as its end does; the line is one more than the
  // line feeds read.
  size_t readable = 0;
  long long line_feeds = 0;
  while (readable < size && source[readable] != 26) line_feeds += source[readable++] == '\n';
  if (messages.empty()) {
    // Without an error the reader went to the end.
    FUZZ_CHECK(result == 1 || table.template_count == 0, "no message, result 0, %d templates",
               table.template_count);
    FUZZ_CHECK(table.line == 1 + line_feeds, "reached line %lld of %lld", table.line,
               1 + line_feeds);
  } else {
    FUZZ_CHECK(result == 0, "a message with result 1: %s", messages.c_str());
    FUZZ_CHECK(messages.rfind("Error", 0) == 0 && messages.back() == '\n', "message: %s",
               messages.c_str());
    FUZZ_CHECK(table.line >= 1 && table.line <= 1 + line_feeds, "error at line %lld of %lld",
               table.line, 1 + line_feeds);
  }
}

// What a generation leaves behind.
struct Outcome {
  std::string text;
  GenerationEnd end;
  unsigned state;
  bool started;
};

// A start_state that asks for the wide generator, seeded with the word.
constexpr int WIDE = -2;

// A few texts in a row from the engine as it is prepared, the generator begun
// from the seed word (unstarted until its first draw) or at a state, or the
// wide generator from the word.
std::vector<Outcome> generate_texts(const Grammar& grammar, const std::string& word,
                                    int start_state, long pass_cap) {
  constexpr int TEXTS = 4;
  TextStream stream(pass_cap);
  if (start_state == WIDE) {
    engine_seed_wide(stream, wide_seed(word));
  } else if (start_state >= 0) {
    random_start_at(stream.random, static_cast<unsigned>(start_state));
  } else {
    seed_random(stream.random, word.c_str());
  }
  std::vector<Outcome> outcomes;
  for (int i = 0; i < TEXTS; ++i) {
    const GenerationEnd end = engine_generate(grammar, stream);
    outcomes.push_back(Outcome{std::string(engine_text(stream)), end, random_state(stream.random),
                               random_has_started(stream.random)});
  }
  return outcomes;
}

// The source's table, read again.
TemplateTable table_of(const uint8_t* source, size_t size) {
  MemorySource memory{source, size};
  std::FILE* file = open_memory(memory);
  FUZZ_CHECK(file != nullptr, "fopencookie failed");
  TemplateTable table;
  parse_source(table, file);
  std::fclose(file);
  return table;
}

// The engine as the grammar chose against the flat engine on the same table.
void check_engines(const Grammar& grammar, const Grammar& flat_grammar, const std::string& word,
                   long pass_cap) {
  if (!engine_has_templates(grammar)) return;
  const bool fast = engine_kind(grammar) == EngineKind::Fast;
  FUZZ_CHECK(engine_kind(flat_grammar) == EngineKind::Flat, "the flat grammar runs fast");
  unsigned sum = 0;
  for (unsigned char c : word) sum = sum * 31 + c;
  for (int start_state : {-1, static_cast<int>(sum & 0xFFFF), WIDE}) {
    const std::vector<Outcome> chosen = generate_texts(grammar, word, start_state, pass_cap);
    const std::vector<Outcome> flat = generate_texts(flat_grammar, word, start_state, pass_cap);
    for (size_t i = 0; i < chosen.size(); ++i) {
      const Outcome& a = chosen[i];
      const Outcome& b = flat[i];
      FUZZ_CHECK(a.text == b.text,
                 "text %zu from %d: the %s engine's %zu characters, the flat "
                 "engine's %zu",
                 i, start_state, fast ? "fast" : "flat", a.text.size(), b.text.size());
      FUZZ_CHECK(a.end == b.end, "text %zu from %d: end %d, the flat engine's %d", i, start_state,
                 static_cast<int>(a.end), static_cast<int>(b.end));
      FUZZ_CHECK(a.state == b.state && a.started == b.started,
                 "text %zu from %d: state %u%s, the flat engine's %u%s", i, start_state, a.state,
                 a.started ? "" : " (unstarted)", b.state, b.started ? "" : " (unstarted)");
    }
  }
}

// The generation run twice from the same seed: straight through, then in
// debug mode with one key per pause.
void check_generation(Console& console, MemoryTerminal& terminal, const Grammar& grammar,
                      const std::string& word, long pass_cap, std::string& messages) {
  const TemplateTable& table = grammar.table();
  const bool expected = table.templates[0].count > 0;

  TextStream stream(pass_cap);
  seed_random(stream.random, word.c_str());
  int generated = 0;
  try {
    generated = generate_text(console, grammar, stream, false);
  } catch (const RunEnded&) {
    FUZZ_CHECK(false, "a generation without debug read a key");
  }
  FUZZ_CHECK(generated == (expected ? 1 : 0), "generate_text returned %d", generated);
  if (generated == 0) {
    FUZZ_CHECK(messages == "No templates!\n", "message: %s", messages.c_str());
    return;
  }
  const std::string text = current_text(stream);
  FUZZ_CHECK(text.size() <= MAX_TEXT_LENGTH, "a text of %zu characters", text.size());

  // A second text, as the "a" command gets one, from the names already indexed.
  generate_text(console, grammar, stream, false);
  FUZZ_CHECK(std::strlen(current_text(stream)) <= MAX_TEXT_LENGTH,
             "a second text of %zu characters", std::strlen(current_text(stream)));

  stream = TextStream(pass_cap);
  seed_random(stream.random, word.c_str());
  for (long i = 0; i < pass_cap; ++i) terminal.type("x");
  const size_t keys = terminal.pending_bursts();
  try {
    generated = generate_text(console, grammar, stream, true);
  } catch (const RunEnded&) {
    FUZZ_CHECK(false, "the debug run wanted more than %ld keys for a cap of %ld passes", pass_cap,
               pass_cap);
  }
  const long pauses = static_cast<long>(keys - terminal.pending_bursts());
  FUZZ_CHECK(generated == 1, "the debug run returned %d", generated);
  FUZZ_CHECK(pauses + 1 <= pass_cap, "%ld passes for a cap of %ld", pauses + 1, pass_cap);
  FUZZ_CHECK(text == current_text(stream), "the debug run made another text (%zu, %zu characters)",
             text.size(), std::strlen(current_text(stream)));
  if (text.size() < MAX_TEXT_LENGTH && has_resolvable_reference(table, text)) {
    FUZZ_CHECK(pauses + 1 == pass_cap, "stopped after %ld of %ld passes with a reference left",
               pauses + 1, pass_cap);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const bool utf8 = (mode & 1) == 0;
  const bool large = (mode & 2) != 0;
  const long pass_cap = 1 + (mode >> 2);
  size_t at = 1;
  std::string word;
  while (at < size && data[at] != '\n' && word.size() < MAX_SEED_LENGTH) {
    word.push_back(static_cast<char>(data[at++]));
  }
  if (at < size && data[at] == '\n') ++at;
  const uint8_t* source = data + at;
  const size_t source_size = size - at;

  std::string messages;
  Messages sink;
  sink.capture(&messages);
  const int rows = large ? 50 : 25;
  const int columns = large ? 132 : 80;
  MemoryTerminal terminal(rows, columns);
  terminal.set_utf8(utf8);
  Console console(terminal, sink);
  console_open(console);

  MemorySource memory{source, source_size};
  std::FILE* file = open_memory(memory);
  FUZZ_CHECK(file != nullptr, "fopencookie failed");
  TemplateTable table;
  const int result = read_source(table, file, sink);
  std::fclose(file);
  check_table(table, source, source_size, result, messages);

  if (result == 1) {
    const Grammar grammar(std::move(table));
    check_engines(grammar, Grammar(table_of(source, source_size), EngineKind::Flat), word,
                  pass_cap);
    messages.clear();
    check_generation(console, terminal, grammar, word, pass_cap, messages);
  }

  console_close(console);
  check_terminal(console, terminal, rows, columns, utf8);
  return 0;
}
