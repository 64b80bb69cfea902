// The pass engine: turns the template table into one random text, pass by pass. It knows nothing
// of the screen or the keyboard; whoever wants to follow a generation watches its passes.
#pragma once

#include <string_view>

constexpr int TEXT_BUFFER_SIZE = 4096;
constexpr int MAX_TEXT_LENGTH = TEXT_BUFFER_SIZE - 1;
constexpr int REFERENCE_NAME_SIZE = 256;
// A name of more characters than this matches no template and stays in the text as written.
constexpr int MAX_REFERENCE_LENGTH = REFERENCE_NAME_SIZE - 1;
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
// once engine_generate() has returned. A watcher may read keys or draw; it must not generate.
class PassWatcher {
 public:
  virtual ~PassWatcher() = default;
  virtual void start(std::string_view text);
  virtual void pass(std::string_view text) = 0;
};

// Told now and then that a generation goes on, every PASSES_PER_POLL passes: a program that must
// stay responsive while one text takes long (Ctrl-C, say) looks at its keyboard there. It must
// not generate or draw from the random generator; it may end the generation by throwing (the
// engine holds nothing that needs releasing, but the generator's state is then left behind).
class GenerationPoll {
 public:
  virtual ~GenerationPoll() = default;
  virtual void poll() = 0;
};
constexpr long PASSES_PER_POLL = 256;

// What a program writes when there is nothing to expand.
inline constexpr std::string_view NO_TEMPLATES_MESSAGE = "No templates!\n";

// Whether template 0 has an alternative to start from: false when engine_generate() would
// answer NoTemplates.
bool engine_has_templates();
// Indexes the template table's names and alternatives and chooses how the table runs
// (engine_kind()); called once the table has been read, and again only after the table has been
// reset and read anew.
void engine_prepare();

// The two ways of running a table; both give the same texts and draws wherever the fast one is
// chosen. Flat reads every pass byte by byte and looks up each name as the text stands. Fast
// finds and resolves the references of every alternative once, and a pass copies the text
// between the references it already knows; engine_prepare() chooses it only where no name can
// form across the edge of an insertion and its parsed table fits in memory beside the table.
// A watched generation, and one that may still leave the random generator unstarted, run flat.
enum class EngineKind { Flat, Fast };
// The way engine_prepare() chose.
EngineKind engine_kind();
// As engine_prepare(), but runs the table the way given, where the fast way may then give other
// texts than the flat one (tests and fuzz targets only). Fast still needs a start template and
// a parsed table that fits.
void engine_prepare_forced(EngineKind kind);
// One text from a random alternative of template 0, pass after pass, until a pass replaces
// nothing, the text reaches MAX_TEXT_LENGTH characters or the pass cap ends it. Draws from the
// random generator in text order. Needs engine_prepare().
GenerationEnd engine_generate(PassWatcher* watcher = nullptr, GenerationPoll* poll = nullptr);
// The last generation's text; its data() is zero-terminated. Valid until the next generation.
std::string_view engine_text();

// The rules of references, shared with the programs that analyse a table rather than expand it.
// A reference is a "$" and the longest run of name characters after it: ASCII letters and digits.
constexpr bool is_name_character(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Whether a reference can name a template called name: 1 to MAX_REFERENCE_LENGTH name characters.
bool is_referenceable_name(const char* name);
// The first record named name[0..length), or -1 (also for an empty or too long name). Needs
// engine_prepare().
int engine_template_named(const char* name, int length);
// The record a reference to name[0..length) is replaced from: the first record of that name when
// it has an alternative; -1 when the reference stays in the text as written.
int engine_reference_target(const char* name, int length);
// Which alternative of record a replacement (or, for record 0, the start text) takes: drawn from
// the random generator only when there are two or more.
int engine_draw_alternative(int record);

// Forgets the buffers, the index and the parsed table (tests and fuzz targets only); pass_cap
// lowers the pass limit for fuzz targets.
void engine_reset(long pass_cap = MAX_PASSES);
