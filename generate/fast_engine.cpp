// The fast pass engine: the parsed table, and passes that copy between references.
//
// Copies go in whole blocks of TEXT_BLOCK bytes and REFERENCE_BLOCK references, so that their
// lengths decide a branch only for the rare long one; every buffer keeps a block of room past
// its end for the bytes moved beyond what counts. The pass whose output would reach
// MAX_TEXT_LENGTH characters (its output's length says so before that pass ends) is done again
// by the flat engine from its input, with the generator state that pass started from, so the
// cut falls where it always falls.
#include "generate/fast_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "generate/flat_engine.h"
#include "generate/generators.h"
#include "generate/join_check.h"

namespace {

constexpr uint32_t TEXT_BLOCK = FAST_TEXT_BLOCK;
// Past the end of a text, the table's block keeps room for the longest copy in blocks.
static_assert(TEXT_SLACK >= 2 * TEXT_BLOCK);
constexpr uint32_t REFERENCE_BLOCK = FAST_REFERENCE_BLOCK;
static_assert(FAST_TEXT_ROOM + 2 * TEXT_BLOCK <= 0xFFFF, "a gap fits in the lower half of a slot");
// Beyond three times the smallest source that could hold the table, a parsed table may take
// this much.
constexpr size_t MEMORY_ALLOWANCE = size_t{8} << 20;

// --- Parsing the table -------------------------------------------------------------------

// Calls reference(offset, record) for every reference in text, in text order, as a pass reads
// it: a "$" followed by the name of a record with an alternative. Any other "$" is text, and
// so is the name after it.
template <typename Reference>
void find_references(const FlatIndex& index, std::string_view text, Reference&& reference) {
  // The block keeps its zero after the text, which a name lookup may read.
  const char* readable_end = text.data() + text.size() + 1;
  size_t at = 0;
  while (at < text.size()) {
    const void* found = std::memchr(text.data() + at, '$', text.size() - at);
    if (found == nullptr) break;
    const size_t dollar = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    const char* name = text.data() + dollar + 1;
    const size_t name_end = static_cast<size_t>(
        reference_name_end(name, text.data() + text.size(), readable_end) - text.data());
    const int record =
        resolve_reference(index, name, static_cast<int>(name_end - dollar - 1), readable_end);
    if (record < 0) {
      at = dollar + 1;
    } else {
      reference(dollar, record);
      at = name_end;
    }
  }
}

// Whether a generation can reach the record: the start, or the record that a reference to its
// name stands for.
// What preparing a table looks at: the table and the index of its names.
struct Source {
  const TemplateTable& table;
  const FlatIndex& index;
};

bool referable(const Source& source, int record) {
  const char* name = source.table.templates[record].name;
  if (name == nullptr) return false;
  const size_t length = std::strlen(name);
  return length <= static_cast<size_t>(MAX_REFERENCE_LENGTH) &&
         resolve_reference(source.index, name, static_cast<int>(length), name + length + 1) ==
             record;
}

bool reachable(const Source& source, int record) {
  return source.table.templates[record].count > 0 && (record == 0 || referable(source, record));
}

// The smallest source that could hold the table: every name with a character after it and the
// ";" of its definition, every alternative with its braces.
size_t smallest_source(const TemplateTable& table) {
  size_t bytes = 0;
  for (int record = 0; record < table.template_count; ++record) {
    const Template& t = table.templates[record];
    if (t.name != nullptr) bytes += std::strlen(t.name) + 2;
    if (t.count > 0) bytes += t.starts[t.count] + static_cast<size_t>(t.count);
  }
  return bytes;
}

struct ParsedSize {
  explicit ParsedSize(const TemplateTable& measured) : table(measured) {}

  const TemplateTable& table;
  size_t references = 0;
  size_t alternatives = 0;
  bool too_long = false;  // an alternative longer than a text can be

