// Whether a name can form across the edge of an insertion.
//
// The fast engine keeps with a text the list of its references, made of the lists of the
// alternatives it inserted. That list is the text's, unless some text to the left of the edge
// of an insertion ends in a "$" followed only by letters and digits while the text to its
// right begins with a letter or a digit: the flat engine, reading the bytes, then sees a
// longer name there. The check follows what every template's text can be at any pass, as a
// least fixed point of five facts over the templates, each "some text of the template can...":
//   EMPTY   be empty;
//   BEGINS  begin with a letter or a digit;
//   ENDS    end in a "$" followed only by letters and digits;
//   RUN     be letters and digits only (and not empty);
//   JOIN    hold the edge of an insertion where a name forms.
// An alternative in the pass that inserts it is its own text (its references as written, "$"
// and a name, which only ENDS); in a later pass each of its references has become a text of
// its record, all of them in the same pass. What one record's references have become is not
// followed apart from another's, so the check may reject a table in which the depths that
// would join never meet: such a table only runs on the flat engine.
#include <cstdint>
#include <vector>

#include "generate/fast_engine.h"

namespace {

using Facts = uint8_t;
constexpr Facts EMPTY = 1;
constexpr Facts BEGINS = 2;
constexpr Facts ENDS = 4;
constexpr Facts RUN = 8;
constexpr Facts JOIN = 16;

// The facts of a reference as written: "$" and a name.
constexpr Facts WRITTEN_REFERENCE = ENDS;

// Beyond this many stretches and references looked at, the check gives up and calls the
// table unsafe.
constexpr uint64_t MOST_STEPS = uint64_t{1} << 27;

// The facts of a stretch of text without references (never empty).
Facts literal_facts(const char* text, uint32_t length) {
  Facts facts = 0;
  if (is_name_character(static_cast<unsigned char>(text[0]))) facts |= BEGINS;
  uint32_t run_start = length;
  while (run_start > 0 && is_name_character(static_cast<unsigned char>(text[run_start - 1]))) {
    --run_start;
  }
  if (run_start == 0) facts |= RUN;
  if (run_start > 0 && text[run_start - 1] == '$') facts |= ENDS;
  return facts;
}

// The facts of some text of x followed by some text of y, chosen apart.
Facts join(Facts x, Facts y) {
  const bool x_empty = x & EMPTY, y_empty = y & EMPTY;
  Facts facts = 0;
  if (x_empty && y_empty) facts |= EMPTY;
  if ((x & BEGINS) || (x_empty && (y & BEGINS))) facts |= BEGINS;
  if ((y & ENDS) || ((y_empty || (y & RUN)) && (x & ENDS))) facts |= ENDS;
  if (((x & RUN) && (y_empty || (y & RUN))) || (x_empty && (y & RUN))) facts |= RUN;
  if ((x & JOIN) || (y & JOIN) || ((x & ENDS) && (y & BEGINS))) facts |= JOIN;
  return facts;
}

}  // namespace

bool names_may_join(const FastTable& table) {
  // The records a generation reaches, from the start.
  std::vector<int> order;
  bool seen[MAX_TEMPLATES] = {};
  std::vector<int> pending = {0};
  seen[0] = true;
  while (!pending.empty()) {
    const int record = pending.back();
    pending.pop_back();
    order.push_back(record);
    const FastRecord& r = table.records[record];
    for (uint32_t k = 0; k < r.count; ++k) {
      const FastAlternative& a = table.alternative(r, k);
      for (uint32_t i = 0; i < a.reference_count; ++i) {
        const int target = slot_record(a.references[i]);
        if (!seen[target]) {
          seen[target] = true;
          pending.push_back(target);
        }
      }
    }
  }

  // Every reachable alternative as the stretches of text between its references, each with its
  // facts (LITERAL set), and its references (their record), worked out once.
  constexpr uint16_t LITERAL = 0x8000;
  struct Alternative {
    uint32_t first_item;
    uint32_t item_count;
    bool has_references;
  };
  std::vector<uint16_t> items;
  std::vector<Alternative> alternatives[MAX_TEMPLATES];
  for (int record : order) {
    const FastRecord& r = table.records[record];
    for (uint32_t k = 0; k < r.count; ++k) {
      const FastAlternative& a = table.alternative(r, k);
      const char* text = a.text;
      Alternative parsed{static_cast<uint32_t>(items.size()), 0, a.reference_count > 0};
      uint32_t at = 0;
      for (uint32_t i = 0; i < a.reference_count; ++i) {
        const ReferenceSlot slot = a.references[i];
        if (slot_gap(slot) > 0) items.push_back(LITERAL | literal_facts(text + at, slot_gap(slot)));
        items.push_back(static_cast<uint16_t>(slot_record(slot)));
        at += slot_gap(slot) + table.records[slot_record(slot)].reference_length;
      }
      if (a.length > at) items.push_back(LITERAL | literal_facts(text + at, a.length - at));
      parsed.item_count = static_cast<uint32_t>(items.size()) - parsed.first_item;
      alternatives[record].push_back(parsed);
    }
  }

  // Rounds over the records, those found last (deepest, often) first, until nothing changes.
  Facts facts[MAX_TEMPLATES] = {};
  uint64_t steps = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      Facts all = facts[*it];
      for (const Alternative& a : alternatives[*it]) {
        Facts as_written = EMPTY;  // the alternative in the pass that inserts it
        Facts expanded = EMPTY;    // in a later pass
        for (uint32_t i = 0; i < a.item_count; ++i) {
          const uint16_t item = items[a.first_item + i];
          const bool literal = (item & LITERAL) != 0;
          as_written = join(as_written, literal ? static_cast<Facts>(item) : WRITTEN_REFERENCE);
          expanded = join(expanded, literal ? static_cast<Facts>(item) : facts[item]);
        }
        all |= as_written | (a.has_references ? expanded : 0);
        steps += a.item_count + 1;
      }
      if (all != facts[*it]) {
        facts[*it] = all;
        changed = true;
      }
      if (steps > MOST_STEPS) return true;
    }
  }
  return (facts[0] & JOIN) != 0;
}
