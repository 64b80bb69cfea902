// The engine: which of its two pass engines runs the table, and the text it made.
//
//   flat_engine   reads every pass byte by byte, finding each "$" and looking up its name as
//                 the text stands: exact for every table; it runs every watched generation.
//   fast_engine   keeps a text with the list of its references, found and resolved once in
//                 every alternative when the table was read: exact where no name can form
//                 across an insertion (join_check), and chosen where its parsed table also
//                 fits in memory beside the table.
#include "generate/engine.h"

#include <utility>
#include <vector>

#include "generate/fast_engine.h"
#include "generate/flat_engine.h"
#include "generate/join_check.h"

void PassWatcher::start(std::string_view) {}

Grammar::Grammar(TemplateTable table) : table_(std::move(table)) { prepare(true, false); }

Grammar::Grammar(TemplateTable table, EngineKind forced) : table_(std::move(table)) {
  prepare(forced == EngineKind::Fast, true);
}

Grammar::Grammar(Grammar&& other) noexcept = default;
Grammar& Grammar::operator=(Grammar&& other) noexcept = default;
Grammar::~Grammar() = default;

void Grammar::prepare(bool fast, bool forced) {
  flat_ = std::make_unique<FlatIndex>();
  flat_prepare(*flat_, table_);
  kind_ = EngineKind::Flat;
  if (!fast || !engine_has_templates(*this)) return;
  auto parsed = std::make_unique<FastTable>();
  if (fast_prepare(*parsed, table_, *flat_, forced)) {
    fast_ = std::move(parsed);
    kind_ = EngineKind::Fast;
  }
}

TextStream::TextStream(long cap)
    : pass_cap(cap), flat(std::make_unique<FlatTexts>()), fast(std::make_unique<FastTexts>()) {}

TextStream::TextStream(TextStream&& other) noexcept = default;
TextStream& TextStream::operator=(TextStream&& other) noexcept = default;
TextStream::~TextStream() = default;

int engine_template_named(const Grammar& grammar, const char* name, int length) {
  return first_record_named(grammar.flat(), name, length, name + length);
}

int engine_reference_target(const Grammar& grammar, const char* name, int length) {
  return resolve_reference(grammar.flat(), name, length, name + length);
}

int engine_draw_alternative(const Grammar& grammar, RandomGenerator& generator, int record) {
  const Template& t = grammar.table().templates[record];
  return t.count == 1 ? 0 : random_in_range(generator, 0, t.count);
}

bool engine_names_may_join(const Grammar& grammar) {
  if (grammar.kind() == EngineKind::Fast) return false;
  return table_names_may_join(grammar.table(), grammar.flat());
}

bool engine_has_templates(const Grammar& grammar) {
  const TemplateTable& table = grammar.table();
  return table.template_count > 0 && table.templates[0].count > 0;
}

EngineKind engine_kind(const Grammar& grammar) { return grammar.kind(); }

GenerationEnd engine_generate(const Grammar& grammar, TextStream& stream, PassWatcher* watcher,
                              GenerationPoll* poll) {
  stream.passes = 0;
  stream.replacements = 0;
  stream.bytes_written = 0;
  if (!engine_has_templates(grammar)) return flat_generate(grammar, stream, watcher, poll);
  // Until the 16-bit generator has started, a generation may leave it unstarted; the flat engine
  // starts it only at a draw.
  stream.last_text_fast = grammar.kind() == EngineKind::Fast && watcher == nullptr &&
                          (stream.wide || random_has_started(stream.random));
  const GenerationEnd end = stream.last_text_fast ? fast_generate(grammar, stream, poll)
                                                  : flat_generate(grammar, stream, watcher, poll);
  ++stream.position;
  // Worked out now, beside the last of this text's work, rather than where the next one waits
  // for it.
  if (stream.wide) stream.wide->state = wide_text_state(stream.wide->seed, stream.position);
  return end;
}

GenerationEnd engine_generate_from(const Grammar& grammar, TextStream& stream, int record,
                                   GenerationPoll* poll) {
  stream.last_text_fast = false;
  stream.passes = 0;
  stream.replacements = 0;
  stream.bytes_written = 0;
  const Template& t = grammar.table().templates[record];
  if (t.count == 0) {
    // As engine_generate() leaves a stream that had nothing to expand: an empty text.
    flat_generate_from(grammar, stream, std::string_view(), 1, poll);
    return GenerationEnd::NoTemplates;
  }
  const int k = engine_draw_alternative(grammar, stream.random, record);
  return flat_generate_from(grammar, stream,
                            std::string_view(t.alternative(k), t.alternative_length(k)), 1, poll);
}

std::string_view engine_text(const TextStream& stream) {
  return stream.last_text_fast ? fast_text(stream) : flat_text(stream);
}

void engine_seed_wide(TextStream& stream, uint64_t seed) {
  stream.wide = WideGenerator{seed, wide_text_state(seed, 0)};
  stream.position = 0;
}

void engine_seek(const Grammar& grammar, TextStream& stream, uint64_t index) {
  if (stream.wide || !engine_has_templates(grammar)) {
    stream.position = index;
    if (stream.wide) stream.wide->state = wide_text_state(stream.wide->seed, index);
    return;
  }
  // A text depends only on the state its generation starts from, one of 65,536: where that
  // state comes again, the texts from there repeat the round since it was last seen.
  constexpr uint64_t UNSEEN = UINT64_MAX;
  std::vector<uint64_t> seen_at;
  while (stream.position < index) {
    if (index - stream.position > 65536) {
      if (seen_at.empty()) seen_at.assign(65536, UNSEEN);
      uint64_t& seen = seen_at[random_run_begin(stream.random) >> 16];
      if (seen != UNSEEN) {
        const uint64_t round = stream.position - seen;
        stream.position += (index - stream.position) / round * round;
        seen_at.clear();
        continue;
      }
      seen = stream.position;
    }
    engine_generate(grammar, stream);
  }
}
