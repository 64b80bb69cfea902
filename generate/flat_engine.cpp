// The flat pass engine: two text buffers, a pass copying one into the other and replacing every
// reference it finds on the way.
#include "generate/flat_engine.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "generate/generators.h"

namespace {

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
  const uint64_t mixed =
      (prefix ^ (static_cast<uint64_t>(length) * 0x9e3779b97f4a7c15u)) * 0xff51afd7ed558ccdu;
  return static_cast<uint32_t>(mixed >> 54) & (INDEX_SLOTS - 1);
}

inline bool same_name(const IndexSlot& entry, uint64_t prefix, const char* name, int length) {
  return entry.length == length && entry.prefix == prefix &&
         (length <= 8 ||
          std::memcmp(entry.name + 8, name + 8, static_cast<size_t>(length - 8)) == 0);
}

void build_index(FlatIndex& flat, const TemplateTable& table) {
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

void build_draw_records(FlatIndex& flat, const TemplateTable& table) {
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
      d.wide_increment = WIDE_INCREMENT;
    }
  }
}

// The index's slot for the name, or an empty one.
inline const IndexSlot& find_slot(const FlatIndex& flat, const char* name, int length,
                                  const char* readable_end) {
  static constexpr IndexSlot NONE{};
  if (length <= 0 || length > MAX_REFERENCE_LENGTH) return NONE;
  const uint64_t prefix = name_prefix(name, length, readable_end);
  uint32_t slot = index_slot(prefix, length);
  for (; flat.index[slot].record >= 0; slot = (slot + 1) & (INDEX_SLOTS - 1)) {
    if (same_name(flat.index[slot], prefix, name, length)) break;
  }
  return flat.index[slot];
}

// What resolve_reference() answers, inline for the passes.
inline int resolve(const FlatIndex& flat, const char* name, int length, const char* readable_end) {
  return find_slot(flat, name, length, readable_end).resolved;
}

// An alternative of the record: a draw (drew not zero, for a generator that may stay
// unstarted) only when it has two or more.
template <typename Generator>
inline std::string_view draw(const FlatIndex& flat, typename Generator::State& state,
                             uint32_t& drew, int record) {
  const DrawRecord& r = flat.records[record];
  const uint32_t k = Generator::draw(state, r);
  drew |= Generator::advances(r);
  return std::string_view(r.text + r.starts[k], r.starts[k + 1] - r.starts[k] - 1);
}

// The draws of one generation, made in a register and handed back to the stream's generator.
template <typename Generator>
struct Draws {
  explicit Draws(TextStream& from) : stream(from) {}

  TextStream& stream;
  typename Generator::State state = Generator::begin(stream);
  bool drew = false;

