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
//
// The survey of the start states (survey_start_states) keeps a memo of the texts it has met,
// each with the generator's state and the origins that can still make a join: a generation
// that meets one again has the future of the first, so it takes that outcome instead of running
// on (see PassMemo in join_finder.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
  // Whether the left part came with the start text rather than with a reference to its record
  // ("$noun" inserting "$beast"); the right part always came with a reference to its record.
  bool left_in_start_text = false;
  unsigned state = 0;  // the first start state whose generation shows it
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
  uint64_t text_hash = 0;  // of the final text's bytes: text_hash() (common/text_hash.h).low
  long long work = 0;      // what it cost, in the units below
  bool cancelled = false;  // the cancel flag stopped it part-way: the rest means nothing
};

// What a survey may cost, in the units of TracedGeneration::work: about three seconds' worth.
// Every step of the survey counts: the bytes written, each "$" read, each pass, the bytes and
// origins hashed for the memo, each look-up in it and each step along what it knows.
constexpr long long SURVEY_WORK_LIMIT = 48'000'000'000;

class PassMemo;

class JoinFinder {
 public:
  // Over the grammar, which must have an alternative in template 0 and outlive the finder.
  // Without track_origins, no join is looked for (for a table where none can form, as the
  // engine's own check proves): the generations and their figures are the same.
  explicit JoinFinder(const Grammar& grammar, long pass_limit = CHECK_PASS_LIMIT,
                      bool track_origins = true);
  ~JoinFinder();
  JoinFinder(const JoinFinder&) = delete;
  JoinFinder& operator=(const JoinFinder&) = delete;

  // One generation with the generator started at state, noting the joins it shows. With a
  // memo, it takes the outcome of a text met before where it can, and notes what it meets;
  // the memo must be used with this finder only, for start states in rising order. With cancel,
  // it reads *cancel every few dozen passes (a millisecond or two) and stops, cancelled, once it
  // is not 0.
  TracedGeneration generate(unsigned state, PassMemo* memo = nullptr,
                            const volatile int* cancel = nullptr);
  // The text of the last generation; only where it ran to its end (not where it took a
  // remembered outcome).
  std::string_view text() const;
  // Every distinct join noted so far, in the order found: one per byte an edge follows.
  const std::vector<Join>& joins() const { return joins_; }
  // Whether some generation so far replaced a reference by an alternative of record (record 0:
  // whether any generation ran).
  bool used(int record) const { return used_[static_cast<size_t>(record)]; }
  bool tracks_origins() const { return track_origins_; }
  long pass_limit() const { return pass_limit_; }
  const Grammar& grammar() const { return grammar_; }
  // Whether every byte that can ever stand before an edge has been the left byte of a noted join
  // (see the finder's constructor): then no later generation can note another. Always false
  // without origins.
  bool every_join_found() const { return track_origins_ && noted_candidates_ == candidates_; }
  // Whether every text is the same from every start state: each record a generation can draw
  // from has its alternatives byte for byte alike, as the engine takes them. The draws still
  // move the generator, so a text's end state is its start advanced by its draws.
  bool texts_independent_of_state() const { return independent_of_state_; }
  // Whether every join noted so far has its left byte in a record of one alternative. Where the
  // texts do not depend on the state, the same joins are met at the same places from every
  // state, but a left byte drawn from a record of alike alternatives may come from another of
  // them, which is another join; this tells that none can.
  bool joins_left_of_one_alternative() const;
  // What making the finder cost, as TracedGeneration::work: the table read through once.
  long long setup_work() const { return setup_work_; }

 private:
  // Where a byte was written from: the record in bits 32 to 47, the byte's place in the
  // record's block of text (Template::text) in the lower half, and the top bit set for a byte of
  // the start text; NO_ORIGIN where it cannot matter.
  using Origin = uint64_t;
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
    Origin left;     // the byte before it
    uint32_t right;  // the alternative it inserted: record << 16 | alternative
  };
  struct TracedText {
    char bytes[TEXT_BUFFER_SIZE];
    int length = 0;
    std::vector<Dollar> dollars;  // in text order
    std::vector<Edge> edges;      // in text order
  };
  enum class PassEnd { Unchanged, Replaced, LengthLimit };
  struct PassCount {
    long replacements = 0;
    long draws = 0;
  };

  PassEnd run_pass(const TracedText& in, TracedText& out, PassCount& count, unsigned state);
  bool copy(const TracedText& in, int from, int to, TracedText& out);
  bool insert(int record, int alternative, bool start, TracedText& out);
  void note_join(const TracedText& in, const Edge& edge, int dollar, int name_end, unsigned state);
  bool written_dollar_before(const Edge& edge, int dollar, int record) const;
  TextOrigin origin(Origin at) const;
  bool may_be_left_byte_at(Origin at) const;
  // The pair a pass starts from, as the memo tells them apart.
  void pair_key(const TracedText& text, const uint64_t bytes_hash[2], uint64_t key[2]) const;

  const Grammar& grammar_;
  const TemplateTable& table_;
  RandomGenerator random_;
  long pass_limit_;
  bool track_origins_;
  long long replacement_work_;  // what a replacement costs in this table
  std::vector<bool> used_;
  TracedText texts_[2];
  int result_ = 0;  // which of texts_ holds the last text
  // While a pass runs: the origin of the output's last byte, where in the input the last copy
  // ended (-1 after an insertion), and the first input edge not yet passed.
  Origin last_ = 0;
  int copied_to_ = -1;
  size_t edge_ = 0;
  std::vector<Join> joins_;
  std::unordered_map<uint64_t, size_t> join_index_;  // the left byte's origin to its join
  // By record, a bit for each byte of its block: set where the byte may be a join's left byte.
  std::vector<std::vector<uint64_t>> candidate_bits_;
  size_t candidates_ = 0;
  size_t noted_candidates_ = 0;  // of the joins noted, those whose left byte is one of them
  bool independent_of_state_ = false;
  long long setup_work_ = 0;
};

