#include "check/join_finder.h"

#include "common/text_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace {

using Origin = uint64_t;
constexpr Origin NO_ORIGIN = UINT64_MAX;  // an origin that is not known or cannot matter
constexpr Origin START_TEXT = uint64_t{1} << 63;

// What the steps of a survey cost beside the bytes written, in bytes' worth (as measured: a byte
// is copied in well under a nanosecond, a pass of two bytes takes some 20 ns, a "$" read and
// looked up some 12 ns, its origins hashed some 3 ns). A unit is about 60 picoseconds.
constexpr long long PASS_WORK = 256;
constexpr long long DOLLAR_WORK = 192;
constexpr long long HASHED_ORIGIN_WORK = 48;  // a "$" or an edge of a text hashed for the memo
constexpr long long HASHED_BYTE_WORK = 4;     // a byte of a text hashed
// A replacement reads its alternative and where it starts: in a table larger than the caches,
// that is a miss or two each time.
constexpr long long REPLACEMENT_WORK = 64;
constexpr long long REPLACEMENT_IN_A_LARGE_TABLE_WORK = 3072;
constexpr size_t LARGE_TABLE = size_t{4} << 20;
constexpr long long MEMO_LOOKUP_WORK = 1024;  // mostly a cache miss or two
constexpr long long MEMO_STEP_WORK = 64;      // a segment of remembered passes walked over
constexpr long long LEAP_WORK = 16;           // a start state's end state found by a leap
// A generation on the fast engine (where no name can join), beside the bytes it writes: a pass
// copies whole blocks between the references it already knows, a replacement one
// alternative's text and references.
constexpr long long ENGINE_PASS_WORK = 56;
constexpr long long ENGINE_REPLACEMENT_WORK = 56;

// A generation's first passes are not remembered: most texts end within them, and what one
// start state gives there is seldom met again (its state is its own until it draws).
constexpr long MEMO_FROM_PASS = 32;
// A generation that has met none of the pairs it looked up in this many passes (a text that
// grows, mostly) stops adding its own while the memo is more than half full, and stops looking
// once it is full: that would cost more than it could save.
constexpr long MEMO_MISSES = 64;
// How often a generation reads the cancel flag: a pass of a full text takes some 40 us at most.
constexpr long PASSES_PER_CANCEL_CHECK = 32;

bool is_name_or_dollar(char c) {
  return c == '$' || is_name_character(static_cast<unsigned char>(c));
}

// Whether some generation can insert an alternative of record: the first template's start
// text, or the record a reference that spells its name is replaced from.
bool drawn_from(const Grammar& grammar, int record) {
  const Template& t = grammar.table().templates[record];
  if (t.count == 0) return false;
  if (record == 0) return true;
  return is_referenceable_name(t.name) &&
         engine_reference_target(grammar, t.name, static_cast<int>(std::strlen(t.name))) == record;
}

// The bytes of an alternative as the engine takes them: at most MAX_TEXT_LENGTH.
size_t taken_length(const Template& t, int k) {
  return std::min<size_t>(t.alternative_length(k), MAX_TEXT_LENGTH);
}

// Whether byte i of text[0, n), an alternative as taken, may ever be the left byte of a join.
//
// A join is noted at an edge, and an edge's left byte L (Edge::left) is the output's byte just
// before an insertion whose reference L stood before: L is a "$" or a name character (else no
// edge), in a run of at most MAX_REFERENCE_LENGTH name characters with a "$" before it, and L
// is followed in the text by something other than the byte after it in its own alternative.
// Bytes once written never change; a byte leaves the text only as part of a reference that is
// replaced. So when the byte after L in its alternative has left while L stays, that byte was
// the "$" of a replaced reference (had it been a name character of one, that reference's "$"
// stands before L, and L, between them in one run of name characters, would have gone too).
// Hence L is the alternative's last byte or is followed there by "$". And L must be able to
// stay in the text:
// - a name character in a run that begins the alternative: left out. A reference that holds it
//   begins before the alternative, and so the alternative's first byte, a name character, was
//   written after that reference's "$" and name characters, which were there already (a byte
//   before L in its run cannot go while L stays): an edge is noted there, and a pass notes only
//   a reference's first edge, which that one is;
// - one whose run has a byte before it in the alternative that is neither "$" nor a name
//   character never stands in a reference (that byte never goes): left out; so is one whose
//   run there already holds more than MAX_REFERENCE_LENGTH characters;
// - one whose run has a "$" before it begins the reference of that "$". When the run ends
//   before the alternative's end, the next pass reads exactly that name (what follows it in the
//   alternative is no name character, and is still there, as a pass reads from left to right),
//   and when that name is replaced, L goes with it: left out. A run that reaches the
//   alternative's end may grow by the next insertion into another name: kept.
// - a "$" is kept: it is the last byte, or the next one is a "$" and its own name is empty.
// The alternative as taken ends at MAX_TEXT_LENGTH bytes; one that long fills the text, so
// keeping its cut last byte only errs towards more candidates.
bool may_be_left_byte(const Grammar& grammar, const char* text, size_t n, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c != '$' && !is_name_character(c)) return false;
  if (i + 1 < n && text[i + 1] != '$') return false;
  if (c == '$') return true;
  size_t run = i;  // the first byte of the run of name characters that holds i
  while (run > 0 && is_name_character(static_cast<unsigned char>(text[run - 1]))) --run;
  if (i + 1 - run > static_cast<size_t>(MAX_REFERENCE_LENGTH)) return false;
  if (run == 0 || text[run - 1] != '$') return false;
  if (i + 1 == n) return true;
  return engine_reference_target(grammar, text + run, static_cast<int>(i + 1 - run)) < 0;
}