  size_t block() const {
    return alternatives * sizeof(FastAlternative) +
           (references + REFERENCE_BLOCK) * sizeof(ReferenceSlot);
  }
  // The parsed table, and what the join check takes while it runs.
  size_t memory() const { return block() + join_check_memory(alternatives, references); }
  bool fits() const {
    return !too_long &&
           template_table_memory(table) + memory() <= 3 * smallest_source(table) + MEMORY_ALLOWANCE;
  }
};

// What the parsed table will take: the alternatives first, which already rule out most tables
// that would not fit, then the references.
bool measure(const Source& source, ParsedSize& size) {
  const TemplateTable& table = source.table;
  for (int record = 0; record < table.template_count; ++record) {
    if (reachable(source, record)) {
      size.alternatives += static_cast<size_t>(table.templates[record].count);
    }
  }
  if (!size.fits()) return false;
  for (int record = 0; record < table.template_count; ++record) {
    if (!reachable(source, record)) continue;
    const Template& t = table.templates[record];
    for (int k = 0; k < t.count; ++k) {
      const std::string_view text(t.alternative(k), t.alternative_length(k));
      if (text.size() > static_cast<size_t>(MAX_TEXT_LENGTH)) size.too_long = true;
      find_references(source.index, text, [&](size_t, int) { ++size.references; });
    }
  }
  return size.fits();
}

void release(FastTable& table) {
  table.block.reset();
  for (FastRecord& r : table.records) r = FastRecord{};
  table.longest_insertion = 0;
}

// Fills the block: false when memory runs out.
bool build(const Source& source, FastTable& fast_table, const ParsedSize& size) {
  char* block = static_cast<char*>(std::calloc(size.block(), 1));
  if (block == nullptr) return false;
  fast_table.block.reset(block);
  auto* alternative = reinterpret_cast<FastAlternative*>(block);
  auto* reference = reinterpret_cast<ReferenceSlot*>(alternative + size.alternatives);

  const TemplateTable& table = source.table;
  // The start's alternatives are inserted only where a reference names it.
  const bool referable_start = referable(source, 0);
  for (int record = 0; record < table.template_count; ++record) {
    if (!reachable(source, record)) continue;
    const Template& t = table.templates[record];
    FastRecord& r = fast_table.records[record];
    r.count = static_cast<uint16_t>(t.count);
    // Only a record whose name a reference can spell is referred to; the start may have any.
    const size_t name_length = t.name == nullptr ? 0 : std::strlen(t.name);
    r.reference_length = static_cast<uint16_t>(std::min<size_t>(name_length + 1, 0xFFFF));
    if (t.count > 1) {
      r.multiplier = RANDOM_MULTIPLIER;
      r.increment = RANDOM_INCREMENT;
      r.wide_increment = WIDE_INCREMENT;
    }
  }
  for (int record = 0; record < table.template_count; ++record) {
    if (!reachable(source, record)) continue;
    const Template& t = table.templates[record];
    FastRecord& r = fast_table.records[record];
    r.alternatives = alternative;
    for (int k = 0; k < t.count; ++k, ++alternative) {
      const std::string_view alternative_text(t.alternative(k), t.alternative_length(k));
      if (record != 0 || referable_start) {
        fast_table.longest_insertion =
            std::max(fast_table.longest_insertion, static_cast<uint32_t>(alternative_text.size()));
      }
      alternative->text = alternative_text.data();
      alternative->references = reference;
      alternative->length = static_cast<uint16_t>(alternative_text.size());
      uint32_t end = 0;  // of the reference before
      find_references(source.index, alternative_text, [&](size_t at, int target) {
        *reference++ = reference_slot(target, static_cast<uint32_t>(at) - end);
        end = static_cast<uint32_t>(at) + fast_table.records[target].reference_length;
      });
      alternative->references_end = static_cast<uint16_t>(end);
      alternative->reference_count = static_cast<uint16_t>(reference - alternative->references);
      alternative->long_copy =
          alternative->length > TEXT_BLOCK || alternative->reference_count > REFERENCE_BLOCK
              ? 0xFFFF
              : 0;
    }
  }
  return true;
}

// --- Passes ------------------------------------------------------------------------------

// Copies n bytes in blocks, at least one: what lies past n is copied too, into room that the
// next copy overwrites or nobody reads.
inline void copy_text(char* __restrict to, const char* __restrict from, uint32_t n) {
  std::memcpy(to, from, TEXT_BLOCK);
  for (uint32_t i = TEXT_BLOCK; i < n; i += 2 * TEXT_BLOCK) {
    std::memcpy(to + i, from + i, 2 * TEXT_BLOCK);
  }
}

// The parsed table as a pass reads it.
struct TableView {
  explicit TableView(const FastTable& table)
      : records(reinterpret_cast<const char*>(table.records)) {}

  const char* records;

