#include "generate/expansion.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "console/console.h"
#include "console/line_editor.h"
#include "generate/random.h"
#include "templates/template_table.h"

namespace {

// Names of up to this many characters can be referenced; a longer run of letters and digits
// after "$" matches no template and stays in the text as written.
constexpr int MAX_REFERENCE_LENGTH = REFERENCE_NAME_SIZE - 1;

// Open addressing over at least twice as many slots as there can be templates, so a probe ends
// after a slot or two.
constexpr int INDEX_SLOTS = 1024;
static_assert(INDEX_SLOTS >= 2 * MAX_TEMPLATES && (INDEX_SLOTS & (INDEX_SLOTS - 1)) == 0);

struct IndexSlot {
  uint32_t hash = 0;
  int16_t record = -1;  // -1: empty
  uint8_t length = 0;
};

// Which bytes may stand in a reference name: ASCII letters and digits only.
struct NameCharacters {
  bool allowed[256] = {};
  constexpr NameCharacters() {
    for (int c = '0'; c <= '9'; ++c) allowed[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) allowed[c] = true;
  }
};
constexpr NameCharacters name_characters;

struct Expansion {
  TextBuffer a;
  TextBuffer b;
  int length_a = 0;
  int length_b = 0;
  TextBuffer* current = &a;  // the output of the pass in progress, then the result
  long pass_cap = MAX_PASSES;

  // Referenceable template names to the first record of that name. Built at the first
  // generation; the table is read-only from then on.
  IndexSlot index[INDEX_SLOTS];
  bool indexed = false;
  int indexed_count = 0;
};

Expansion expansion;

// FNV-1a, one step per name character; the pass computes it while it scans the name.
constexpr uint32_t HASH_START = 2166136261u;
inline uint32_t hash_step(uint32_t hash, unsigned char c) { return (hash ^ c) * 16777619u; }

void build_index() {
  const TemplateTable& table = template_table();
  for (IndexSlot& slot : expansion.index) slot = IndexSlot{};
  for (int record = 0; record < table.template_count; ++record) {
    const unsigned char* name = reinterpret_cast<const unsigned char*>(table.templates[record].name);
    if (name == nullptr) continue;
    // Only a name that a reference can spell is worth an entry.
    uint32_t hash = HASH_START;
    int length = 0;
    while (name[length] != 0 && name_characters.allowed[name[length]] &&
           length <= MAX_REFERENCE_LENGTH) {
      hash = hash_step(hash, name[length]);
      ++length;
    }
    if (length == 0 || length > MAX_REFERENCE_LENGTH || name[length] != 0) continue;
    uint32_t slot = hash & (INDEX_SLOTS - 1);
    bool taken = false;
    while (expansion.index[slot].record >= 0) {
      const IndexSlot& other = expansion.index[slot];
      if (other.hash == hash && other.length == length &&
          std::memcmp(table.templates[other.record].name, name, length) == 0) {
        taken = true;  // an earlier definition of the same name wins
        break;
      }
      slot = (slot + 1) & (INDEX_SLOTS - 1);
    }
    if (!taken) {
      expansion.index[slot] = IndexSlot{hash, static_cast<int16_t>(record),
                                        static_cast<uint8_t>(length)};
    }
  }
  expansion.indexed = true;
  expansion.indexed_count = table.template_count;
}

// The first record named exactly name[0..length), or -1; what find_template would answer for a
// name of letters and digits.
int lookup(const TemplateTable& table, const char* name, int length, uint32_t hash) {
  uint32_t slot = hash & (INDEX_SLOTS - 1);
  while (expansion.index[slot].record >= 0) {
    const IndexSlot& entry = expansion.index[slot];
    if (entry.hash == hash && entry.length == length &&
        std::memcmp(table.templates[entry.record].name, name, length) == 0) {
      return entry.record;
    }
    slot = (slot + 1) & (INDEX_SLOTS - 1);
  }
  return -1;
}

int choose_alternative(const Template& t) { return t.count == 1 ? 0 : random_in_range(0, t.count); }

enum class PassEnd { Unchanged, Replaced, LengthLimit };

// One pass from input to output. Every byte is copied once, in runs; the output never holds
// more than MAX_TEXT_LENGTH characters and is always zero-terminated.
PassEnd run_pass(const TemplateTable& table, const char* in, int in_length, char* out,
                 int& out_length) {
  const char* read = in;
  const char* in_end = in + in_length;
  char* write = out;
  char* const limit = out + MAX_TEXT_LENGTH;
  bool replaced = false;

  // Appends n bytes; true when the output is then full, which ends the whole generation.
  auto append = [&](const char* bytes, size_t n) {
    size_t room = static_cast<size_t>(limit - write);
    if (n >= room) {
      std::memcpy(write, bytes, room);
      write = limit;
      return true;
    }
    std::memcpy(write, bytes, n);
    write += n;
    return false;
  };
  auto finish = [&](PassEnd end) {
    *write = 0;
    out_length = static_cast<int>(write - out);
    return end;
  };

  while (read < in_end) {
    const char* dollar =
        static_cast<const char*>(std::memchr(read, '$', static_cast<size_t>(in_end - read)));
    const char* run_end = dollar != nullptr ? dollar : in_end;
    if (append(read, static_cast<size_t>(run_end - read))) return finish(PassEnd::LengthLimit);
    read = run_end;
    if (dollar == nullptr) break;

    // The name: the longest run of letters and digits after the "$", not consumed yet.
    const char* name = dollar + 1;
    const char* name_end = name;
    uint32_t hash = HASH_START;
    while (name_end < in_end && name_characters.allowed[static_cast<unsigned char>(*name_end)] &&
           name_end - name <= MAX_REFERENCE_LENGTH) {
      hash = hash_step(hash, static_cast<unsigned char>(*name_end));
      ++name_end;
    }
    int length = static_cast<int>(name_end - name);
    int record = length == 0 || length > MAX_REFERENCE_LENGTH
                     ? -1
                     : lookup(table, name, length, hash);
    if (record >= 0 && table.templates[record].count > 0) {
      const Template& t = table.templates[record];
      const char* text = t.alternatives[choose_alternative(t)];
      replaced = true;
      if (append(text, std::strlen(text))) return finish(PassEnd::LengthLimit);
      read = name_end;
    } else {
      // Unresolved: the "$" alone; the name's characters follow as ordinary text.
      if (append("$", 1)) return finish(PassEnd::LengthLimit);
      read = name;
    }
  }
  return finish(replaced ? PassEnd::Replaced : PassEnd::Unchanged);
}

void debug_pause() {
  show_text();
  console_move(20, 0);
  console_erase_to_end();
  console_move(20, 0);
  console_put_text("press any key to see next step");
  console_move(21, 0);
  get_key(false);
}

}  // namespace

