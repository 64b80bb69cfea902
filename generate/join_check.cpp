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
#include <cstring>
#include <vector>

#include "generate/join_check.h"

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
  const auto run_start = static_cast<uint32_t>(name_run_start(text, text + length) - text);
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

size_t join_check_memory(size_t alternatives, size_t references) {
  // An alternative's items: a stretch before every reference and one after the last, and the
  // references; where its items begin.
  return (alternatives + 2 * references) * sizeof(uint16_t) + (alternatives + 1) * sizeof(uint32_t);
}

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
  // facts (LITERAL set), and its references (their record), worked out once; an alternative's
  // items end where the next one's begin.
  constexpr uint16_t LITERAL = 0x8000;
  size_t alternatives = 0, references = 0;
  for (int record : order) {
    const FastRecord& r = table.records[record];
    alternatives += r.count;
    for (uint32_t k = 0; k < r.count; ++k) references += table.alternative(r, k).reference_count;
  }
  std::vector<uint16_t> items;
  std::vector<uint32_t> first_items;  // of every alternative of order[0], then of order[1], ...
  items.reserve(alternatives + 2 * references);
  first_items.reserve(alternatives + 1);
  for (int record : order) {
    const FastRecord& r = table.records[record];
    for (uint32_t k = 0; k < r.count; ++k) {
      const FastAlternative& a = table.alternative(r, k);
      first_items.push_back(static_cast<uint32_t>(items.size()));
      uint32_t at = 0;
      for (uint32_t i = 0; i < a.reference_count; ++i) {
        const ReferenceSlot slot = a.references[i];
        if (slot_gap(slot) > 0)
          items.push_back(LITERAL | literal_facts(a.text + at, slot_gap(slot)));
        items.push_back(static_cast<uint16_t>(slot_record(slot)));
        at += slot_gap(slot) + table.records[slot_record(slot)].reference_length;
      }
      if (a.length > at) items.push_back(LITERAL | literal_facts(a.text + at, a.length - at));
    }
  }
  first_items.push_back(static_cast<uint32_t>(items.size()));

  // Where each record's alternatives begin in first_items.
  uint32_t first_alternative[MAX_TEMPLATES] = {};
  uint32_t counted = 0;
  for (int record : order) {
    first_alternative[record] = counted;
    counted += table.records[record].count;
  }

  // Rounds over the records, those found last (deepest, often) first, until nothing changes.
  Facts facts[MAX_TEMPLATES] = {};
  uint64_t steps = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      Facts all = facts[*it];
      const uint32_t first = first_alternative[*it];
      for (uint32_t k = first; k < first + table.records[*it].count; ++k) {
        Facts as_written = EMPTY;  // the alternative in the pass that inserts it
        Facts expanded = EMPTY;    // in a later pass
        bool references = false;
        for (uint32_t i = first_items[k]; i < first_items[k + 1]; ++i) {
          const uint16_t item = items[i];
          const bool literal = (item & LITERAL) != 0;
          references |= !literal;
          as_written = join(as_written, literal ? static_cast<Facts>(item) : WRITTEN_REFERENCE);
          expanded = join(expanded, literal ? static_cast<Facts>(item) : facts[item]);
        }
        all |= as_written | (references ? expanded : 0);
        steps += first_items[k + 1] - first_items[k] + 1;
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

bool table_names_may_join(const TemplateTable& table, const FlatIndex& index) {
  if (table.template_count < 1 || table.templates[0].count < 1) return false;
  // Calls item(facts) for each stretch of text between the references of an alternative and
  // reference(record) for each reference, in text order, as a pass reads them.
  auto read_alternative = [&index](const Template& t, int k, auto&& literal, auto&& reference) {
    const char* text = t.alternative(k);
    const size_t length = t.alternative_length(k);
    // The block keeps a zero after each alternative, which a name look-up may read.
    const char* readable_end = text + length + 1;
    size_t stretch = 0;
    size_t at = 0;
    while (at < length) {
      const void* found = std::memchr(text + at, '$', length - at);
      if (found == nullptr) break;
      const auto dollar = static_cast<size_t>(static_cast<const char*>(found) - text);
      const char* name = text + dollar + 1;
      const auto name_end =
          static_cast<size_t>(reference_name_end(name, text + length, readable_end) - text);
      const int record =
          resolve_reference(index, name, static_cast<int>(name_end - dollar - 1), readable_end);
      if (record < 0) {
        at = dollar + 1;
        continue;
      }
      if (dollar > stretch) {
        literal(literal_facts(text + stretch, static_cast<uint32_t>(dollar - stretch)));
      }
      reference(record);
      stretch = at = name_end;
    }
    if (length > stretch) {
      literal(literal_facts(text + stretch, static_cast<uint32_t>(length - stretch)));
    }
  };

  // The records a generation reaches, from the start, and the facts their stretches of text
  // and references have as written.
  std::vector<int> order;
  bool seen[MAX_TEMPLATES] = {};
  std::vector<int> pending = {0};
  seen[0] = true;
  uint64_t steps = 0;
  Facts written = 0;
  while (!pending.empty()) {
    const int record = pending.back();
    pending.pop_back();
    order.push_back(record);
    const Template& t = table.templates[record];
    for (int k = 0; k < t.count; ++k) {
      read_alternative(
          t, k, [&written](Facts literal) { written |= literal; },
          [&](int target) {
            written |= WRITTEN_REFERENCE;
            if (!seen[target]) {
              seen[target] = true;
              pending.push_back(target);
            }
          });
    }
    steps += static_cast<uint64_t>(t.count);
    if (steps > MOST_STEPS) return true;
  }
  // A text begins with a letter or a digit only where some stretch does, and ends in a "$" and
  // a name only where some stretch or reference does: without both no name can join, and the
  // rounds (each a look-up of every reference again) would only prove it.
  if ((written & BEGINS) == 0 || (written & ENDS) == 0) return false;

  // Rounds over the records, those found last first, until nothing changes.
  Facts facts[MAX_TEMPLATES] = {};
  for (bool changed = true; changed;) {
    changed = false;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      Facts all = facts[*it];
      const Template& t = table.templates[*it];
      for (int k = 0; k < t.count; ++k) {
        Facts as_written = EMPTY;
        Facts expanded = EMPTY;
        bool references = false;
        read_alternative(
            t, k,
            [&](Facts literal) {
              as_written = join(as_written, literal);
              expanded = join(expanded, literal);
              ++steps;
            },
            [&](int target) {
              references = true;
              as_written = join(as_written, WRITTEN_REFERENCE);
              expanded = join(expanded, facts[target]);
              ++steps;
            });
        all |= as_written | (references ? expanded : 0);
        ++steps;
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