uint64_t finish(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdu;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53u;
  return x ^ (x >> 33);
}

// Two independent lanes of 64 bits: texts told apart by both.
struct Hasher {
  uint64_t a;
  uint64_t b;
  void add(uint64_t word) {
    a = std::rotl((a ^ word) * 0x9e3779b97f4a7c15u, 31);
    b = std::rotl((b + word) * 0xc2b2ae3d27d4eb4fu, 29);
  }
};

// A text's bytes as the programs tell texts apart (common/text_hash.h).
void hash_bytes(const char* bytes, size_t length, uint64_t out[2]) {
  const TextHash hash = text_hash(std::string_view(bytes, length));
  out[0] = hash.low;
  out[1] = hash.high;
}

}  // namespace

// --- The memo ----------------------------------------------------------------------------

size_t PassMemo::bytes_for(size_t table_bytes) { return (size_t{8} << 20) + table_bytes / 2; }

PassMemo::PassMemo(size_t bytes) {
  // A node, its share of the slots (at most half of them in use) and at worst a segment each.
  node_limit_ = bytes / (sizeof(Node) + 2 * sizeof(uint32_t) + sizeof(Segment));
  size_t slots = 16;
  while (slots < 2 * node_limit_) slots *= 2;
  slots_.assign(node_limit_ > 0 ? slots : 0, NONE);
}

PassMemo::~PassMemo() = default;

uint32_t PassMemo::find(const uint64_t key[2]) const {
  if (slots_.empty()) return NONE;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = key[0] & mask;; slot = (slot + 1) & mask) {
    const uint32_t node = slots_[slot];
    if (node == NONE) return NONE;
    if (nodes_[node].key == key[0] && nodes_[node].check == static_cast<uint32_t>(key[1])) {
      return node;
    }
  }
}

uint32_t PassMemo::add(const uint64_t key[2], uint32_t& segment, uint32_t open) {
  if (nodes_.size() >= node_limit_) return NONE;
  const auto node = static_cast<uint32_t>(nodes_.size());
  if (segment == NONE) {
    segment = static_cast<uint32_t>(segments_.size());
    segments_.push_back(Segment{node, node});
    if (open != NONE) segments_[open].next = node;
  } else {
    segments_[segment].last = node;
  }
  nodes_.push_back(Node{key[0], 0, static_cast<uint32_t>(key[1]), segment, 0, 0, 0, 0, GOES_ON});
  const size_t mask = slots_.size() - 1;
  size_t slot = key[0] & mask;
  while (slots_[slot] != NONE) slot = (slot + 1) & mask;
  slots_[slot] = node;
  return node;
}

uint32_t PassMemo::own_replacements(uint32_t node) const {
  const bool first = segments_[nodes_[node].segment].first == node;
  return nodes_[node].replacements - (first ? 0 : nodes_[node - 1].replacements);
}

uint32_t PassMemo::own_draws(uint32_t node) const {
  const bool first = segments_[nodes_[node].segment].first == node;
  return nodes_[node].draws - (first ? 0 : nodes_[node - 1].draws);
}

