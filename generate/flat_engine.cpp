// The flat pass engine: two text buffers, a pass copying one into the other and replacing every
// reference it finds on the way.
#include "generate/flat_engine.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>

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
  int16_t record = -1;   // the first record of the name; -1: an empty slot
  int16_t resolved = -1; // the record, or -1 when it has no alternative
  uint8_t length = 0;
};

// Which bytes may stand in a reference name (is_name_character), as a table.
struct NameCharacters {
  bool allowed[256] = {};
  constexpr NameCharacters() {
    for (int c = 0; c < 256; ++c) allowed[c] = is_name_character(static_cast<unsigned char>(c));
  }
};
constexpr NameCharacters NAME_CHARACTERS;

// What a draw needs of a record, in one place: its block of alternatives and the step of the
// generator, which is none (times one, plus zero) for a single alternative.
struct DrawRecord {
  const char* text = nullptr;
  const uint32_t* starts = nullptr;
  uint32_t count = 0;
  uint32_t multiplier = 1;
  uint32_t increment = 0;
};

// The two text buffers stand apart from the rest of the state, so that a write past either
// lands outside any object, where AddressSanitizer sees it.
TextBuffer buffer_a;
TextBuffer buffer_b;

struct FlatEngine {
  int length_a = 0;
  int length_b = 0;
  TextBuffer* current = &buffer_a;  // the output of the pass in progress, then the result

  // Referenceable template names to the first record of that name, and what a draw needs of
  // every record. Built by flat_prepare() once the table has been read.
  IndexSlot index[INDEX_SLOTS];
  DrawRecord records[MAX_TEMPLATES];
  bool prepared = false;
};

FlatEngine flat;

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
  for (IndexSlot& slot : flat.index) slot = IndexSlot{};
  for (int record = 0; record < table.template_count; ++record) {
    const char* name = table.templates[record].name;
    // Only a name that a reference can spell is worth an entry.
    if (name == nullptr || !is_referenceable_name(name)) continue;
    const int length = static_cast<int>(std::strlen(name));
    const uint64_t prefix = name_prefix(name, length, name + length + 1);
    uint32_t slot = index_slot(prefix, length);
    bool taken = false;
    while (flat.index[slot].record >= 0) {
      if (same_name(flat.index[slot], prefix, name, length)) {
        taken = true;  // an earlier definition of the same name wins, alternatives or not
        break;
      }
      slot = (slot + 1) & (INDEX_SLOTS - 1);
    }
    if (!taken) {
      const auto resolved = static_cast<int16_t>(table.templates[record].count > 0 ? record : -1);
      flat.index[slot] = IndexSlot{prefix, name, static_cast<int16_t>(record), resolved,
                                   static_cast<uint8_t>(length)};
    }
  }
}

void build_draw_records() {
  const TemplateTable& table = template_table();
  for (int record = 0; record < MAX_TEMPLATES; ++record) {
    const Template& t = table.templates[record];
    DrawRecord& d = flat.records[record];
    d = DrawRecord{};
    if (record >= table.template_count || t.count <= 0) continue;
    d.text = t.text;
    d.starts = t.starts;
    d.count = static_cast<uint32_t>(t.count);
    if (t.count > 1) {
      d.multiplier = RANDOM_MULTIPLIER;
      d.increment = RANDOM_INCREMENT;
    }
  }
}

// The index's slot for the name, or an empty one.
inline const IndexSlot& find_slot(const char* name, int length, const char* readable_end) {
  static const IndexSlot NONE;
  if (length <= 0 || length > MAX_REFERENCE_LENGTH) return NONE;
  const uint64_t prefix = name_prefix(name, length, readable_end);
  uint32_t slot = index_slot(prefix, length);
  for (; flat.index[slot].record >= 0; slot = (slot + 1) & (INDEX_SLOTS - 1)) {
    if (same_name(flat.index[slot], prefix, name, length)) break;
  }
  return flat.index[slot];
}

