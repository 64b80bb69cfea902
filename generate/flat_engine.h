// The flat pass engine: every pass reads its input byte by byte, finds each "$" and looks up
// the name that follows it as the text stands. It is exact for every table, the fast engine
// hands a generation over to it where that cannot go on itself, and it alone runs a watched
// generation. Part of the engine (engine.h); not for other modules.
#pragma once

#include <string_view>

#include "generate/engine.h"

// Indexes the names of the table's records; the table is read-only from then on.
void flat_prepare();
// The record that the reference "$" name[0..length) stands for: the first record of that name
// when it has an alternative, else -1 (the reference stays in the text as written).
// readable_end bounds what may be read past the name.
int resolve_reference(const char* name, int length, const char* readable_end);
// The first record named name[0..length), alternatives or not, or -1.
int first_record_named(const char* name, int length, const char* readable_end);

// One whole generation.
GenerationEnd flat_generate(PassWatcher* watcher, long pass_cap, GenerationPoll* poll = nullptr);
// The rest of a generation whose pass first_pass reads text (at most MAX_TEXT_LENGTH
// characters), drawing from the generator as it stands.
GenerationEnd flat_generate_from(std::string_view text, long first_pass, long pass_cap,
                                 GenerationPoll* poll = nullptr);
// The text of the last flat generation, or of the pass a watcher is shown.
std::string_view flat_text();

void flat_reset();