PassMemo::Walk PassMemo::walk(uint32_t node, long passes) {
  Walk w;
  long left = passes;
  // Where the walk entered each segment, to step over whole turns of a cycle it comes round.
  struct Entry {
    uint32_t node;
    long passes;
    long replacements;
    long draws;
  };
  std::vector<Entry> entries;
  for (uint32_t at = node;;) {
    ++w.steps;
    if (entries.size() < 64) {
      for (const Entry& e : entries) {
        if (e.node != at) continue;
        const long turn = w.passes - e.passes;
        const long turns = (left - 1) / turn;
        w.passes += turns * turn;
        w.replacements += turns * (w.replacements - e.replacements);
        w.draws += turns * (w.draws - e.draws);
        left -= turns * turn;
        entries.clear();
        break;
      }
      entries.push_back(Entry{at, w.passes, w.replacements, w.draws});
    }
    Segment& s = segments_[nodes_[at].segment];
    const long available = static_cast<long>(s.last - at) + 1;
    const uint32_t last = available >= left ? at + static_cast<uint32_t>(left) - 1 : s.last;
    w.replacements += nodes_[last].replacements - nodes_[at].replacements + own_replacements(at);
    w.draws += nodes_[last].draws - nodes_[at].draws + own_draws(at);
    w.passes += static_cast<long>(last - at) + 1;
    left -= static_cast<long>(last - at) + 1;
    const Node& n = nodes_[last];
    if (left == 0 || n.end != GOES_ON) {
      w.known = true;
      w.end = n.end == ENDS_UNCHANGED  ? TracedEnd::Unchanged
              : n.end == ENDS_AT_LIMIT ? TracedEnd::LengthLimit
                                       : TracedEnd::Stopped;
      w.length = n.length;
      w.end_state = n.end_state;
      w.text_hash = n.text_hash;
      return w;
    }
    if (s.next == NONE && s.has_next_key) s.next = find(s.next_key);
    if (s.next == NONE) {
      w.open_segment = nodes_[at].segment;
      return w;
    }
    at = s.next;
  }
}

// --- The finder --------------------------------------------------------------------------

JoinFinder::JoinFinder(const Grammar& grammar, long pass_limit, bool track_origins)
    : grammar_(grammar),
      table_(grammar.table()),
      pass_limit_(pass_limit),
      track_origins_(track_origins),
      replacement_work_(template_table_memory(table_) > LARGE_TABLE
                            ? REPLACEMENT_IN_A_LARGE_TABLE_WORK
                            : REPLACEMENT_WORK) {
  used_.assign(static_cast<size_t>(std::max<int>(table_.template_count, 1)), false);
  for (TracedText& t : texts_) {
    t.dollars.reserve(TEXT_BUFFER_SIZE / 2);
    t.edges.reserve(64);
  }
  independent_of_state_ = true;
  if (track_origins_) candidate_bits_.resize(static_cast<size_t>(table_.template_count));
  for (int r = 0; r < table_.template_count; ++r) {
    if (!drawn_from(grammar_, r)) continue;
    const Template& t = table_.templates[r];
    const size_t first_length = taken_length(t, 0);
    for (int k = 1; k < t.count && independent_of_state_; ++k) {
      setup_work_ += static_cast<long long>(first_length);
      independent_of_state_ = taken_length(t, k) == first_length &&
                              std::memcmp(t.alternative(k), t.alternative(0), first_length) == 0;
    }
    if (!track_origins_) continue;
    std::vector<uint64_t>& bits = candidate_bits_[static_cast<size_t>(r)];
    bits.assign((t.starts[t.count] + 63) / 64, 0);
    for (int k = 0; k < t.count; ++k) {
      const size_t n = taken_length(t, k);
      setup_work_ += static_cast<long long>(n);
      for (size_t i = 0; i < n; ++i) {
        if (!may_be_left_byte(grammar_, t.alternative(k), n, i)) continue;
        const size_t place = t.starts[k] + i;
        bits[place / 64] |= uint64_t{1} << (place % 64);
        ++candidates_;
      }
    }
  }
}

bool JoinFinder::may_be_left_byte_at(Origin at) const {
  const auto record = static_cast<size_t>((at >> 32) & 0xFFFF);
  const auto place = static_cast<size_t>(static_cast<uint32_t>(at));
  if (record >= candidate_bits_.size() || place / 64 >= candidate_bits_[record].size()) {
    return false;
  }
  return ((candidate_bits_[record][place / 64] >> (place % 64)) & 1) != 0;
}

