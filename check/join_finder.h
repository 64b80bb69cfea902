// The join finder: expands the table as the engine does while noting where the bytes that can
// make a name came from, to find the references whose "$" and name were put side by side by
// different insertions ("$noun$plural" with noun's "$beast" gives "$beasts").
//
// Two insertions can only meet inside a name where an insertion that begins with a name
// character is written right after a "$" and name characters: at every other meeting, a byte
// that no name holds stands between them, and bytes once written never change. So the finder
// notes those places (edges) as it writes, carries them along as passes copy the text, and
// every reference a pass reads across one is a join.
//
// A generation depends only on the 16-bit state the random generator starts it from, so a
// generation from each of the START_STATES states covers every text the table can give. The
// rules (which bytes make a name, which template a name takes, which alternative is drawn) are
// the engine's own (generate/engine.h); this module adds only the origins.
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
  bool operator==(const Join&) const = default;
};

enum class TracedEnd {
  Unchanged,    // the last pass replaced nothing
  LengthLimit,  // a pass's output reached MAX_TEXT_LENGTH characters
  Stopped,      // still replacing after the pass limit
};

struct TracedGeneration {
  TracedEnd end = TracedEnd::Unchanged;
  int length = 0;
  long passes = 0;  // every pass run, the last one included
  long replacements = 0;
  long draws = 0;          // numbers drawn from the random generator
  unsigned end_state = 0;  // the generator's state afterwards
  long long work = 0;      // what it cost, in bytes written and their worth for each pass
};

// What a survey may cost, in the units of TracedGeneration::work: about three seconds' worth.
// Tables whose texts take thousands of passes each (cycles with no way out, mostly) reach it
// before every start state was tried.
constexpr long long SURVEY_WORK_LIMIT = 48'000'000'000;

class JoinFinder {
 public:
  // Over the grammar, which must have an alternative in template 0 and outlive the finder.
  explicit JoinFinder(const Grammar& grammar, long pass_limit = CHECK_PASS_LIMIT);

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
  // Where a byte was written from: byte `offset` of alternatives_[alternative].
  struct Origin {
    uint32_t alternative;
    uint32_t offset;
  };
  // Every "$" of a text, with where it and the byte before it came from; the byte before counts
  // only when it is a "$" or a name character.
  struct Dollar {
    int position;
    Origin self;
    Origin before;
  };
  // An insertion whose first byte is a name character, written right after a "$" and name
  // characters: the next pass reads a reference across it. `position` is the insertion's first
  // byte.
  struct Edge {
    int position;
    Origin left;  // the byte before it
    uint32_t right_alternative;
  };
  struct TracedText {
    char bytes[TEXT_BUFFER_SIZE];
    int length = 0;
    std::vector<Dollar> dollars;  // in text order
    std::vector<Edge> edges;      // in text order
  };
  struct Alternative {
    const char* text;
    uint32_t length;
    uint32_t first_dollar;  // its "$" offsets: dollar_offsets_[first_dollar, next one's)
  };
  enum class PassEnd { Unchanged, Replaced, LengthLimit };

  PassEnd run_pass(const TracedText& in, TracedText& out, TracedGeneration& generation,
                   unsigned state);
  bool copy(const TracedText& in, int from, int to, TracedText& out);
  bool insert(int record, int alternative, TracedText& out);
  void note_join(const TracedText& in, const Edge& edge, int dollar, int name_end, unsigned state);
  bool written_dollar_before(const Edge& edge, int dollar, int record) const;
  TextOrigin origin(Origin at) const;

  const Grammar& grammar_;
  RandomGenerator random_;
  long pass_limit_;
  std::vector<Alternative> alternatives_;  // of every record, record by record, and one past
  std::vector<uint16_t> dollar_offsets_;
  std::vector<uint32_t> first_alternative_;  // by record
  std::vector<bool> used_;
  TracedText texts_[2];
  int result_ = 0;  // which of texts_ holds the last text
  // While a pass runs: the origin of the output's last byte, where in the input the last copy
  // ended (-1 after an insertion), and the first input edge not yet passed.
  Origin last_{};
  int copied_to_ = -1;
  size_t edge_ = 0;
  std::vector<Join> joins_;
  std::unordered_map<uint64_t, size_t> join_index_;  // the left byte's origin to its join
};

// What the generations from every start state give, gathered by survey_start_states().
struct StartStateSurvey {
  unsigned tried = 0;               // start states 0 to tried - 1 were tried
  std::vector<uint16_t> end_state;  // by start state: the generator's state after its text
  std::vector<bool> stopped;        // by start state: stopped at the pass limit
  std::vector<bool> drew;           // by start state: whether its generation drew a number
  int shortest = 0;
  int longest = 0;
  long long total_length = 0;
  long long total_passes = 0;
  long long total_replacements = 0;
  unsigned at_length_limit = 0;
  unsigned stopped_count = 0;
  bool cancelled = false;  // the cancel flag stopped it
};

// Runs finder from each of the START_STATES states in turn, lowest first, until all were tried,
// the work reached work_limit or *cancel (when given) is not 0, which it reads before each state,
// atomically, as another thread may set it. When a generation draws no number at all, every
// state gives that same generation, and it runs only once.
StartStateSurvey survey_start_states(JoinFinder& finder, long long work_limit = SURVEY_WORK_LIMIT,
                                     const volatile int* cancel = nullptr);
