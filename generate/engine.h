// The pass engine: turns a template table into one random text, pass by pass. It knows nothing
// of the screen or the keyboard; whoever wants to follow a generation watches its passes.
//
// Two values: a Grammar, the table read and prepared, read-only once made, so that any number of
// streams may use it on any threads at once; and a TextStream, the random generator and the
// buffers of one stream of texts, used by one thread at a time. Nothing else is kept.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "common/text.h"
#include "generate/random.h"
#include "generate/wide_random.h"
#include "templates/template_table.h"

constexpr int TEXT_BUFFER_SIZE = 4096;
constexpr int MAX_TEXT_LENGTH = TEXT_BUFFER_SIZE - 1;
// An expansion that still replaces something after this many passes ends there.
constexpr long MAX_PASSES = 1048576;

struct TextBuffer {
  char text[TEXT_BUFFER_SIZE];
};

// How a generation ended.
enum class GenerationEnd {
  NoTemplates,  // the table is empty or template 0 has no alternatives; nothing was drawn
  Unchanged,    // the last pass replaced nothing
  LengthLimit,  // a pass's output reached MAX_TEXT_LENGTH characters
  PassCap,      // the pass cap was reached while passes still replaced something
};

// Follows one generation: the start text, then the output of every pass that made a replacement
// and is followed by another pass (what debug mode pauses on). The final text is engine_text()
// once engine_generate() has returned. A watcher may read keys or draw; it must not generate on
// the stream it watches.
class PassWatcher {
 public:
  virtual ~PassWatcher() = default;
  virtual void start(std::string_view text);
  virtual void pass(std::string_view text) = 0;
};

// Told now and then that a generation goes on, every PASSES_PER_POLL passes: a program that must
// stay responsive while one text takes long (Ctrl-C, say) looks at its keyboard there. It must
// not generate on the stream or draw from its random generator; it may end the generation by
// throwing (the
// engine holds nothing that needs releasing, but the generator's state is then left behind).
class GenerationPoll {
 public:
  virtual ~GenerationPoll() = default;
  virtual void poll() = 0;
};
constexpr long PASSES_PER_POLL = 256;

// What a program writes when there is nothing to expand.
inline constexpr std::string_view NO_TEMPLATES_MESSAGE = "No templates!\n";

// The two ways of running a table; both give the same texts and draws wherever the fast one is
// chosen. Flat reads every pass byte by byte and looks up each name as the text stands. Fast
// finds and resolves the references of every alternative once, and a pass copies the text
// between the references it already knows; a Grammar chooses it only where no name can form
// across the edge of an insertion and its parsed table fits in memory beside the table.
// A watched generation, and one that may still leave the random generator unstarted, run flat.
enum class EngineKind { Flat, Fast };

struct FlatIndex;  // generate/flat_engine.h
struct FlatTexts;
struct FastTable;  // generate/fast_engine.h
struct FastTexts;

// A source's templates made ready to run: the table, the index of its names and, where the fast
// engine runs it, its parsed form. Read-only once made. It may be moved, not copied.
class Grammar {
 public:
  // Prepares the table (as read) and chooses how it runs (engine_kind()). Throws std::bad_alloc
  // when memory runs out.
  explicit Grammar(TemplateTable table);
  // Runs the table the way given, where the fast way may then give other texts than the flat
  // one (tests and fuzz targets only). Fast still needs a start template and a parsed table that
  // fits.
  Grammar(TemplateTable table, EngineKind forced);
  Grammar(Grammar&& other) noexcept;
  Grammar& operator=(Grammar&& other) noexcept;
  ~Grammar();

  const TemplateTable& table() const { return table_; }
  EngineKind kind() const { return kind_; }
  const FlatIndex& flat() const { return *flat_; }
  // Only where kind() is Fast.
  const FastTable& fast() const { return *fast_; }

 private:
  void prepare(bool fast, bool forced);

  TemplateTable table_;
  std::unique_ptr<FlatIndex> flat_;
  std::unique_ptr<FastTable> fast_;
  EngineKind kind_ = EngineKind::Flat;
};