bool JoinFinder::joins_left_of_one_alternative() const {
  for (const Join& join : joins_) {
    if (table_.templates[join.left.record].count != 1) return false;
  }
  return true;
}

JoinFinder::~JoinFinder() = default;

std::string_view JoinFinder::text() const {
  const TracedText& t = texts_[result_];
  return std::string_view(t.bytes, static_cast<size_t>(t.length));
}

TextOrigin JoinFinder::origin(Origin at) const {
  const auto record = static_cast<int>((at >> 32) & 0xFFFF);
  const auto place = static_cast<uint32_t>(at);
  const Template& t = table_.templates[record];
  // The last alternative that starts at or before the byte.
  const uint32_t* after = std::upper_bound(t.starts, t.starts + t.count, place);
  const auto k = static_cast<int>(after - t.starts) - 1;
  return TextOrigin{record, k, static_cast<int>(place - t.starts[k])};
}

// Appends in's bytes [from, to), which hold no "$", and the edges among them; false when the
// output became full, which ends the generation (the bytes that fit are kept), as in the engine.
bool JoinFinder::copy(const TracedText& in, int from, int to, TracedText& out) {
  const int room = MAX_TEXT_LENGTH - out.length;
  const bool full = to - from >= room;
  if (full) to = from + room;
  const int shift = out.length - from;
  std::memcpy(out.bytes + out.length, in.bytes + from, static_cast<size_t>(to - from));
  out.length += to - from;
  // An edge at the first byte stays only when the byte before it was copied just before.
  while (edge_ < in.edges.size() && (in.edges[edge_].position < from ||
                                     (in.edges[edge_].position == from && copied_to_ != from))) {
    ++edge_;
  }
  for (; edge_ < in.edges.size() && in.edges[edge_].position < to; ++edge_) {
    Edge edge = in.edges[edge_];
    edge.position += shift;
    out.edges.push_back(edge);
  }
  copied_to_ = to;
  return !full;
}

// Appends alternative k of record as a new insertion (start: as the start text); false when the
// output became full.
bool JoinFinder::insert(int record, int k, bool start, TracedText& out) {
  const Template& t = table_.templates[record];
  const char* text = t.alternative(k);
  // As the engine takes them: an alternative holds at most MAX_TEXT_LENGTH characters.
  const int whole = static_cast<int>(std::min<size_t>(t.alternative_length(k), MAX_TEXT_LENGTH));
  const int room = MAX_TEXT_LENGTH - out.length;
  const bool full = whole >= room;
  const int length = full ? room : whole;
  const Origin base = static_cast<Origin>(record) << 32 | (start ? START_TEXT : 0) | t.starts[k];
  const bool after_name = out.length > 0 && is_name_or_dollar(out.bytes[out.length - 1]);
  if (track_origins_ && length > 0 && after_name &&
      is_name_character(static_cast<unsigned char>(text[0]))) {
    // Written after a "$" and at most MAX_REFERENCE_LENGTH name characters, the reference
    // that "$" begins reaches into this insertion.
    const char* end = out.bytes + out.length;
    const char* run = name_run_start(out.bytes, end, MAX_REFERENCE_LENGTH);
    if (run > out.bytes && run[-1] == '$' && end - run <= MAX_REFERENCE_LENGTH) {
      out.edges.push_back(Edge{out.length, last_, static_cast<uint32_t>(record << 16 | k)});
    }
  }
  const char* const text_end = text + length;
  for (const char* p = static_cast<const char*>(std::memchr(text, '$', length)); p != nullptr;
       p = static_cast<const char*>(
           std::memchr(p + 1, '$', static_cast<size_t>(text_end - p - 1)))) {
    const auto offset = static_cast<int>(p - text);
    Origin self = NO_ORIGIN;
    Origin before = NO_ORIGIN;
    if (track_origins_) {
      self = base + static_cast<Origin>(offset);
      if (offset > 0) {
        if (is_name_or_dollar(p[-1])) before = self - 1;
      } else if (after_name) {
        before = last_;
      }
    }
    out.dollars.push_back(Dollar{out.length + offset, self, before});
    if (p + 1 >= text_end) break;
  }
  std::memcpy(out.bytes + out.length, text, static_cast<size_t>(length));
  out.length += length;
  if (length > 0 && track_origins_) last_ = base + static_cast<Origin>(length - 1);
  copied_to_ = -1;
  return !full;
}