  const FastRecord& record(ReferenceSlot slot) const {
    return *reinterpret_cast<const FastRecord*>(records + (slot >> 16));
  }
  template <typename Generator>
  static const FastAlternative& draw(typename Generator::State& state, const FastRecord& r) {
    return r.alternatives[Generator::draw(state, r)];
  }
};

// What a pass reads: a text of the fast engine's, or the start alternative in the table; and
// how many bytes at the start of the output already hold what the pass would copy there.
struct PassInput {
  const char* text;
  uint32_t length;
  const ReferenceSlot* references;
  uint32_t reference_count;
  uint32_t in_place = 0;
};

PassInput input_of(const FastText& text) {
  return PassInput{text.text, text.length, text.references, text.reference_count};
}

// One pass from in to out, drawing from state; false when out reaches MAX_TEXT_LENGTH
// characters, and what it holds is then of no use. Unless checked, the input must be too short
// for that, even with the longest insertion at every reference.
//
// Each reference costs one block copy of the stretch before it, one of its alternative's text
// and one of its references; a longer stretch, text or list of references is finished apart.
//
// A generator that draws ahead (generators.h) passes first_ahead on: coming in, the alternative
// for the input's first reference where the pass before drew it already (from the state this
// pass starts from), else null; going out, the same for the next pass, or null.
template <typename Generator, bool checked>
bool run_pass(const TableView table, const PassInput& in, FastText& out,
              typename Generator::State& state_in_out, const FastAlternative*& first_ahead) {
  typename Generator::State state = state_in_out;
  const char* next = in.text + in.in_place;  // the first byte of the input not copied yet
  char* const limit = out.text + MAX_TEXT_LENGTH;
  char* write = out.text + in.in_place;
  const char* references_end = out.text;  // the end of the output's last reference
  ReferenceSlot* references = out.references;
  const ReferenceSlot* const in_end = in.references + in.reference_count;
  const FastAlternative* ahead = first_ahead;
  if constexpr (Generator::DRAW_AHEAD) {
    if (in.references != in_end) {
      const FastRecord& first = table.record(*in.references);
      if (ahead == nullptr) {
        ahead = &table.draw<Generator>(state, first);
      } else {
        Generator::step(state, first);
      }
    }
  }
  for (const ReferenceSlot* slot = in.references; slot != in_end; ++slot) {
    const uint32_t gap = slot_gap(*slot);
    const FastRecord& r = table.record(*slot);
    const uint32_t skip = gap + r.reference_length;
    const FastAlternative& a = Generator::DRAW_AHEAD ? *ahead : table.draw<Generator>(state, r);
    if constexpr (Generator::DRAW_AHEAD) {
      if (slot + 1 != in_end) ahead = &table.draw<Generator>(state, table.record(slot[1]));
    }
    // Every field first: the copies below write through pointers the compiler cannot tell
    // from the table's.
    const char* const text = a.text;
    const ReferenceSlot* const inserted = a.references;
    const uint32_t length = a.length;
    const uint32_t reference_count = a.reference_count;
    const uint32_t inserted_end = a.references_end;
    const uint32_t long_copy = a.long_copy;

    std::memcpy(write, next, TEXT_BLOCK);
    std::memcpy(write + gap, text, TEXT_BLOCK);
    std::memcpy(references, inserted, REFERENCE_BLOCK * sizeof(ReferenceSlot));
    if ((gap | long_copy) > TEXT_BLOCK) [[unlikely]] {
      // The rest of a long stretch may run into the alternative's text, which then comes again.
      if (gap > TEXT_BLOCK) copy_text(write + TEXT_BLOCK, next + TEXT_BLOCK, gap - TEXT_BLOCK);
      copy_text(write + gap, text, length);
      for (uint32_t i = REFERENCE_BLOCK; i < reference_count; ++i) references[i] = inserted[i];
    }
    next += skip;
    write += gap;
    // The first reference's gap reaches back to the end of the output's last reference; the
    // block copy wrote a slot there even without references, which the next copy overwrites.
    *references += static_cast<uint32_t>(write - references_end);
    const char* const last_end = write + inserted_end;
    references_end = inserted_end != 0 ? last_end : references_end;
    write += length;
    references += reference_count;
    if (checked && write >= limit) return false;
  }
  if constexpr (Generator::DRAW_AHEAD) {
    // The next pass's first draw, worked out beside this pass's last copy, where the next pass
    // would begin by waiting for it. The state stays this pass's end until the next pass.
    first_ahead = nullptr;
    if (references != out.references) {
      typename Generator::State next_state = state;
      first_ahead = &table.draw<Generator>(next_state, table.record(out.references[0]));
    }
  }
  const auto rest = static_cast<uint32_t>(in.text + in.length - next);
  copy_text(write, next, rest);
  write += rest;
  if (checked && write >= limit) return false;
  *write = 0;
  out.length = static_cast<uint32_t>(write - out.text);
  out.reference_count = static_cast<uint32_t>(references - out.references);
  state_in_out = state;
  return true;
}

template <typename Generator>
bool run_pass(const FastTable& fast, const PassInput& in, FastText& out,
              typename Generator::State& state, const FastAlternative*& first_ahead) {
  const uint64_t longest = in.length + uint64_t{in.reference_count} * fast.longest_insertion;
  const TableView table(fast);
  return longest < static_cast<uint64_t>(MAX_TEXT_LENGTH)
             ? run_pass<Generator, false>(table, in, out, state, first_ahead)
             : run_pass<Generator, true>(table, in, out, state, first_ahead);
}

// The flat engine goes on from the input of pass first_pass, drawing from where that pass
// started.
template <typename Generator>
GenerationEnd hand_over(const Grammar& grammar, TextStream& stream, const PassInput& input,
                        long first_pass, typename Generator::State state, GenerationPoll* poll) {
  Generator::end(stream, state, true);
  stream.fast->result_is_flat = true;
  return flat_generate_from(grammar, stream, std::string_view(input.text, input.length), first_pass,
                            poll);
}

template <typename Generator>
GenerationEnd generate(const Grammar& grammar, TextStream& stream, GenerationPoll* poll) {
  FastTexts& fast = *stream.fast;
  const FastTable& fast_table = grammar.fast();
  const long pass_cap = stream.pass_cap;
  fast.result_is_flat = false;
  const TableView table(fast_table);
  typename Generator::State state = Generator::begin(stream);
  const FastAlternative& start = table.draw<Generator>(state, fast_table.records[0]);
  // The first pass reads the start alternative where it lies in the table.
  PassInput in{start.text, start.length, start.references, start.reference_count};
  FastText* input = nullptr;  // the text in, once it is one of the engine's
  // The first draw of the next pass where a pass made it already (generators.h).
  const FastAlternative* first_ahead = nullptr;
  FastText* out = &fast.texts[0];
  // From the third pass on, the output goes where the input of the pass before stood, which
  // began as this input does up to its first reference: that much need not be copied.
  uint32_t in_place = 0;
  // Every reference of a pass's input is replaced: its record was resolved when it was parsed.
  long replacements = 0;
  long long written = 0;
  for (long pass = 1;; ++pass) {
    if (in.reference_count == 0) {
      stream.passes = pass;
      stream.replacements = replacements;
      stream.bytes_written = written;
      // This pass replaces nothing; only a start text that fills the buffer is cut.
      if (in.length >= static_cast<uint32_t>(MAX_TEXT_LENGTH)) {
        return hand_over<Generator>(grammar, stream, in, pass, state, poll);
      }
      Generator::end(stream, state, true);
      if (pass == 1) {
        // The start alternative is the text; the table keeps no zero after it.
        std::memcpy(out->text, in.text, in.length);
        out->text[in.length] = 0;
        out->length = in.length;
        out->reference_count = 0;
        fast.result = out;
      }
      return GenerationEnd::Unchanged;
    }
    const uint32_t first_reference = slot_gap(in.references[0]);
    if (in_place > 0) {
      // The first reference's gap then counts from the end of what stands in place; the
      // input's list of references is not read again once the pass has begun.
      in.in_place = in_place;
      input->references[0] -= in_place;
    }
    if (!run_pass<Generator>(fast_table, in, *out, state, first_ahead)) {
      // The flat engine counts this pass's replacements and bytes, and the passes from it on.
      stream.replacements = replacements;
      stream.bytes_written = written;
      return hand_over<Generator>(grammar, stream, in, pass, state, poll);
    }
    fast.result = out;
    replacements += in.reference_count;
    written += out->length - in_place;
    if (pass >= pass_cap) {
      stream.passes = pass;
      stream.replacements = replacements;
      stream.bytes_written = written;
      Generator::end(stream, state, true);
      return GenerationEnd::PassCap;
    }
    if (poll != nullptr && pass % PASSES_PER_POLL == 0) poll->poll();
    // The input of the first pass lies in the table, not in the buffer the next pass writes.
    in_place = input != nullptr ? first_reference : 0;
    in = input_of(*out);
    input = out;
    out = out == &fast.texts[0] ? &fast.texts[1] : &fast.texts[0];
  }
}

}  // namespace

FastTexts::FastTexts() : result(&texts[0]) {
  for (FastText& text : texts) text.text[0] = 0;
}

bool fast_prepare(FastTable& fast, const TemplateTable& table, const FlatIndex& index,
                  bool forced) {
  release(fast);
  const Source source{table, index};
  ParsedSize size(table);
  if (!measure(source, size) || !build(source, fast, size)) {
    release(fast);
    return false;
  }
  if (!forced && names_may_join(fast)) {
    release(fast);
    return false;
  }
  return true;
}

GenerationEnd fast_generate(const Grammar& grammar, TextStream& stream, GenerationPoll* poll) {
  return stream.wide ? generate<WideDraws>(grammar, stream, poll)
                     : generate<NarrowDraws>(grammar, stream, poll);
}

std::string_view fast_text(const TextStream& stream) {
  const FastTexts& fast = *stream.fast;
  if (fast.result_is_flat) return flat_text(stream);
  return std::string_view(fast.result->text, fast.result->length);
}

void FastTable::Free::operator()(char* block) const { std::free(block); }
