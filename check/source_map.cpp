#include "check/source_map.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

void PlaceList::push_back(SourcePlace place) {
  const bool fits =
      place.line >= 0 && place.line < UINT32_MAX && place.column >= 0 && place.column < UINT32_MAX;
  if (!fits) outsize_.emplace(size(), place);
  packed_.push_back(fits ? static_cast<uint32_t>(place.line) : UINT32_MAX);
  packed_.push_back(fits ? static_cast<uint32_t>(place.column) : UINT32_MAX);
}

SourcePlace PlaceList::operator[](size_t index) const {
  if (packed_[2 * index] == UINT32_MAX) return outsize_.at(index);
  return SourcePlace{packed_[2 * index], packed_[2 * index + 1]};
}

SourcePlace place_at(std::string_view text, size_t offset, SourcePlace begin) {
  const std::string_view before = text.substr(0, offset);
  const size_t last_line_feed = before.rfind('\n');
  if (last_line_feed == std::string_view::npos) {
    return SourcePlace{begin.line, begin.column + static_cast<long long>(offset)};
  }
  return SourcePlace{begin.line + std::count(before.begin(), before.end(), '\n'),
                     static_cast<long long>(offset - last_line_feed)};
}

void SourceMap::definition(int index, const Name& name) {
  if (definitions.size() <= static_cast<size_t>(index))
    definitions.resize(static_cast<size_t>(index) + 1);
  DefinitionPlace& place = definitions[static_cast<size_t>(index)];
  place = DefinitionPlace{};
  place.begin = name.begin;
  place.end = name.end;
  place.name = name.text;
  const size_t zero = name.text.find('\0');
  if (zero != std::string_view::npos) {
    place.name_zero_column = name.begin.column + static_cast<long long>(zero);
  }
}

void SourceMap::alternative(int index, const Alternative& alternative) {
  DefinitionPlace& place = definitions[static_cast<size_t>(index)];
  if (alternative.text.find('\0') != std::string_view::npos) {
    place.zero_bytes.push_back(static_cast<int>(place.alternative_opens.size()));
  }
  place.alternative_opens.push_back(alternative.open);
}

void SourceMap::skipped(int index, const Skipped& skipped) {
  if (skipped.gap == Gap::AfterName && (skipped.separator == ':' || skipped.separator == '|')) {
    // The word right before the introducer: what a definition written there would be named.
    definitions[static_cast<size_t>(index)].word_before_introducer = skipped.last_word_text;
  }
  if (skipped.written_text.empty()) return;
  std::string_view first_line = skipped.written_text.substr(0, skipped.written_text.find('\n'));
  while (is_blank(first_line.back())) first_line.remove_suffix(1);
  const bool one_word = first_line == skipped.last_word_text &&
                        first_line.size() < SKIPPED_TEXT_KEPT &&
                        skipped.last_word == skipped.written;
  skipped_texts.push_back(SkippedText{index, skipped.gap, skipped.begin, skipped.written,
                                      skipped.written_end, std::string(first_line), one_word,
                                      skipped.separator});
}