// Whether the reference at dollar, read across edge, is what "$$" before a reference is written
// for: a "$" that stays in front of the inserted text. That holds while the name it forms
// replaces nothing; a name that does name a template is a join like any other.
bool JoinFinder::written_dollar_before(const Edge& edge, int dollar, int record) const {
  if (record >= 0 || edge.position != dollar + 1 || edge.left == NO_ORIGIN) return false;
  const Template& t = table_.templates[(edge.left >> 32) & 0xFFFF];
  // Each alternative is followed by its zero in the block, which is no "$".
  return t.text[static_cast<uint32_t>(edge.left) + 1] == '$';
}

// The reference in[dollar, name_end) is read across edge: a join, noted once for the byte
// before the edge.
void JoinFinder::note_join(const TracedText& in, const Edge& edge, int dollar, int name_end,
                           unsigned state) {
  const uint64_t key = edge.left & ~START_TEXT;
  if (join_index_.find(key) != join_index_.end()) return;
  join_index_.emplace(key, joins_.size());
  if (may_be_left_byte_at(key)) ++noted_candidates_;
  const int right_record = static_cast<int>(edge.right >> 16);
  joins_.push_back(
      Join{origin(edge.left), TextOrigin{right_record, static_cast<int>(edge.right & 0xFFFF), 0},
           std::string(in.bytes + dollar, static_cast<size_t>(edge.position - dollar)),
           std::string(in.bytes + edge.position, static_cast<size_t>(name_end - edge.position)),
           (edge.left & START_TEXT) != 0, state});
}

JoinFinder::PassEnd JoinFinder::run_pass(const TracedText& in, TracedText& out, PassCount& count,
                                         unsigned state) {
  out.length = 0;
  out.dollars.clear();
  out.edges.clear();
  last_ = NO_ORIGIN;
  copied_to_ = -1;
  edge_ = 0;
  bool replaced = false;
  int read = 0;
  for (size_t d = 0;; ++d) {
    const int dollar = d < in.dollars.size() ? in.dollars[d].position : in.length;
    if (dollar > read) {
      if (!copy(in, read, dollar, out)) return PassEnd::LengthLimit;
      if (d < in.dollars.size()) last_ = in.dollars[d].before;
    }
    if (dollar == in.length) break;

    // The name: the longest run of name characters after the "$", looked at no further than
    // one character past the longest name that can match.
    const int name = dollar + 1;
    const int name_end = static_cast<int>(
        reference_name_end(in.bytes + name, in.bytes + in.length, in.bytes + TEXT_BUFFER_SIZE) -
        in.bytes);
    const int record = engine_reference_target(grammar_, in.bytes + name, name_end - name);
    // The edges up to the "$" are behind this pass for good.
    while (edge_ < in.edges.size() && in.edges[edge_].position <= dollar) ++edge_;
    if (edge_ < in.edges.size() && in.edges[edge_].position < name_end &&
        !written_dollar_before(in.edges[edge_], dollar, record)) {
      note_join(in, in.edges[edge_], dollar, name_end, state);
    }
    if (record >= 0) {
      if (table_.templates[record].count >= 2) ++count.draws;
      const int k = engine_draw_alternative(grammar_, random_, record);
      ++count.replacements;
      replaced = true;
      used_[static_cast<size_t>(record)] = true;
      if (!insert(record, k, false, out)) return PassEnd::LengthLimit;
      read = name_end;
    } else {
      // Unresolved: the "$" alone; the name's characters follow as ordinary text.
      if (out.length + 1 >= MAX_TEXT_LENGTH) {
        out.bytes[out.length++] = '$';
        return PassEnd::LengthLimit;
      }
      const bool after_name = out.length > 0 && is_name_or_dollar(out.bytes[out.length - 1]);
      out.dollars.push_back(Dollar{out.length, in.dollars[d].self, after_name ? last_ : NO_ORIGIN});
      out.bytes[out.length++] = '$';
      last_ = in.dollars[d].self;
      copied_to_ = name;
      read = name;
    }
  }
  return replaced ? PassEnd::Replaced : PassEnd::Unchanged;
}

void JoinFinder::pair_key(const TracedText& text, const uint64_t bytes_hash[2],
                          uint64_t key[2]) const {
  Hasher h{bytes_hash[0], bytes_hash[1]};
  h.add(random_state(random_));
  if (track_origins_) {
    for (const Dollar& d : text.dollars) {
      h.add(d.self);
      h.add(d.before);
    }
    // An edge's right alternative counts only by its record, which is all a finding shows.
    for (const Edge& e : text.edges) {
      h.add(static_cast<uint64_t>(e.position) << 32 | (e.right >> 16));
      h.add(e.left);
    }
  }
  key[0] = finish(h.a);
  key[1] = finish(h.b);
}

