// Where each part of a source stands: what the checker learns from the reader besides the table.
//
// Kept small, as a source may hold millions of alternatives and skipped stretches: their places
// are coded in byte arenas, in source order, each against the one before it (a byte or two
// where they stand close), and a skipped stretch keeps only the few bytes its finding quotes.
// Whatever a finding says of them is read back in source order, by a cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "templates/source_reader.h"
#include "templates/template_table.h"

struct DefinitionPlace {
  SourcePlace begin;                // the name
  SourcePlace end;                  // its terminator
  std::string name;                 // as read: a zero byte and what follows it included
  long long name_zero_column = -1;  // where a zero byte cut the name (-1: none)
  size_t first_alternative = 0;     // how many alternatives came before its first
  // The last word skipped between the name and its first ":" or "|", if any: the name of a
  // definition that this one took over, when this one began by mistake.
  std::string word_before_introducer;
  long long line() const { return begin.line; }
};

// An alternative, as AlternativeCursor reads them back.
struct AlternativePlace {
  SourcePlace open;        // its "{"
  bool zero_byte = false;  // whether its text holds a zero byte
};

// Characters the reader skipped inside a definition that are more than blanks and whole
// "/* ... */" remarks, as SkippedCursor reads them back.
struct SkippedText {
  int definition = 0;
  SourceWatcher::Gap gap = SourceWatcher::Gap::AfterName;
  SourcePlace stretch;  // where the skipped stretch begins (right after a "}", say)
  SourcePlace begin;    // the first character that is not a blank
  SourcePlace end;      // right after the last one (no screen column)
  // Its first line without the blanks at its end, at most SKIPPED_TEXT_KEPT bytes.
  std::string_view first_line;
  // Whether it is one word after an alternative, ended by a ":": the next definition's name,
  // after a ";" left out.
  bool forgotten_semicolon = false;
};

// Follows a read and keeps where everything starts.
class SourceMap : public SourceWatcher {
 public:
  explicit SourceMap(Screen screen = Screen::None) : screen_(screen) {}

  Screen screen_columns() const override { return screen_; }
  void definition(int index, const Name& name) override;
  void alternative(int index, const Alternative& alternative) override;
  void skipped(int index, const Skipped& skipped) override;
  void ended(SourcePlace place) override { end = place; }

  // Whether a ";" left out before a definition of this name made it skipped text
  // (SkippedText::forgotten_semicolon); once the read is over.
  bool lost_to_forgotten_semicolon(std::string_view name) const;
  // The "{" of alternative k of record, for the few findings that need one out of turn.
  SourcePlace alternative_open(int record, int k) const;
  // Whether the text of some alternative holds a zero byte (AlternativePlace::zero_byte).
  bool any_zero_byte() const { return any_zero_byte_; }

  std::vector<DefinitionPlace> definitions;  // by record
  SourcePlace end;                           // where the input ended (a Ctrl-Z, say)

 private:
  friend class AlternativeCursor;
  friend class SkippedCursor;

  // Where coding starts: every place of a source comes at or after it.
  static constexpr SourcePlace FIRST_PLACE{1, 1, 1};
  // Alternatives between two places in alternatives_ that alternative_open() starts from.
  static constexpr size_t CHECKPOINT_STEP = 256;
  struct Checkpoint {
    size_t at;         // where the alternative is coded
    SourcePlace base;  // what it is coded against
  };

  Screen screen_;
  // Each alternative's "{", of every definition in turn; every CHECKPOINT_STEP-th of them.
  std::vector<uint8_t> alternatives_;
  SourcePlace last_alternative_ = FIRST_PLACE;
  size_t alternative_count_ = 0;
  bool any_zero_byte_ = false;
  std::vector<Checkpoint> checkpoints_;
  // The skipped texts, and the place each is coded against.
  std::vector<uint8_t> skipped_;
  SourcePlace last_skipped_ = FIRST_PLACE;
  int last_definition_ = -1;
  // Where the name of each SkippedText::forgotten_semicolon stands in skipped_ (after its
  // length), sorted by the name once the read is over.
  mutable std::vector<uint32_t> lost_names_;
  mutable bool lost_names_sorted_ = true;
};

// Reads back the alternatives of a map, those of every definition in turn.
class AlternativeCursor {
 public:
  explicit AlternativeCursor(const SourceMap& map) : map_(map) {}
  // The next alternative; only as many times as the map was told of alternatives.
  AlternativePlace next();
  // Passes by alternatives, so that next() reads alternative `index` (counted over every
  // definition, at or after the one next() would read); a long way by the map's checkpoints.
  void move_to(size_t index);

 private:
  const SourceMap& map_;
  size_t index_ = 0;  // of the alternative next() reads
  size_t at_ = 0;
  SourcePlace last_ = SourceMap::FIRST_PLACE;
};

// Reads back the skipped texts of a map, in source order.
class SkippedCursor {
 public:
  explicit SkippedCursor(const SourceMap& map) : map_(map) {}
  // The next skipped text into skipped; false when there is none left.
  bool next(SkippedText& skipped);

 private:
  const SourceMap& map_;
  size_t at_ = 0;
  SourcePlace last_ = SourceMap::FIRST_PLACE;
  int definition_ = -1;
};

// The place of byte offset in text, whose first byte stands at begin; with a screen column when
// begin has one (utf8: as SourceWatcher::Screen::Utf8 counts them).
SourcePlace place_at(std::string_view text, size_t offset, SourcePlace begin, bool utf8 = false);