// The stream of texts from one seed: its random generator (seed it before the first text) and
// the buffers the engines make a text in. Allocates when made, never per text. For any grammar,
// one text after another; used by one thread at a time. It may be moved, not copied.
struct TextStream {
  // pass_cap lowers the pass limit (fuzz targets).
  explicit TextStream(long pass_cap = MAX_PASSES);
  TextStream(TextStream&& other) noexcept;
  TextStream& operator=(TextStream&& other) noexcept;
  ~TextStream();

  // The 16-bit generator, which draws unless the wide one is set (engine_seed_wide()).
  RandomGenerator random;
  std::optional<WideGenerator> wide;
  // The position in the stream, from 0, of the text made next, which the wide generator starts
  // the text from: moved by engine_seek() (which also sets the wide generator's state).
  uint64_t position = 0;
  long pass_cap;
  // The engines' own.
  std::unique_ptr<FlatTexts> flat;
  std::unique_ptr<FastTexts> fast;
  bool last_text_fast = false;  // the fast engine made the last text
  // Of the last generation: the passes it ran, the last one included, the references it
  // replaced (in a pass that reached MAX_TEXT_LENGTH, those up to the one that filled it) and
  // the bytes its passes wrote (beside what a pass found in place already): what it cost.
  long passes = 0;
  long replacements = 0;
  long long bytes_written = 0;
};

// Whether template 0 has an alternative to start from: false when engine_generate() would
// answer NoTemplates.
bool engine_has_templates(const Grammar& grammar);
// The way the grammar runs its table.
EngineKind engine_kind(const Grammar& grammar);
// One text from a random alternative of template 0, pass after pass, until a pass replaces
// nothing, the text reaches MAX_TEXT_LENGTH characters or the pass cap ends it. Draws from the
// stream's generator in text order.
GenerationEnd engine_generate(const Grammar& grammar, TextStream& stream,
                              PassWatcher* watcher = nullptr, GenerationPoll* poll = nullptr);
// One text as engine_generate() makes it, but from a random alternative of record instead of
// template 0 (for record 0 the same text and draws): what a tool shows of one template. Runs
// flat; NoTemplates, with nothing drawn, when record has no alternative.
GenerationEnd engine_generate_from(const Grammar& grammar, TextStream& stream, int record,
                                   GenerationPoll* poll = nullptr);
// The stream's last text; its data() is zero-terminated. Valid until the next generation.
std::string_view engine_text(const TextStream& stream);

// Makes the stream draw from the wide generator from seed, beginning at text 0.
void engine_seed_wide(TextStream& stream, uint64_t seed);
// Makes text `index` of the stream the next one made. Under the wide generator at once, since a
// text depends only on the seed and its position. Under the 16-bit generator by making and
// dropping the texts from the stream's position up to it, which index must not be behind
// (otherwise nothing changes); at most one round of the stream's cycle is made, for the stream
// comes back to a state it was in within 65,537 texts and from there repeats. Throws
// std::bad_alloc when memory runs out.
void engine_seek(const Grammar& grammar, TextStream& stream, uint64_t index);

// The rules of references, shared with the programs that analyse a table rather than expand it
// (the characters of a name: common/text.h).
// The first record named name[0..length), or -1 (also for an empty or too long name).
int engine_template_named(const Grammar& grammar, const char* name, int length);
// The record a reference to name[0..length) is replaced from: the first record of that name when
// it has an alternative; -1 when the reference stays in the text as written.
int engine_reference_target(const Grammar& grammar, const char* name, int length);
// Whether a name can form across the edge of an insertion in some text of the grammar, so that
// a reference is read that no alternative holds as written: false only where the engine's own
// check proves that none can (as it does for every grammar that runs fast).
bool engine_names_may_join(const Grammar& grammar);
// Which alternative of record a replacement (or, for record 0, the start text) takes: drawn from
// the generator only when there are two or more.
int engine_draw_alternative(const Grammar& grammar, RandomGenerator& generator, int record);
