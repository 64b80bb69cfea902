#include "generate/engine.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "generate/random.h"
#include "templates/template_table.h"

namespace {

// Open addressing over at least twice as many slots as there can be templates, so a probe ends
// after a slot or two.
constexpr int INDEX_SLOTS = 1024;
static_assert(INDEX_SLOTS >= 2 * MAX_TEMPLATES && (INDEX_SLOTS & (INDEX_SLOTS - 1)) == 0);

// A name is looked up by its length and its first eight bytes (the prefix, zero-padded); the rest
// of a longer name is compared only when those agree.
struct IndexSlot {
  uint64_t prefix = 0;
  const char* name = nullptr;
  int16_t record = -1;  // -1: empty
  uint8_t length = 0;
};

// One alternative with its length, so that a replacement needs no strlen.
struct Choice {
  const char* text;
  size_t length;
};

// Which bytes may stand in a reference name (is_name_character), as a table.
struct NameCharacters {
  bool allowed[256] = {};
  constexpr NameCharacters() {
    for (int c = 0; c < 256; ++c) allowed[c] = is_name_character(static_cast<unsigned char>(c));
  }
};
constexpr NameCharacters NAME_CHARACTERS;

// The two text buffers stand apart from the rest of the state, so that a write past either
// lands outside any object, where AddressSanitizer sees it.
TextBuffer buffer_a;
TextBuffer buffer_b;

struct Engine {
  int length_a = 0;
  int length_b = 0;
  TextBuffer* current = &buffer_a;  // the output of the pass in progress, then the result
  long pass_cap = MAX_PASSES;

