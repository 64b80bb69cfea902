// What the language server tells of a template, over a source's index: the Markdown of a hover
// and the edits of a rename. The protocol's JSON is made in server.cpp.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lsp/source_index.h"

// The seed values a hover expands its texts from, each on a stream of its own, so that a hover
// on the first template shows the first text of "quorble-print --seed-value N" for each.
constexpr unsigned HOVER_SEEDS[] = {1, 2, 3};
// Alternatives a hover lists.
constexpr size_t HOVER_ALTERNATIVES = 3;

// A hover on a name that stands for record (-1: a reference that names no template, called
// name).
std::string hover_markdown(const SourceIndex& index, int record, std::string_view name);

// "1 alternative", "3 alternatives".
std::string alternatives_count(int count);

struct Rename {
  std::string refusal;                            // why it cannot be done, or ""
  std::vector<std::pair<size_t, size_t>> ranges;  // each name to replace, [begin, end)
};
// Renaming record to new_name: its name in its definition and every reference that names it.
// Refused for a name no reference can spell, a name another template has, and a name that a
// reference naming no template spells (it would name this one after).
Rename rename_template(const SourceIndex& index, int record, const std::string& new_name);