int generate_text(bool debug) {
  const TemplateTable& table = template_table();
  TextBuffer* out = &expansion.a;
  TextBuffer* in = &expansion.b;
  int* out_length = &expansion.length_a;
  int* in_length = &expansion.length_b;
  expansion.current = out;

  if (table.template_count <= 0 || table.templates[0].count <= 0) {
    report_error("No templates!\n");
    return 0;
  }
  if (!expansion.indexed || expansion.indexed_count != table.template_count) build_index();

  const Template& start = table.templates[0];
  const char* start_text = start.alternatives[choose_alternative(start)];
  // The reader keeps alternatives within MAX_TEXT_LENGTH; a longer one is cut rather than
  // overrunning the buffer.
  size_t start_length = strnlen(start_text, MAX_TEXT_LENGTH);
  std::memcpy(in->text, start_text, start_length);
  in->text[start_length] = 0;
  *in_length = static_cast<int>(start_length);

  for (long pass = 1;; ++pass) {
    PassEnd end = run_pass(table, in->text, *in_length, out->text, *out_length);
    // A cycle that keeps replacing without ever growing to the limit ends at the pass cap.
    if (end != PassEnd::Replaced || pass >= expansion.pass_cap) break;
    if (debug) debug_pause();
    std::swap(in, out);
    std::swap(in_length, out_length);
    expansion.current = out;
  }
  show_text();
  return 1;
}

void show_text() {
  console_move(0, 0);
  console_erase_to_end();
  console_move(0, 0);
  console_put_text(expansion.current->text);
  console_flush_cursor();
}

const char* current_text() { return expansion.current->text; }

void expansion_reset(long pass_cap) {
  expansion.a.text[0] = 0;
  expansion.b.text[0] = 0;
  expansion.length_a = 0;
  expansion.length_b = 0;
  expansion.current = &expansion.a;
  expansion.pass_cap = pass_cap;
  expansion.indexed = false;
  expansion.indexed_count = 0;
}