  // Referenceable template names to the first record of that name. Built by engine_prepare()
  // once the table has been read; the table is read-only from then on.
  IndexSlot index[INDEX_SLOTS];
  // The alternatives of every record, record by record; first_choice[r] is where record r's
  // alternatives start.
  std::vector<Choice> choices;
  int first_choice[MAX_TEMPLATES] = {};
  bool prepared = false;
};

Engine engine;

// The first min(length, 8) bytes of name as a number; readable_end bounds what may be read.
inline uint64_t name_prefix(const char* name, int length, const char* readable_end) {
  uint64_t prefix = 0;
  if (std::endian::native == std::endian::little && length < 8 && readable_end - name >= 8) {
    std::memcpy(&prefix, name, 8);
    return prefix & ((uint64_t{1} << (8 * length)) - 1);
  }
  std::memcpy(&prefix, name, static_cast<size_t>(std::min(length, 8)));
  return prefix;
}

inline uint32_t index_slot(uint64_t prefix, int length) {
  const uint64_t mixed = (prefix ^ (static_cast<uint64_t>(length) * 0x9e3779b97f4a7c15u)) *
                         0xff51afd7ed558ccdu;
  return static_cast<uint32_t>(mixed >> 54) & (INDEX_SLOTS - 1);
}

inline bool same_name(const IndexSlot& entry, uint64_t prefix, const char* name, int length) {
  return entry.length == length && entry.prefix == prefix &&
         (length <= 8 || std::memcmp(entry.name + 8, name + 8, static_cast<size_t>(length - 8)) == 0);
}

void build_index() {
  const TemplateTable& table = template_table();
  for (IndexSlot& slot : engine.index) slot = IndexSlot{};
  engine.choices.clear();
  for (int record = 0; record < table.template_count; ++record) {
    const Template& t = table.templates[record];
    engine.first_choice[record] = static_cast<int>(engine.choices.size());
    for (int k = 0; k < t.count; ++k) {
      // The reader keeps alternatives within MAX_TEXT_LENGTH; a longer one is cut rather than
      // overrunning the buffer.
      engine.choices.push_back(Choice{t.alternatives[k], strnlen(t.alternatives[k], MAX_TEXT_LENGTH)});
    }
  }
  for (int record = 0; record < table.template_count; ++record) {
    const char* name = table.templates[record].name;
    // Only a name that a reference can spell is worth an entry.
    if (name == nullptr || !is_referenceable_name(name)) continue;
    const int length = static_cast<int>(std::strlen(name));
    const uint64_t prefix = name_prefix(name, length, name + length + 1);
    uint32_t slot = index_slot(prefix, length);
    bool taken = false;
    while (engine.index[slot].record >= 0) {
      if (same_name(engine.index[slot], prefix, name, length)) {
        taken = true;  // an earlier definition of the same name wins
        break;
      }
      slot = (slot + 1) & (INDEX_SLOTS - 1);
    }
    if (!taken) {
      engine.index[slot] =
          IndexSlot{prefix, name, static_cast<int16_t>(record), static_cast<uint8_t>(length)};
    }
  }
  engine.prepared = true;
}

// The first record named exactly name[0..length), or -1; what find_template would answer for a
// name of letters and digits.
inline int lookup(const char* name, int length, const char* readable_end) {
  const uint64_t prefix = name_prefix(name, length, readable_end);
  for (uint32_t slot = index_slot(prefix, length); engine.index[slot].record >= 0;
       slot = (slot + 1) & (INDEX_SLOTS - 1)) {
    if (same_name(engine.index[slot], prefix, name, length)) return engine.index[slot].record;
  }
  return -1;
}

// Whether a reference to record (-1: no template of that name) is replaced: only when that
// template has an alternative; otherwise the reference stays in the text as written.
inline bool replaces(const TemplateTable& table, int record) {
  return record >= 0 && table.templates[record].count > 0;
}

// An alternative of the record, drawn only when there are two or more.
inline int draw_alternative(const TemplateTable& table, int record) {
  const Template& t = table.templates[record];
  return t.count == 1 ? 0 : random_in_range(0, t.count);
}

const Choice& draw_choice(const TemplateTable& table, int record) {
  return engine.choices[static_cast<size_t>(engine.first_choice[record] +
                                            draw_alternative(table, record))];
}

// Eight bytes at once: a one and a high bit in every byte.
constexpr uint64_t ONES = 0x0101010101010101u;
constexpr uint64_t HIGHS = ONES * 0x80;

// Where the first "$" is among the eight bytes of word, as they lie in memory; 8 when there is
// none. Bytes equal to "$" become zero bytes, found with the usual carry trick: a false match
// can only stand above a true one, so the lowest is exact.
inline size_t first_dollar(uint64_t word) {
  const uint64_t x = word ^ (ONES * '$');
  const uint64_t zeros = (x - ONES) & ~x & HIGHS;
  return zeros == 0 ? 8 : static_cast<size_t>(std::countr_zero(zeros) / 8);
}

// Where the letters and digits from name stop, looking no further than end. Eight bytes at a
// time where they may be read: a byte is a letter or a digit when it lies in "0"-"9" or, with
// the case bit set, in "a"-"z" (each range test sets a byte's high bit without carrying into
// the next byte, as bytes of 128 and above are left out first).
inline const char* name_run_end(const char* name, const char* end, const char* readable_end) {
  const char* p = name;
  if constexpr (std::endian::native == std::endian::little) {
    while (p < end && readable_end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      const uint64_t low7 = word & ~HIGHS;
      auto in_range = [](uint64_t x, unsigned lo, unsigned hi) {
        return (x + ONES * (0x80 - lo)) & ~(x + ONES * (0x7f - hi));
      };
      const uint64_t name_bytes =
          (in_range(low7, '0', '9') | in_range(low7 | ONES * 0x20, 'a', 'z')) & ~word & HIGHS;
      const uint64_t others = ~name_bytes & HIGHS;
      const auto run = others == 0 ? 8 : static_cast<std::ptrdiff_t>(std::countr_zero(others) / 8);
      if (run >= end - p) return end;
      p += run;
      if (run < 8) return p;
    }
  }
  while (p < end && NAME_CHARACTERS.allowed[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Where a pass reads and writes. Both buffers stay readable and writable to their whole size,
// so the text is moved eight bytes at a time and the bytes past the text's end are ignored.
struct PassCursor {
  const char* read;
  const char* in_end;       // the end of the input text
  const char* in_buffer_end;
  char* write;
  char* limit;              // the output's MAX_TEXT_LENGTH
  char* out_buffer_end;
};

// Copies the input up to its next "$" (or its end); false when the output became full, which
// ends the whole generation.
inline bool copy_run(PassCursor& c) {
  for (;;) {
    const auto left = static_cast<size_t>(c.in_end - c.read);
    const auto room = static_cast<size_t>(c.limit - c.write);
    size_t n;
    if (std::endian::native == std::endian::little && c.read + 8 <= c.in_buffer_end &&
        c.write + 8 <= c.out_buffer_end) {
      uint64_t word;
      std::memcpy(&word, c.read, 8);
      std::memcpy(c.write, &word, 8);
      n = std::min(first_dollar(word), left);
    } else {
      n = 0;
      while (n < left && n < room && n < 8 && c.read[n] != '$') {
        c.write[n] = c.read[n];
        ++n;
      }
    }
    if (n >= room) {
      c.write = c.limit;
      return false;
    }
    c.read += n;
    c.write += n;
    if (n < 8 || n == left) return true;  // at a "$" or at the end
  }
}

// Appends n bytes; false when the output is then full.
inline bool append(PassCursor& c, const char* bytes, size_t n) {
  const auto room = static_cast<size_t>(c.limit - c.write);
  if (n >= room) {
    std::memcpy(c.write, bytes, room);
    c.write = c.limit;
    return false;
  }
  std::memcpy(c.write, bytes, n);
  c.write += n;
  return true;
}

enum class PassEnd { Unchanged, Replaced, LengthLimit };

// One pass from input to output. Every byte is copied once; the output never holds more than
// MAX_TEXT_LENGTH characters and is always zero-terminated.
PassEnd run_pass(const TemplateTable& table, const TextBuffer& in, int in_length, TextBuffer& out,
                 int& out_length) {
  PassCursor c{in.text, in.text + in_length, in.text + TEXT_BUFFER_SIZE,
               out.text, out.text + MAX_TEXT_LENGTH, out.text + TEXT_BUFFER_SIZE};
  bool replaced = false;
  auto finish = [&](PassEnd end) {
    *c.write = 0;
    out_length = static_cast<int>(c.write - out.text);
    return end;
  };

  while (c.read < c.in_end) {
    if (!copy_run(c)) return finish(PassEnd::LengthLimit);
    if (c.read == c.in_end) break;

    // At a "$". The name: the longest run of letters and digits after it, not consumed yet.
    const char* name = c.read + 1;
    // One character past the longest name that can match is enough to know it is too long.
    const char* scan_end = std::min(c.in_end, name + MAX_REFERENCE_LENGTH + 1);
    const char* name_end = name_run_end(name, scan_end, c.in_buffer_end);
    int length = static_cast<int>(name_end - name);
    int record = length == 0 || length > MAX_REFERENCE_LENGTH
                     ? -1
                     : lookup(name, length, c.in_buffer_end);
    if (replaces(table, record)) {
      const Choice& choice = draw_choice(table, record);
      replaced = true;
      if (!append(c, choice.text, choice.length)) return finish(PassEnd::LengthLimit);
      c.read = name_end;
    } else {
      // Unresolved: the "$" alone; the name's characters follow as ordinary text.
      if (!append(c, "$", 1)) return finish(PassEnd::LengthLimit);
      c.read = name;
    }
  }
  return finish(replaced ? PassEnd::Replaced : PassEnd::Unchanged);
}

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
  if (length <= 0 || length > MAX_REFERENCE_LENGTH) return -1;
  return lookup(name, length, name + length);
}

int engine_reference_target(const char* name, int length) {
  const int record = engine_template_named(name, length);
  return replaces(template_table(), record) ? record : -1;
}

int engine_draw_alternative(int record) { return draw_alternative(template_table(), record); }

bool engine_has_templates() {
  const TemplateTable& table = template_table();
  return table.template_count > 0 && table.templates[0].count > 0;
}

void engine_prepare() { build_index(); }

GenerationEnd engine_generate(PassWatcher* watcher) {
  const TemplateTable& table = template_table();
  TextBuffer* out = &buffer_a;
  TextBuffer* in = &buffer_b;
  int* out_length = &engine.length_a;
  int* in_length = &engine.length_b;
  engine.current = out;
  *out_length = 0;
  out->text[0] = 0;

  if (!engine_has_templates()) return GenerationEnd::NoTemplates;
  assert(engine.prepared && "engine_prepare() must follow the reading of the table");

  const Choice& start = draw_choice(table, 0);
  std::memcpy(in->text, start.text, start.length);
  in->text[start.length] = 0;
  *in_length = static_cast<int>(start.length);
  if (watcher != nullptr) watcher->start(std::string_view(in->text, start.length));

  for (long pass = 1;; ++pass) {
    const PassEnd end = run_pass(table, *in, *in_length, *out, *out_length);
    if (end == PassEnd::Unchanged) return GenerationEnd::Unchanged;
    if (end == PassEnd::LengthLimit) return GenerationEnd::LengthLimit;
    // A cycle that keeps replacing without ever growing to the limit ends at the pass cap.
    if (pass >= engine.pass_cap) return GenerationEnd::PassCap;
    if (watcher != nullptr) watcher->pass(engine_text());
    std::swap(in, out);
    std::swap(in_length, out_length);
    engine.current = out;
  }
}

std::string_view engine_text() {
  const int length = engine.current == &buffer_a ? engine.length_a : engine.length_b;
  return std::string_view(engine.current->text, static_cast<size_t>(length));
}

void engine_reset(long pass_cap) {
  buffer_a.text[0] = 0;
  buffer_b.text[0] = 0;
  engine.length_a = 0;
  engine.length_b = 0;
  engine.current = &buffer_a;
  engine.pass_cap = pass_cap;
  engine.prepared = false;
}
