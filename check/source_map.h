// Where each part of a source stands: what the checker learns from the reader besides the table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "templates/source_reader.h"
#include "templates/template_table.h"

// Characters the reader skipped inside a definition that are more than blanks and whole
// "/* ... */" remarks.
struct SkippedText {
  int definition = 0;
  SourceWatcher::Gap gap = SourceWatcher::Gap::AfterName;
  long long line = 0;  // where the first character that is not a blank stands
  std::string text;    // from that character on, at most SKIPPED_TEXT_KEPT bytes
  int separator = 0;   // what ended the stretch
};

struct DefinitionPlace {
  long long line = 0;
  std::string name;                          // as read: a zero byte and what follows it included
  std::vector<long long> alternative_lines;  // each alternative's "{"
  // Where a zero byte cut the name (-1: none) and the alternatives that hold one, each at the
  // line of its first zero byte.
  long long name_zero_line = -1;
  std::vector<long long> zero_byte_lines;
  // The last word skipped between the name and its first ":" or "|", if any: the name of a
  // definition that this one took over, when this one began by mistake.
  std::string word_before_introducer;
};

// Follows a read and keeps where everything starts.
class SourceMap : public SourceWatcher {
 public:
  void definition(int index, const Name& name) override;
  void alternative(int index, const Alternative& alternative) override;
  void skipped(int index, const Skipped& skipped) override;

  std::vector<DefinitionPlace> definitions;  // by record
  std::vector<SkippedText> skipped_texts;    // in source order
};

// The line of byte offset in text, which begins on line.
long long line_at(std::string_view text, size_t offset, long long line);
