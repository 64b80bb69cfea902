// An open document: its text as the client last sent it, and the changes that make the next one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lsp/positions.h"

struct Document {
  long long version = 0;
  // Shared with the survey of this version, which may still be running when the next comes.
  std::shared_ptr<const std::string> text;
};

// One change of the document's text: the range [start, end) replaced by text, or (no range)
// the whole text.
struct TextChange {
  bool whole = true;
  Position start, end;
  std::string text;
};

// The text after change, positions counted as encoding says; a range the wrong way round is
// taken from its earlier end to its later one.
std::string changed_text(std::string_view text, const TextChange& change,
                         PositionEncoding encoding);