TracedGeneration JoinFinder::generate(unsigned state, PassMemo* memo, const volatile int* cancel) {
  TracedGeneration generation;
  random_start_at(random_, state);
  TracedText* in = &texts_[0];
  TracedText* out = &texts_[1];
  in->length = 0;
  in->dollars.clear();
  in->edges.clear();
  last_ = NO_ORIGIN;
  if (table_.templates[0].count >= 2) ++generation.draws;
  insert(0, engine_draw_alternative(grammar_, random_, 0), true, *in);
  used_[0] = true;
  generation.work += in->length;

  // With the memo: the segment of pairs this generation adds to, the segment whose known passes
  // it is running on past (to join what it adds to it), and how many of those are left.
  constexpr uint32_t NONE = PassMemo::NONE;
  uint32_t segment = NONE;
  uint32_t open = NONE;
  long running_on = 0;
  long misses = 0;
  uint64_t bytes_hash[2] = {0, 0};
  bool hashed = false;  // bytes_hash is in's
  for (long pass = 1;; ++pass) {
    if (cancel != nullptr && pass % PASSES_PER_CANCEL_CHECK == 0 &&
        __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0) {
      generation.cancelled = true;
      return generation;
    }
    uint32_t node = NONE;
    if (memo != nullptr && pass >= MEMO_FROM_PASS && running_on == 0 &&
        (misses < MEMO_MISSES || !memo->full())) {
      if (!hashed) {
        hash_bytes(in->bytes, static_cast<size_t>(in->length), bytes_hash);
        generation.work += HASHED_BYTE_WORK * in->length;
      }
      uint64_t key[2];
      pair_key(*in, bytes_hash, key);
      generation.work +=
          MEMO_LOOKUP_WORK +
          HASHED_ORIGIN_WORK * static_cast<long long>(in->dollars.size() + in->edges.size());
      const uint32_t met = memo->find(key);
      if (met != NONE) {
        ++memo->hits_;
        misses = 0;
        if (segment != NONE) memo->segments_[segment].next = met;
        if (open != NONE) memo->segments_[open].next = met;
        segment = NONE;
        open = NONE;
        const PassMemo::Walk walk = memo->walk(met, pass_limit_ - pass + 1);
        generation.work += MEMO_STEP_WORK * walk.steps;
        if (walk.known) {
          generation.end = walk.end;
          generation.length = walk.length;
          generation.passes = pass - 1 + walk.passes;
          generation.replacements += walk.replacements;
          generation.draws += walk.draws;
          generation.end_state = walk.end_state;
          generation.text_hash = walk.text_hash;
          return generation;
        }
        // What is known ends before this generation does: it runs on over those passes and
        // adds what comes after them.
        running_on = walk.passes;
        open = walk.open_segment;
      } else {
        ++misses;
        const bool adds = misses < MEMO_MISSES || 2 * memo->pairs() < memo->node_limit_;
        node = adds ? memo->add(key, segment, open) : NONE;
        if (node == NONE) {
          // Full: the segment (or the one this generation ran on past) ends here, and a walk
          // may still find what comes next.
          for (const uint32_t ending : {segment, open}) {
            if (ending == NONE) continue;
            PassMemo::Segment& s = memo->segments_[ending];
            s.has_next_key = true;
            s.next_key[0] = key[0];
            s.next_key[1] = key[1];
          }
          segment = NONE;
        }
        open = NONE;
      }
    }

    PassCount count;
    const PassEnd end = run_pass(*in, *out, count, state);
    generation.passes = pass;
    generation.replacements += count.replacements;
    generation.draws += count.draws;
    generation.work += out->length + PASS_WORK +
                       DOLLAR_WORK * static_cast<long long>(in->dollars.size()) +
                       replacement_work_ * count.replacements;
    if (running_on > 0) --running_on;
    hashed = false;
    const bool last = end != PassEnd::Replaced || pass >= pass_limit_;
    if (node != NONE || (last && segment != NONE)) {
      hash_bytes(out->bytes, static_cast<size_t>(out->length), bytes_hash);
      hashed = true;
      generation.work += HASHED_BYTE_WORK * out->length;
    }
    if (node != NONE) {
      PassMemo::Node& n = memo->nodes_[node];
      const bool first = memo->segments_[segment].first == node;
      n.text_hash = bytes_hash[0];
      n.replacements = static_cast<uint32_t>(count.replacements) +
                       (first ? 0 : memo->nodes_[node - 1].replacements);
      n.draws = static_cast<uint32_t>(count.draws) + (first ? 0 : memo->nodes_[node - 1].draws);
      n.length = static_cast<uint16_t>(out->length);
      n.end_state = static_cast<uint16_t>(random_state(random_));
      n.end = end == PassEnd::Unchanged     ? PassMemo::ENDS_UNCHANGED
              : end == PassEnd::LengthLimit ? PassMemo::ENDS_AT_LIMIT
                                            : PassMemo::GOES_ON;
    }
    if (end == PassEnd::Unchanged) break;
    if (end == PassEnd::LengthLimit) {
      generation.end = TracedEnd::LengthLimit;
      break;
    }
    if (pass >= pass_limit_) {
      generation.end = TracedEnd::Stopped;
      if (segment != NONE) {
        // What the next pass would start from, for a later generation that runs longer.
        PassMemo::Segment& s = memo->segments_[segment];
        s.has_next_key = true;
        pair_key(*out, bytes_hash, s.next_key);
        generation.work +=
            HASHED_ORIGIN_WORK * static_cast<long long>(out->dollars.size() + out->edges.size());
      }
      break;
    }
    std::swap(in, out);
  }
  result_ = out == &texts_[0] ? 0 : 1;
  generation.length = out->length;
  generation.end_state = random_state(random_);
  if (!hashed) {
    hash_bytes(out->bytes, static_cast<size_t>(out->length), bytes_hash);
    generation.work += HASHED_BYTE_WORK * out->length;
  }
  generation.text_hash = bytes_hash[0];
  return generation;
}

