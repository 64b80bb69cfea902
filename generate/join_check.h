// Whether a name can form across the edge of an insertion, so that the fast engine's lists of
// references do not hold for a table. Part of the engine (engine.h); not for other modules.
#pragma once

#include <cstddef>

#include "generate/fast_engine.h"
#include "generate/flat_engine.h"

// Whether a generation could form a name across the edge of an insertion, so that a text's
// references are not those the fast engine keeps for it. Conservative: true also where the
// analysis gives up.
bool names_may_join(const FastTable& table);
// The same check read from the table's text rather than a parsed table, for a table too large
// to parse: nothing is kept beside the table but a few facts for each record. Conservative too.
bool table_names_may_join(const TemplateTable& table, const FlatIndex& index);
// The most names_may_join() takes while it runs, for a table of that many alternatives and
// references.
size_t join_check_memory(size_t alternatives, size_t references);
