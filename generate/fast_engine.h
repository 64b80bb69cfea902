// The fast pass engine. Every alternative is parsed once, when the table has been read: its
// references are found and resolved to their record, and kept as a list of where they stand.
// A text is its bytes with the list of its references, so a pass never looks for a "$" or a
// name: it copies the stretches between references in whole blocks, and each reference's
// alternative with its own list, shifted to where it lands. That is exact only where no name
// can form across the edge of an insertion, which names_may_join() decides once for a table.
// Part of the engine (engine.h); not for other modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "generate/engine.h"
#include "templates/template_table.h"

struct FlatIndex;

// A reference in a text: where its record lies in FastTable::records, in bytes, in the upper
// half; in the lower, the gap, the number of bytes between the end of the reference before it
// (or the start of the text) and its "$". Copying an alternative's references into a text
// changes only the first one's gap.
using ReferenceSlot = uint32_t;
struct FastRecord;
ReferenceSlot reference_slot(int record, uint32_t gap);
int slot_record(ReferenceSlot slot);
inline uint32_t slot_gap(ReferenceSlot slot) { return slot & 0xFFFF; }

struct FastAlternative {
  const char* text;                 // where the template table keeps it
  const ReferenceSlot* references;  // in FastTable::block
  uint16_t length;
  uint16_t reference_count;
  uint16_t references_end;  // where its last reference ends in its text; 0 when it has none
  // All ones when its text or references take more than one block to copy, else 0.
  uint16_t long_copy;
};

// What a pass needs of a record: its alternatives, the step of either generator (none, times
// one plus zero, for a record of one alternative: generators.h) and the length of a reference
// to it, "$" and its name.
struct FastRecord {
  const FastAlternative* alternatives = nullptr;  // in FastTable::block
  uint32_t multiplier = 1;
  uint32_t increment = 0;
  uint64_t wide_increment = 0;
  uint16_t count = 0;  // 0 for a record that no generation reaches
  uint16_t reference_length = 0;
};

// The parsed table: every alternative, then the references of every alternative, in one block,
// past whose end lies room for the blocks a pass copies at once. The text stays where the
// template table keeps it.
struct FastTable {
  struct Free {
    void operator()(char* block) const;
  };
  std::unique_ptr<char[], Free> block;
  FastRecord records[MAX_TEMPLATES];
  // The longest alternative a reference can insert.
  uint32_t longest_insertion = 0;

  const FastAlternative& alternative(const FastRecord& r, uint32_t k) const {
    return r.alternatives[k];
  }
};

static_assert(MAX_TEMPLATES * sizeof(FastRecord) <= 0xFFFF, "a record's place fits in a half");

inline ReferenceSlot reference_slot(int record, uint32_t gap) {
  return static_cast<uint32_t>(record * sizeof(FastRecord)) << 16 | gap;
}
inline int slot_record(ReferenceSlot slot) {
  return static_cast<int>((slot >> 16) / sizeof(FastRecord));
}

// A text as the fast engine keeps it; zero-terminated. Room in a text: its input (fewer than
// MAX_TEXT_LENGTH bytes) copied whole, the alternatives inserted before the output is seen to
// have reached the limit, and the one inserted last; past it, room for the last block copied.
constexpr uint32_t FAST_TEXT_BLOCK = 32;
constexpr uint32_t FAST_REFERENCE_BLOCK = 4;
constexpr uint32_t FAST_TEXT_ROOM = 3 * TEXT_BUFFER_SIZE;
// A reference takes two bytes at least.
constexpr uint32_t FAST_REFERENCE_ROOM = FAST_TEXT_ROOM / 2;
struct FastText {
  uint32_t length = 0;
  uint32_t reference_count = 0;
  char text[FAST_TEXT_ROOM + 2 * FAST_TEXT_BLOCK];
  ReferenceSlot references[FAST_REFERENCE_ROOM + FAST_REFERENCE_BLOCK];
};

// A stream's texts for the fast engine: a pass reads one and writes the other.
struct FastTexts {
  FastTexts();
  FastText texts[2];
  const FastText* result;
  bool result_is_flat = false;  // the flat engine finished the last generation
};

// Parses the table for the fast engine once flat_prepare() has indexed its names. False, with
// nothing kept, when the parsed table would not fit the memory a table may take, or when a
// name may join across an insertion; forced skips that second check (tests only, where it
// shows what the check prevents).
bool fast_prepare(FastTable& fast, const TemplateTable& table, const FlatIndex& index, bool forced);
// One whole generation; the grammar must run fast and have a start template, and the stream's
// 16-bit generator, where it draws, must have started (a generation that may start it runs
// flat, which starts it only at a draw).
GenerationEnd fast_generate(const Grammar& grammar, TextStream& stream,
                            GenerationPoll* poll = nullptr);
// The text of the stream's last fast generation; zero-terminated.
std::string_view fast_text(const TextStream& stream);
