#include "check/source_map.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

namespace {

// Where the first character of text stands that is neither a blank nor part of a whole
// "/* ... */" remark (whose opening star may also close it, as at the top level); text.size()
// when there is none.
size_t first_written(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    if (is_blank(text[at])) {
      ++at;
    } else if (text.compare(at, 2, "/*") == 0) {
      size_t close = at + 1;  // the opening star
      while (close + 1 < text.size() && !(text[close] == '*' && text[close + 1] == '/')) ++close;
      if (close + 1 >= text.size()) return at;
      at = close + 2;
    } else {
      return at;
    }
  }
  return at;
}

}  // namespace

long long line_at(std::string_view text, size_t offset, long long line) {
  return line + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
}

void SourceMap::definition(int index, long long line, std::string_view name) {
  if (definitions.size() <= static_cast<size_t>(index))
    definitions.resize(static_cast<size_t>(index) + 1);
  DefinitionPlace& place = definitions[static_cast<size_t>(index)];
  place = DefinitionPlace{};
  place.line = line;
  place.name = name;
  if (name.find('\0') != std::string_view::npos) place.name_zero_line = line;
}

void SourceMap::alternative(int index, long long line, std::string_view text) {
  DefinitionPlace& place = definitions[static_cast<size_t>(index)];
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) place.zero_byte_lines.push_back(line_at(text, zero, line));
  place.alternative_lines.push_back(line);
}

void SourceMap::skipped(int index, Gap gap, long long line, std::string_view text, int separator) {
  if (gap == Gap::AfterName && (separator == ':' || separator == '|')) {
    // The word right before the introducer: what a definition written there would be named.
    size_t end = text.size();
    while (end > 0 && is_blank(text[end - 1])) --end;
    size_t begin = end;
    while (begin > 0 && !is_blank(text[begin - 1])) --begin;
    definitions[static_cast<size_t>(index)].word_before_introducer =
        text.substr(begin, end - begin);
  }
  const size_t at = first_written(text);
  if (at == text.size()) return;
  skipped_texts.push_back(SkippedText{index, gap, line_at(text, at, line),
                                      std::string(text.substr(at, SKIPPED_TEXT_KEPT)), separator});
}
