// The engine: which of its two pass engines runs the table, and the text it made.
//
//   flat_engine   reads every pass byte by byte, finding each "$" and looking up its name as
//                 the text stands: exact for every table; it runs every watched generation.
//   fast_engine   keeps a text with the list of its references, found and resolved once in
//                 every alternative when the table was read: exact where no name can form
//                 across an insertion (join_check), and chosen where its parsed table also
//                 fits in memory beside the table.
#include "generate/engine.h"

#include "generate/fast_engine.h"
#include "generate/flat_engine.h"
#include "generate/random.h"
#include "templates/template_table.h"

namespace {

struct Engine {
  long pass_cap = MAX_PASSES;
  // The way a prepared table runs; Flat also for a table without a start template.
  EngineKind kind = EngineKind::Flat;
  bool last_text_fast = false;  // the fast engine made the last text
};

Engine engine;

}  // namespace

void PassWatcher::start(std::string_view) {}

bool is_referenceable_name(const char* name) {
  int length = 0;
  while (name[length] != 0 && is_name_character(static_cast<unsigned char>(name[length]))) {
    if (++length > MAX_REFERENCE_LENGTH) return false;
  }
  return length > 0 && name[length] == 0;
}

int engine_template_named(const char* name, int length) {
  return first_record_named(name, length, name + length);
}

int engine_reference_target(const char* name, int length) {
  return resolve_reference(name, length, name + length);
}

int engine_draw_alternative(int record) {
  const Template& t = template_table().templates[record];
  return t.count == 1 ? 0 : random_in_range(0, t.count);
}

bool engine_has_templates() {
  const TemplateTable& table = template_table();
  return table.template_count > 0 && table.templates[0].count > 0;
}

void engine_prepare() {
  flat_prepare();
  fast_reset();
  engine.kind =
      engine_has_templates() && fast_prepare(false) ? EngineKind::Fast : EngineKind::Flat;
}

void engine_prepare_forced(EngineKind kind) {
  flat_prepare();
  fast_reset();
  engine.kind = kind == EngineKind::Fast && engine_has_templates() && fast_prepare(true)
                    ? EngineKind::Fast
                    : EngineKind::Flat;
}

EngineKind engine_kind() { return engine.kind; }

GenerationEnd engine_generate(PassWatcher* watcher, GenerationPoll* poll) {
  // Until the generator has started, a generation may leave it unstarted; the flat engine
  // starts it only at a draw.
  engine.last_text_fast =
      engine.kind == EngineKind::Fast && watcher == nullptr && random_has_started();
  if (engine.last_text_fast) return fast_generate(engine.pass_cap, poll);
  return flat_generate(watcher, engine.pass_cap, poll);
}

std::string_view engine_text() { return engine.last_text_fast ? fast_text() : flat_text(); }

void engine_reset(long pass_cap) {
  flat_reset();
  fast_reset();
  engine = Engine{};
  engine.pass_cap = pass_cap;
}
