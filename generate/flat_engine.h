// The flat pass engine: every pass reads its input byte by byte, finds each "$" and looks up
// the name that follows it as the text stands. It is exact for every table, the fast engine
// hands a generation over to it where that cannot go on itself, and it alone runs a watched
// generation. Part of the engine (engine.h); not for other modules.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "generate/engine.h"

// Open addressing over at least twice as many slots as there can be templates, so a probe ends
// after a slot or two.
constexpr int INDEX_SLOTS = 1024;
static_assert(INDEX_SLOTS >= 2 * MAX_TEMPLATES && (INDEX_SLOTS & (INDEX_SLOTS - 1)) == 0);

// A name is looked up by its length and its first eight bytes (the prefix, zero-padded); the rest
// of a longer name is compared only when those agree.
struct IndexSlot {
  uint64_t prefix = 0;
  const char* name = nullptr;
  int16_t record = -1;    // the first record of the name; -1: an empty slot
  int16_t resolved = -1;  // the record, or -1 when it has no alternative
  uint8_t length = 0;
};

// What a draw needs of a record, in one place: its block of alternatives and the step of either
// generator, which is none (times one, plus zero) for a single alternative (generators.h).
struct DrawRecord {
  const char* text = nullptr;
  const uint32_t* starts = nullptr;
  uint32_t count = 0;
  uint32_t multiplier = 1;
  uint32_t increment = 0;
  uint64_t wide_increment = 0;
};

// Referenceable template names to the first record of that name, and what a draw needs of
// every record: a grammar's, read-only once made.
struct FlatIndex {
  IndexSlot index[INDEX_SLOTS];
  DrawRecord records[MAX_TEMPLATES];
};

// A stream's two text buffers, each an allocation of its own, so that a write past either lands
// outside any object, where AddressSanitizer sees it.
struct FlatTexts {
  FlatTexts();
  std::unique_ptr<TextBuffer> a;
  std::unique_ptr<TextBuffer> b;
  int length_a = 0;
  int length_b = 0;
  TextBuffer* current;  // the output of the pass in progress, then the result
};

// Indexes the names of the table's records; the table stays as it is from then on.
void flat_prepare(FlatIndex& index, const TemplateTable& table);
// The record that the reference "$" name[0..length) stands for: the first record of that name
// when it has an alternative, else -1 (the reference stays in the text as written).
// readable_end bounds what may be read past the name.
int resolve_reference(const FlatIndex& index, const char* name, int length,
                      const char* readable_end);
// The first record named name[0..length), alternatives or not, or -1.
int first_record_named(const FlatIndex& index, const char* name, int length,
                       const char* readable_end);

// One whole generation.
GenerationEnd flat_generate(const Grammar& grammar, TextStream& stream, PassWatcher* watcher,
                            GenerationPoll* poll = nullptr);
// The rest of a generation whose pass first_pass reads text (at most MAX_TEXT_LENGTH
// characters), drawing from the stream's generator (the wide one where it is set) as it stands.
GenerationEnd flat_generate_from(const Grammar& grammar, TextStream& stream, std::string_view text,
                                 long first_pass, GenerationPoll* poll = nullptr);
// The text of the stream's last flat generation, or of the pass a watcher is shown.
std::string_view flat_text(const TextStream& stream);
