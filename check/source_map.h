// Where each part of a source stands: what the checker learns from the reader besides the table.
//
// Kept small, as a source may hold millions of alternatives and skipped stretches: a place is
// two 32-bit numbers (the rare one that does not fit is kept aside), and a skipped stretch only
// the line a finding quotes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "templates/source_reader.h"
#include "templates/template_table.h"

// Places in the order they were added, two 32-bit numbers each.
class PlaceList {
 public:
  void push_back(SourcePlace place);
  SourcePlace operator[](size_t index) const;
  size_t size() const { return packed_.size() / 2; }

 private:
  std::vector<uint32_t> packed_;                     // line, column, ...
  std::unordered_map<size_t, SourcePlace> outsize_;  // by index: the places that do not fit
};

// Characters the reader skipped inside a definition that are more than blanks and whole
// "/* ... */" remarks.
struct SkippedText {
  int definition = 0;
  SourceWatcher::Gap gap = SourceWatcher::Gap::AfterName;
  SourcePlace stretch;  // where the skipped stretch begins (right after a "}", say)
  SourcePlace begin;    // the first character that is not a blank
  SourcePlace end;      // right after the last one
  // Its first line without the blanks at its end, at most SKIPPED_TEXT_KEPT bytes.
  std::string first_line;
  bool one_word = false;  // whether it is one word (no blank within), as a name is
  int separator = 0;      // what ended the stretch
};

struct DefinitionPlace {
  SourcePlace begin;                // the name
  SourcePlace end;                  // its terminator
  std::string name;                 // as read: a zero byte and what follows it included
  PlaceList alternative_opens;      // each alternative's "{"
  std::vector<int> zero_bytes;      // the alternatives that hold a zero byte
  long long name_zero_column = -1;  // where a zero byte cut the name (-1: none)
  // The last word skipped between the name and its first ":" or "|", if any: the name of a
  // definition that this one took over, when this one began by mistake.
  std::string word_before_introducer;
  long long line() const { return begin.line; }
};

// Follows a read and keeps where everything starts.
class SourceMap : public SourceWatcher {
 public:
  void definition(int index, const Name& name) override;
  void alternative(int index, const Alternative& alternative) override;
  void skipped(int index, const Skipped& skipped) override;
  void ended(SourcePlace place) override { end = place; }

  std::vector<DefinitionPlace> definitions;  // by record
  std::vector<SkippedText> skipped_texts;    // in source order
  SourcePlace end;                           // where the input ended (a Ctrl-Z, say)
};

// The place of byte offset in text, whose first byte stands at begin.
SourcePlace place_at(std::string_view text, size_t offset, SourcePlace begin);