// What resolve_reference() answers, inline for the passes.
inline int resolve(const char* name, int length, const char* readable_end) {
  return find_slot(name, length, readable_end).resolved;
}

// An alternative of the record: a draw (drew not zero) only when it has two or more.
inline std::string_view draw(uint32_t& state, uint32_t& drew, int record) {
  const DrawRecord& r = flat.records[record];
  state = state * r.multiplier + r.increment;
  drew |= r.increment;
  const uint32_t k = random_pick(state, r.count);
  return std::string_view(r.text + r.starts[k], r.starts[k + 1] - r.starts[k] - 1);
}

// The draws of one generation, made in a register and handed back to the generator.
struct Draws {
  uint32_t state = random_run_begin();
  bool drew = false;

  std::string_view draw_start() {
    uint32_t drawn = 0;
    const std::string_view start = draw(state, drawn, 0);
    drew = drawn != 0;
    return start;
  }
  void hand_back() const { random_run_end(state, drew); }
  void take_again() { state = random_run_begin(); }
};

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

// Appends an alternative of n bytes; false when the output is then full. A short one moves in
// one block, since its record's block of text stays readable past it.
constexpr size_t SHORT_ALTERNATIVE = 32;
static_assert(TEXT_SLACK >= SHORT_ALTERNATIVE);

inline bool append_alternative(PassCursor& c, const char* text, size_t n) {
  if (n <= SHORT_ALTERNATIVE &&
      static_cast<size_t>(c.out_buffer_end - c.write) >= SHORT_ALTERNATIVE &&
      n < static_cast<size_t>(c.limit - c.write)) {
    std::memcpy(c.write, text, SHORT_ALTERNATIVE);
    c.write += n;
    return true;
  }
  return append(c, text, n);
}

enum class PassEnd { Unchanged, Replaced, LengthLimit };

// One pass from input to output. Every byte is copied once; the output never holds more than
// MAX_TEXT_LENGTH characters and is always zero-terminated.
PassEnd run_pass(Draws& pass_draws, const TextBuffer& in, int in_length, TextBuffer& out,
                 int& out_length) {
  PassCursor c{in.text, in.text + in_length, in.text + TEXT_BUFFER_SIZE,
               out.text, out.text + MAX_TEXT_LENGTH, out.text + TEXT_BUFFER_SIZE};
  uint32_t state = pass_draws.state;  // in registers for the pass
  uint32_t drew = pass_draws.drew;
  bool replaced = false;
  auto finish = [&pass_draws, &c, &out, &out_length](PassEnd end, uint32_t state, uint32_t drew) {
    *c.write = 0;
    out_length = static_cast<int>(c.write - out.text);
    pass_draws.state = state;
    pass_draws.drew = drew != 0;
    return end;
  };

  while (c.read < c.in_end) {
    if (!copy_run(c)) return finish(PassEnd::LengthLimit, state, drew);
    if (c.read == c.in_end) break;

    // At a "$". The name: the longest run of letters and digits after it, not consumed yet.
    const char* name = c.read + 1;
    // One character past the longest name that can match is enough to know it is too long.
    const char* scan_end = std::min(c.in_end, name + MAX_REFERENCE_LENGTH + 1);
    const char* name_end = name_run_end(name, scan_end, c.in_buffer_end);
    const int record = resolve(name, static_cast<int>(name_end - name), c.in_buffer_end);
    if (record >= 0) {
      const std::string_view choice = draw(state, drew, record);
      replaced = true;
      if (!append_alternative(c, choice.data(), choice.size())) {
        return finish(PassEnd::LengthLimit, state, drew);
      }
      c.read = name_end;
    } else {
      // Unresolved: the "$" alone; the name's characters follow as ordinary text.
      if (!append(c, "$", 1)) return finish(PassEnd::LengthLimit, state, drew);
      c.read = name;
    }
  }
  return finish(replaced ? PassEnd::Replaced : PassEnd::Unchanged, state, drew);
}