// The texts a survey has met, each with the state it was met in and what came of it, within a
// bound on memory: once full it learns nothing more, and generations run on as without it.
class PassMemo {
 public:
  // At most about bytes of memory.
  explicit PassMemo(size_t bytes);
  ~PassMemo();
  PassMemo(const PassMemo&) = delete;
  PassMemo& operator=(const PassMemo&) = delete;

  size_t pairs() const { return nodes_.size(); }
  bool full() const { return nodes_.size() >= node_limit_; }
  long long hits() const { return hits_; }
  // What a survey of a table of table_bytes (template_table_memory()) may give its memo: beside
  // the table, about half its size and 8 MiB.
  static size_t bytes_for(size_t table_bytes);

 private:
  friend class JoinFinder;
  static constexpr uint32_t NONE = UINT32_MAX;
  enum : uint8_t { GOES_ON = 0, ENDS_UNCHANGED = 1, ENDS_AT_LIMIT = 2 };
  // A pair met at the start of a pass, and that pass's outcome.
  struct Node {
    uint64_t key;
    uint64_t text_hash;  // of the pass's output
    uint32_t check;      // a second half of the key
    uint32_t segment;
    // Over the node's segment, up to and with this pass.
    uint32_t replacements;
    uint32_t draws;
    uint16_t length;     // of the pass's output
    uint16_t end_state;  // the generator's state after the pass
    uint8_t end;
  };
  // Pairs met one after another in one generation: nodes first to last, then next (or the pair
  // next_key when next is not known yet; none after a last pass that ended its generation).
  struct Segment {
    uint32_t first;
    uint32_t last;
    uint32_t next = NONE;
    bool has_next_key = false;
    uint64_t next_key[2] = {0, 0};
  };
  // What a walk from a pair met again found.
  struct Walk {
    bool known = false;  // the generation's outcome: below; else the open end after `passes`
    TracedEnd end = TracedEnd::Unchanged;
    long passes = 0;  // passes from the pair's on, its own included
    long replacements = 0;
    long draws = 0;
    int length = 0;
    unsigned end_state = 0;
    uint64_t text_hash = 0;
    uint32_t open_segment = NONE;  // where the known passes end, for the generation to go on from
    long long steps = 0;           // segments walked
  };

  uint32_t find(const uint64_t key[2]) const;
  // A new node after the generation's segment (or a new segment, after open: a segment whose
  // end the generation has just reached); NONE when full.
  uint32_t add(const uint64_t key[2], uint32_t& segment, uint32_t open);
  // From node on, passes at most: where the generation ends, or where what is known ends.
  Walk walk(uint32_t node, long passes);
  uint32_t own_replacements(uint32_t node) const;
  uint32_t own_draws(uint32_t node) const;

  size_t node_limit_;
  std::vector<Node> nodes_;
  std::vector<Segment> segments_;
  std::vector<uint32_t> slots_;  // open addressing over nodes_
  long long hits_ = 0;
};

// What the generations from every start state give, gathered by survey_start_states().
struct StartStateSurvey {
  unsigned tried = 0;               // start states 0 to tried - 1 were tried
  std::vector<uint16_t> end_state;  // by start state: the generator's state after its text
  std::vector<bool> stopped;        // by start state: stopped at the pass limit
  std::vector<bool> drew;           // by start state: whether its generation drew a number
  std::vector<uint64_t> text_hash;  // by start state: its text's text_hash().low
  int shortest = 0;
  int longest = 0;
  long long total_length = 0;
  long long total_passes = 0;
  long long total_replacements = 0;
  unsigned at_length_limit = 0;
  unsigned stopped_count = 0;
  long long work = 0;      // what it cost, as TracedGeneration::work
  size_t memo_pairs = 0;   // the pairs its memo kept
  bool cancelled = false;  // the cancel flag stopped it
  // The joins noted and the records used are those of all the start states: every state was
  // tried, or (given the records the written references reach) nothing was left to find.
  bool settled = false;
};

// Runs finder from each of the START_STATES states in turn, lowest first, until all were tried,
// the work reached work_limit or *cancel (when given) is not 0, which it reads between states and
// every few dozen passes, atomically, as another thread may set it. When a generation draws
// no number at all, or the texts do not depend on the state, every state gives that same
// generation, and it runs only once. memo_bytes bounds the memo of texts met (0: none).
//
// reached, when given, holds by record whether the references written in the table reach it
// from the first template. Then the survey is settled as soon as every join has been found
// (JoinFinder::every_join_found()) and every record that a reference can name and that is not
// reached has been used: no later state can change what it found. With stop_when_settled it
// ends there, before the figures of the remaining states are known.
StartStateSurvey survey_start_states(JoinFinder& finder, long long work_limit = SURVEY_WORK_LIMIT,
                                     const volatile int* cancel = nullptr,
                                     size_t memo_bytes = PassMemo::bytes_for(0),
                                     const std::vector<bool>* reached = nullptr,
                                     bool stop_when_settled = false);