  std::string_view draw_start(const FlatIndex& flat) {
    uint32_t drawn = 0;
    const std::string_view start = draw<Generator>(flat, state, drawn, 0);
    drew = drawn != 0;
    return start;
  }
  void hand_back() const { Generator::end(stream, state, drew); }
  void take_again() { state = Generator::begin(stream); }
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

// Where a pass reads and writes. Both buffers stay readable and writable to their whole size,
// so the text is moved eight bytes at a time and the bytes past the text's end are ignored.
struct PassCursor {
  const char* read;
  const char* in_end;  // the end of the input text
  const char* in_buffer_end;
  char* write;
  char* limit;  // the output's MAX_TEXT_LENGTH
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
template <typename Generator>
PassEnd run_pass(const FlatIndex& flat, Draws<Generator>& pass_draws, const TextBuffer& in,
                 int in_length, TextBuffer& out, int& out_length, long& replacements) {
  using State = typename Generator::State;
  PassCursor c{in.text,  in.text + in_length,        in.text + TEXT_BUFFER_SIZE,
               out.text, out.text + MAX_TEXT_LENGTH, out.text + TEXT_BUFFER_SIZE};
  State state = pass_draws.state;  // in registers for the pass
  uint32_t drew = pass_draws.drew;
  uint32_t replaced = 0;  // in a register for the pass too
  auto finish = [&pass_draws, &c, &out, &out_length, &replacements, &replaced](
                    PassEnd end, State state, uint32_t drew) {
    *c.write = 0;
    out_length = static_cast<int>(c.write - out.text);
    pass_draws.state = state;
    pass_draws.drew = drew != 0;
    replacements += replaced;
    return end;
  };

  while (c.read < c.in_end) {
    if (!copy_run(c)) return finish(PassEnd::LengthLimit, state, drew);
    if (c.read == c.in_end) break;

    // At a "$". The name: the longest run of letters and digits after it, not consumed yet.
    const char* name = c.read + 1;
    const char* name_end = reference_name_end(name, c.in_end, c.in_buffer_end);
    const int record = resolve(flat, name, static_cast<int>(name_end - name), c.in_buffer_end);
    if (record >= 0) {
      const std::string_view choice = draw<Generator>(flat, state, drew, record);
      ++replaced;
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
  return finish(replaced != 0 ? PassEnd::Replaced : PassEnd::Unchanged, state, drew);
}

// The passes from the text in in, pass first_pass first, to the end of the generation.
template <typename Generator>
GenerationEnd run_passes(const FlatIndex& flat, TextStream& stream, Draws<Generator>& draws,
                         TextBuffer* in, int in_length, long first_pass, PassWatcher* watcher,
                         GenerationPoll* poll) {
  FlatTexts& texts = *stream.flat;
  TextBuffer* out = in == texts.a.get() ? texts.b.get() : texts.a.get();
  int* out_length = out == texts.a.get() ? &texts.length_a : &texts.length_b;
  int* input_length = in == texts.a.get() ? &texts.length_a : &texts.length_b;
  *input_length = in_length;
  texts.current = out;
  const long pass_cap = stream.pass_cap;
  // The counts go on from where a fast generation handed over; kept here, for the passes.
  long replacements = stream.replacements;
  long long written = stream.bytes_written;
  for (long pass = first_pass;; ++pass) {
    const PassEnd end = run_pass(flat, draws, *in, *input_length, *out, *out_length, replacements);
    written += *out_length;
    const bool last = end != PassEnd::Replaced || pass >= pass_cap;
    if (last) {
      stream.passes = pass;
      stream.replacements = replacements;
      stream.bytes_written = written;
    }
    if (end == PassEnd::Unchanged) return GenerationEnd::Unchanged;
    if (end == PassEnd::LengthLimit) return GenerationEnd::LengthLimit;
    // A cycle that keeps replacing without ever growing to the limit ends at the pass cap.
    if (pass >= pass_cap) return GenerationEnd::PassCap;
    if (poll != nullptr && pass % PASSES_PER_POLL == 0) poll->poll();
    if (watcher != nullptr) {
      draws.hand_back();
      watcher->pass(flat_text(stream));
      draws.take_again();
    }
    std::swap(in, out);
    std::swap(input_length, out_length);
    texts.current = out;
  }
}

}  // namespace

FlatTexts::FlatTexts()
    : a(std::make_unique<TextBuffer>()), b(std::make_unique<TextBuffer>()), current(a.get()) {
  a->text[0] = 0;
  b->text[0] = 0;
}

void flat_prepare(FlatIndex& index, const TemplateTable& table) {
  build_index(index, table);
  build_draw_records(index, table);
}

int resolve_reference(const FlatIndex& index, const char* name, int length,
                      const char* readable_end) {
  return resolve(index, name, length, readable_end);
}

int first_record_named(const FlatIndex& index, const char* name, int length,
                       const char* readable_end) {
  return find_slot(index, name, length, readable_end).record;
}

namespace {

template <typename Generator>
GenerationEnd generate(const Grammar& grammar, TextStream& stream, PassWatcher* watcher,
                       GenerationPoll* poll) {
  FlatTexts& texts = *stream.flat;
  const FlatIndex& flat = grammar.flat();
  Draws<Generator> draws(stream);
  const std::string_view start = draws.draw_start(flat);
  // The reader keeps alternatives within MAX_TEXT_LENGTH; a longer one is cut rather than
  // overrunning the buffer.
  const size_t length = std::min<size_t>(start.size(), MAX_TEXT_LENGTH);
  std::memcpy(texts.b->text, start.data(), length);
  texts.b->text[length] = 0;
  if (watcher != nullptr) {
    draws.hand_back();
    watcher->start(std::string_view(texts.b->text, length));
    draws.take_again();
  }
  const GenerationEnd end =
      run_passes(flat, stream, draws, texts.b.get(), static_cast<int>(length), 1, watcher, poll);
  draws.hand_back();
  return end;
}

template <typename Generator>
GenerationEnd generate_from(const Grammar& grammar, TextStream& stream, size_t length,
                            long first_pass, GenerationPoll* poll) {
  Draws<Generator> draws(stream);
  const GenerationEnd end = run_passes(grammar.flat(), stream, draws, stream.flat->b.get(),
                                       static_cast<int>(length), first_pass, nullptr, poll);
  draws.hand_back();
  return end;
}

}  // namespace

GenerationEnd flat_generate(const Grammar& grammar, TextStream& stream, PassWatcher* watcher,
                            GenerationPoll* poll) {
  // Buffer A is the first output, B the input.
  FlatTexts& texts = *stream.flat;
  texts.current = texts.a.get();
  texts.length_a = 0;
  texts.a->text[0] = 0;
  if (!engine_has_templates(grammar)) return GenerationEnd::NoTemplates;
  return stream.wide ? generate<WideDraws>(grammar, stream, watcher, poll)
                     : generate<NarrowDraws>(grammar, stream, watcher, poll);
}

GenerationEnd flat_generate_from(const Grammar& grammar, TextStream& stream, std::string_view text,
                                 long first_pass, GenerationPoll* poll) {
  FlatTexts& texts = *stream.flat;
  const size_t length = std::min<size_t>(text.size(), MAX_TEXT_LENGTH);
  // An empty text may have no bytes at all to point at.
  if (length > 0) std::memmove(texts.b->text, text.data(), length);
  texts.b->text[length] = 0;
  return stream.wide ? generate_from<WideDraws>(grammar, stream, length, first_pass, poll)
                     : generate_from<NarrowDraws>(grammar, stream, length, first_pass, poll);
}

std::string_view flat_text(const TextStream& stream) {
  const FlatTexts& texts = *stream.flat;
  const int length = texts.current == texts.a.get() ? texts.length_a : texts.length_b;
  return std::string_view(texts.current->text, static_cast<size_t>(length));
}