namespace {

// One generation from state on the engine itself, as finder's would be without a memo (which
// must not track origins). The engine does not count its draws: a generation that drew leaves
// the generator elsewhere, unless it drew a multiple of its 65,536 steps, which only the
// finder can tell apart from none, and where it matters (a text that stops at the pass limit,
// whose end the seed word's stream follows only without draws), the finder runs it.
// Reads the cancel flag every few hundred passes of an engine's generation (a millisecond or
// two of long texts), and ends it there by throwing.
class CancelPoll : public GenerationPoll {
 public:
  struct Cancelled {};
  explicit CancelPoll(const volatile int* cancel) : cancel_(cancel) {}
  void poll() override {
    if (__atomic_load_n(cancel_, __ATOMIC_RELAXED) != 0) throw Cancelled{};
  }

 private:
  const volatile int* cancel_;
};

TracedGeneration engine_generation(JoinFinder& finder, TextStream& stream, unsigned state,
                                   long long replacement_work, const volatile int* cancel) {
  const Grammar& grammar = finder.grammar();
  random_start_at(stream.random, state);
  TracedGeneration g;
  GenerationEnd end = GenerationEnd::Unchanged;
  CancelPoll poll(cancel);
  try {
    end = engine_generate(grammar, stream, nullptr, cancel != nullptr ? &poll : nullptr);
  } catch (const CancelPoll::Cancelled&) {
    g.cancelled = true;
    return g;
  }
  g.end_state = random_state(stream.random);
  g.end = end == GenerationEnd::PassCap       ? TracedEnd::Stopped
          : end == GenerationEnd::LengthLimit ? TracedEnd::LengthLimit
                                              : TracedEnd::Unchanged;
  if (g.end == TracedEnd::Stopped && g.end_state == state)
    return finder.generate(state, nullptr, cancel);
  const std::string_view text = engine_text(stream);
  g.length = static_cast<int>(text.size());
  g.passes = stream.passes;
  g.replacements = stream.replacements;
  g.draws = g.end_state != state ? 1 : 0;  // whether it drew, not how often
  g.text_hash = text_hash(text).low;
  g.work = stream.bytes_written + ENGINE_PASS_WORK * g.passes + replacement_work * g.replacements +
           HASHED_BYTE_WORK * g.length;
  return g;
}

}  // namespace

