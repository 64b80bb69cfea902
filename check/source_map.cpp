#include "check/source_map.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

long long line_at(std::string_view text, size_t offset, long long line) {
  return line + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
}

void SourceMap::definition(int index, const Name& name_read) {
  const long long line = name_read.begin.line;
  const std::string_view name = name_read.text;
  if (definitions.size() <= static_cast<size_t>(index))
    definitions.resize(static_cast<size_t>(index) + 1);
  DefinitionPlace& place = definitions[static_cast<size_t>(index)];
  place = DefinitionPlace{};
  place.line = line;
  place.name = name;
  if (name.find('\0') != std::string_view::npos) place.name_zero_line = line;
}

void SourceMap::alternative(int index, const Alternative& alternative) {
  const long long line = alternative.open.line;
  const std::string_view text = alternative.text;
  DefinitionPlace& place = definitions[static_cast<size_t>(index)];
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) place.zero_byte_lines.push_back(line_at(text, zero, line));
  place.alternative_lines.push_back(line);
}

void SourceMap::skipped(int index, const Skipped& skipped) {
  if (skipped.gap == Gap::AfterName && (skipped.separator == ':' || skipped.separator == '|')) {
    // The word right before the introducer: what a definition written there would be named.
    definitions[static_cast<size_t>(index)].word_before_introducer = skipped.last_word_text;
  }
  if (skipped.written_text.empty()) return;
  skipped_texts.push_back(SkippedText{index, skipped.gap, skipped.written.line,
                                      std::string(skipped.written_text), skipped.separator});
}
