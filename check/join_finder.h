// The join finder: expands the table as the engine does while noting where each byte of the text
// came from, to find the references whose "$" and name were put side by side by different
// insertions ("$noun$plural" with noun's "$beast" gives "$beasts").
//
// A generation depends only on the 16-bit state the random generator starts it from, so a
// generation from each of the START_STATES states covers every text the table can give. The
// rules (which bytes make a name, which template a name takes, which alternative is drawn) are
// the engine's own (generate/engine.h); this module adds only the origins of the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "generate/engine.h"

constexpr unsigned START_STATES = 65536;
// The checker stops a generation after this many passes: it only needs to know that it goes on.
constexpr long CHECK_PASS_LIMIT = 10000;

// Where a byte of a text was written from: a byte of alternative `alternative` of `record`.
struct TextOrigin {
  int record = 0;
  int alternative = 0;
  int offset = 0;
  bool operator==(const TextOrigin&) const = default;
};

// A reference whose "$" and name, or whose name's characters, came from different insertions.
struct Join {
  TextOrigin left;         // the last byte before the first edge inside the reference
  TextOrigin right;        // the first byte after that edge
  std::string left_part;   // the reference up to the edge ("$beast")
  std::string right_part;  // the rest of its name ("s")
  unsigned state = 0;      // the first start state whose generation shows it
};

enum class TracedEnd {
  Unchanged,    // the last pass replaced nothing
  LengthLimit,  // a pass's output reached MAX_TEXT_LENGTH characters
  Stopped,      // still replacing after the pass limit
};

struct TracedGeneration {
  TracedEnd end = TracedEnd::Unchanged;
  int length = 0;
  long passes = 0;        // every pass run, the last one included
  long replacements = 0;
  long draws = 0;          // numbers drawn from the random generator
  unsigned end_state = 0;  // the generator's state afterwards
};

class JoinFinder {
 public:
  // Over the table as it is now; needs engine_prepare() and an alternative in template 0.
  explicit JoinFinder(long pass_limit = CHECK_PASS_LIMIT);

  // One generation with the generator started at state, noting the joins it shows.
  TracedGeneration generate(unsigned state);
  // The text of the last generation.
  std::string_view text() const;
  // Every distinct join noted so far, in the order found: one per byte an edge follows.
  const std::vector<Join>& joins() const { return joins_; }
  // Whether some generation so far replaced a reference by an alternative of record (record 0:
  // whether any generation ran).
  bool used(int record) const { return used_[static_cast<size_t>(record)]; }

 private:
  // A run of bytes of one insertion: `length` bytes from `offset` on of a stored alternative.
  struct Segment {
    uint32_t insertion;
    uint32_t alternative;  // index into alternatives_
    uint32_t offset;
    uint32_t length;
  };
  struct TracedText {
    char bytes[TEXT_BUFFER_SIZE];
    int length = 0;
    std::vector<Segment> segments;  // in text order, each at least one byte long
  };
  struct Alternative {
    const char* text;
    uint32_t length;
    int record;
  };
  enum class PassEnd { Unchanged, Replaced, LengthLimit };

  PassEnd run_pass(const TracedText& in, TracedText& out, TracedGeneration& generation,
                   unsigned state);
  bool copy(const TracedText& in, int from, int to, TracedText& out);
  bool insert(int record, int alternative, TracedText& out);
  void seek(const TracedText& in, int position);
  void note_join(const TracedText& in, int dollar, int name_end, unsigned state);
  TextOrigin origin(uint32_t alternative, uint32_t offset) const;

  long pass_limit_;
  std::vector<Alternative> alternatives_;
  std::vector<uint32_t> first_alternative_;  // by record
  std::vector<bool> used_;
  TracedText texts_[2];
  int result_ = 0;  // which of texts_ holds the last text
  uint32_t next_insertion_ = 0;
  // The input segment that holds the byte the pass has reached, and where it starts.
  size_t segment_ = 0;
  int segment_start_ = 0;
  std::vector<Join> joins_;
  std::unordered_map<uint64_t, size_t> join_index_;  // the left byte's place to its join
};

// What the generations from every start state give, gathered by survey_start_states().
struct StartStateSurvey {
  std::vector<uint16_t> end_state;  // by start state: the generator's state after its text
  std::vector<bool> stopped;        // by start state: stopped at the pass limit
  int shortest = 0;
  int longest = 0;
  long long total_length = 0;
  long long total_passes = 0;
  long long total_replacements = 0;
  unsigned at_length_limit = 0;
  unsigned stopped_count = 0;
};

// Runs finder from each of the START_STATES states in turn, lowest first. When a generation draws
// no number at all, every state gives that same generation, and it runs only once.
StartStateSurvey survey_start_states(JoinFinder& finder);