StartStateSurvey survey_start_states(JoinFinder& finder, long long work_limit,
                                     const volatile int* cancel, size_t memo_bytes,
                                     const std::vector<bool>* reached, bool stop_when_settled) {
  StartStateSurvey survey;
  survey.end_state.resize(START_STATES);
  survey.stopped.resize(START_STATES);
  survey.drew.resize(START_STATES);
  survey.text_hash.resize(START_STATES);
  survey.shortest = MAX_TEXT_LENGTH;
  std::unique_ptr<PassMemo> memo;
  if (memo_bytes > 0) memo = std::make_unique<PassMemo>(memo_bytes);
  // What making the finder cost is counted after the first state, which is always tried.
  long long work = 0;
  // The records only a formed name can bring in: until each was used, a later state may still
  // use one first. Those no reference can name are never used, and are not waited for.
  std::vector<int> waiting;
  if (reached != nullptr) {
    for (int r = 0; r < finder.grammar().table().template_count; ++r) {
      if (!(*reached)[static_cast<size_t>(r)] && drawn_from(finder.grammar(), r)) {
        waiting.push_back(r);
      }
    }
  }
  const long long setup_work =
      finder.setup_work() + static_cast<long long>(finder.grammar().table().template_count);
  size_t waited = 0;  // waiting[0, waited) have been used
  // Where no join is looked for (no name can form across an insertion) and the engine runs the
  // table fast, the states after the first (which tells whether they need running at all) run
  // on the engine itself: the same texts, figures and end states, many times faster. (The flat
  // engine copies every byte at every pass, as the finder does, and saves less.) It follows a text
  // no further than the finder does.
  std::optional<TextStream> stream;
  if (!finder.tracks_origins() && engine_kind(finder.grammar()) == EngineKind::Fast) {
    stream.emplace(finder.pass_limit());
  }
  const long long engine_replacement_work =
      template_table_memory(finder.grammar().table()) > LARGE_TABLE
          ? REPLACEMENT_IN_A_LARGE_TABLE_WORK
          : ENGINE_REPLACEMENT_WORK;
  for (unsigned state = 0; state < START_STATES && work < work_limit; ++state) {
    if (cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0) {
      survey.cancelled = true;
      break;
    }
    const TracedGeneration g =
        state > 0 && stream
            ? engine_generation(finder, *stream, state, engine_replacement_work, cancel)
            : finder.generate(state, memo.get(), cancel);
    if (g.cancelled) {
      survey.cancelled = true;
      break;
    }
    work += g.work + (state == 0 ? setup_work : 0);
    // Without a draw the generation does not depend on the state; nor does it where every
    // record it can draw from has its alternatives alike, so that only the generator's state
    // differs afterwards: by the same number of draws from each start. That holds for the joins
    // too, where each one's left byte came from a record of one alternative, so that its origin
    // is the same from every state (the right one is taken from the first state, state 0, as
    // the survey of every state takes it).
    const bool for_all = state == 0 && (g.draws == 0 || (finder.texts_independent_of_state() &&
                                                         finder.joins_left_of_one_alternative()));
    const unsigned runs = for_all ? START_STATES : 1;
    const RandomLeap leap = random_leap(static_cast<uint64_t>(g.draws));
    survey.tried = state + runs;
    for (unsigned s = state; s < state + runs; ++s) {
      survey.end_state[s] =
          static_cast<uint16_t>(runs == 1 ? g.end_state : random_leap_apply(leap, s << 16) >> 16);
      survey.stopped[s] = g.end == TracedEnd::Stopped;
      survey.drew[s] = g.draws > 0;
      survey.text_hash[s] = g.text_hash;
    }
    if (runs > 1) work += LEAP_WORK * runs;
    survey.shortest = std::min(survey.shortest, g.length);
    survey.longest = std::max(survey.longest, g.length);
    survey.total_length += static_cast<long long>(g.length) * runs;
    survey.total_passes += static_cast<long long>(g.passes) * runs;
    survey.total_replacements += static_cast<long long>(g.replacements) * runs;
    if (g.end == TracedEnd::LengthLimit) survey.at_length_limit += runs;
    if (g.end == TracedEnd::Stopped) survey.stopped_count += runs;
    if (runs > 1) break;
    if (reached != nullptr && !survey.settled) {
      while (waited < waiting.size() && finder.used(waiting[waited])) ++waited;
      // Nothing a later state gives can change the joins noted, their first states (the states
      // run lowest first) or the records used.
      survey.settled =
          waited == waiting.size() && (!finder.tracks_origins() || finder.every_join_found());
      if (survey.settled && stop_when_settled) break;
    }
  }
  if (survey.tried == START_STATES) survey.settled = true;
  survey.work = work;
  survey.memo_pairs = memo != nullptr ? memo->pairs() : 0;
  return survey;
}