// The passes from the text in in, pass first_pass first, to the end of the generation.
GenerationEnd run_passes(Draws& draws, TextBuffer* in, int in_length, long first_pass,
                         long pass_cap, PassWatcher* watcher, GenerationPoll* poll) {
  TextBuffer* out = in == &buffer_a ? &buffer_b : &buffer_a;
  int* out_length = out == &buffer_a ? &flat.length_a : &flat.length_b;
  int* input_length = in == &buffer_a ? &flat.length_a : &flat.length_b;
  *input_length = in_length;
  flat.current = out;
  for (long pass = first_pass;; ++pass) {
    const PassEnd end = run_pass(draws, *in, *input_length, *out, *out_length);
    if (end == PassEnd::Unchanged) return GenerationEnd::Unchanged;
    if (end == PassEnd::LengthLimit) return GenerationEnd::LengthLimit;
    // A cycle that keeps replacing without ever growing to the limit ends at the pass cap.
    if (pass >= pass_cap) return GenerationEnd::PassCap;
    if (poll != nullptr && pass % PASSES_PER_POLL == 0) poll->poll();
    if (watcher != nullptr) {
      draws.hand_back();
      watcher->pass(flat_text());
      draws.take_again();
    }
    std::swap(in, out);
    std::swap(input_length, out_length);
    flat.current = out;
  }
}

}  // namespace

void flat_prepare() {
  build_index();
  build_draw_records();
  flat.prepared = true;
}

int resolve_reference(const char* name, int length, const char* readable_end) {
  return resolve(name, length, readable_end);
}

int first_record_named(const char* name, int length, const char* readable_end) {
  return find_slot(name, length, readable_end).record;
}

GenerationEnd flat_generate(PassWatcher* watcher, long pass_cap, GenerationPoll* poll) {
  // Buffer A is the first output, B the input.
  flat.current = &buffer_a;
  flat.length_a = 0;
  buffer_a.text[0] = 0;
  const TemplateTable& table = template_table();
  if (table.template_count <= 0 || table.templates[0].count <= 0) return GenerationEnd::NoTemplates;
  assert(flat.prepared && "engine_prepare() must follow the reading of the table");

  Draws draws;
  const std::string_view start = draws.draw_start();
  // The reader keeps alternatives within MAX_TEXT_LENGTH; a longer one is cut rather than
  // overrunning the buffer.
  const size_t length = std::min<size_t>(start.size(), MAX_TEXT_LENGTH);
  std::memcpy(buffer_b.text, start.data(), length);
  buffer_b.text[length] = 0;
  if (watcher != nullptr) {
    draws.hand_back();
    watcher->start(std::string_view(buffer_b.text, length));
    draws.take_again();
  }
  const GenerationEnd end =
      run_passes(draws, &buffer_b, static_cast<int>(length), 1, pass_cap, watcher, poll);
  draws.hand_back();
  return end;
}

GenerationEnd flat_generate_from(std::string_view text, long first_pass, long pass_cap,
                                 GenerationPoll* poll) {
  const size_t length = std::min<size_t>(text.size(), MAX_TEXT_LENGTH);
  std::memmove(buffer_b.text, text.data(), length);
  buffer_b.text[length] = 0;
  Draws draws;
  const GenerationEnd end =
      run_passes(draws, &buffer_b, static_cast<int>(length), first_pass, pass_cap, nullptr, poll);
  draws.hand_back();
  return end;
}

std::string_view flat_text() {
  const int length = flat.current == &buffer_a ? flat.length_a : flat.length_b;
  return std::string_view(flat.current->text, static_cast<size_t>(length));
}

void flat_reset() {
  buffer_a.text[0] = 0;
  buffer_b.text[0] = 0;
  flat.length_a = 0;
  flat.length_b = 0;
  flat.current = &buffer_a;
  flat.prepared = false;
}
