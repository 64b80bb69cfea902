/*
 * Packs the places a reader reports into byte arenas and unpacks them again. SourceMap's callbacks
 * append in source order, coding a place as its difference from an earlier one, so the cursors
 * must decode in the same order against the same bases; a change of layout on the writing side
 * needs its match on the reading side. Alternatives have checkpoints from which decoding can start
 * midway, while skipped texts can be read only from the beginning. Names lost to a left-out ";"
 * are not stored twice: they are offsets into the arena of skipped texts, sorted at the first
 * lookup.
 */
#include "check/source_map.h"

#include <algorithm>
#include <cstring>

#include "common/screen_column.h"
#include "common/text.h"

namespace {

// Seven bits a byte, the lowest first, with the high bit set on all bytes but the last: 300
// becomes 0xAC 0x02, and a number below 128 takes one byte.
void put_number(std::vector<uint8_t>& out, uint64_t n) {
  for (; n >= 0x80; n >>= 7) out.push_back(static_cast<uint8_t>(n | 0x80));
  out.push_back(static_cast<uint8_t>(n));
}

// Leaves `at` right after the number. It must stand on the first byte of one that put_number()
// wrote, as only a byte below 0x80 ends the loop.
uint64_t get_number(const std::vector<uint8_t>& in, size_t& at) {
  uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = in[at++];
    n |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return n;
  }
}

// How far a place's screen column strays from its byte column.
long long stray(SourcePlace place) { return place.column - place.screen; }

// Codes place against base, which comes before it: how far along the line it stands, or how
// many lines down and at which column; its screen column by how much more it strays from its
// byte column than base does on their line. `flags`, below 1 << flag_bits, ride along in the
// first number, which takes one byte for a place close after base.
void put_place(std::vector<uint8_t>& out, SourcePlace base, SourcePlace place, unsigned flags = 0,
               int flag_bits = 0) {
  // The distance is coded without a sign, which is why base has to come before place.
  const bool same_line = place.line == base.line;
  const auto distance =
      static_cast<uint64_t>(same_line ? place.column - base.column : place.line - base.line);
  // On a new line the columns start afresh, so base's stray says nothing there and the full stray
  // is coded.
  const long long more = stray(place) - (same_line ? stray(base) : 0);
  // From the lowest bit: new line, stray follows, the flags, the distance. Five columns on with
  // the same stray and no flag bits gives 5 << 2 = 20, a single byte.
  put_number(out,
             (((distance << flag_bits) | flags) << 2) | (more != 0 ? 2 : 0) | (same_line ? 0 : 1));
  if (!same_line) put_number(out, static_cast<uint64_t>(place.column));
  // Zigzag: the sign in the lowest bit.
  if (more != 0) {
    // So -1, 1, -2, 2 become 1, 2, 3, 4, and small strays of either sign stay short. Adding 1
    // before negating keeps the lowest value from overflowing.
    put_number(out, more < 0 ? (static_cast<uint64_t>(-(more + 1)) << 1) | 1
                             : static_cast<uint64_t>(more) << 1);
  }
}

// Reverses put_place(): base and flag_bits must be those the place was coded with, and `at` moves
// on to what was coded next.
SourcePlace get_place(const std::vector<uint8_t>& in, size_t& at, SourcePlace base,
                      unsigned* flags = nullptr, int flag_bits = 0) {
  const uint64_t first = get_number(in, at);
  const bool same_line = (first & 1) == 0;
  const uint64_t rest = first >> 2;
  // Callers that pass no flags still need the right flag_bits, since the shift below is what drops
  // the flags from the distance.
  if (flags != nullptr) *flags = static_cast<unsigned>(rest & ((1u << flag_bits) - 1));
  const auto distance = static_cast<long long>(rest >> flag_bits);
  SourcePlace place;
  if (same_line) {
    place.line = base.line;
    place.column = base.column + distance;
  } else {
    place.line = base.line + distance;
    place.column = static_cast<long long>(get_number(in, at));
  }
  long long more = 0;
  if ((first & 2) != 0) {
    const uint64_t zigzag = get_number(in, at);
    more = (zigzag & 1) != 0 ? -static_cast<long long>(zigzag >> 1) - 1
                             : static_cast<long long>(zigzag >> 1);
  }
  // Turns stray() around. Right after a tab that begins a line, column 2 is screen column 9: the
  // stray -7 is coded as 13, read back as -6 - 1, and 2 + 7 gives 9 again.
  place.screen = place.column - (more + (same_line ? stray(base) : 0));
  return place;
}

// A skipped text's first byte: its gap in the lowest two bits, then the flags below, then in
// the highest two its length where it is 1 to 3 (0: the length follows as a number).
constexpr unsigned FORGOTTEN_SEMICOLON = 1 << 2;
constexpr unsigned NEW_DEFINITION = 1
                                    << 3;  // its definition's index follows (else the one before's)
constexpr unsigned BEGINS_THE_STRETCH = 1 << 4;
constexpr unsigned ENDS_WITH_ITS_LINE = 1 << 5;  // it ends where its first line does: no end coded
// Gap, flags and length fill all eight bits, so another flag would need a byte of its own.
constexpr int SHORT_LENGTH_SHIFT = 6;

}  // namespace

// Without a line feed before offset the place stays on begin's line and adds to its columns;
// otherwise both columns count from the last line feed. In "ab\ncd", offset 4 is one line down at
// column 4 - 2 = 2. A begin.screen of 0 asks for no screen column.
SourcePlace place_at(std::string_view text, size_t offset, SourcePlace begin, bool utf8) {
  const std::string_view before = text.substr(0, offset);
  const size_t last_line_feed = before.rfind('\n');
  if (last_line_feed == std::string_view::npos) {
    return SourcePlace{begin.line, begin.column + static_cast<long long>(offset),
                       begin.screen == 0 ? 0 : screen_column_after(begin.screen, before, utf8)};
  }
  return SourcePlace{
      begin.line + std::count(before.begin(), before.end(), '\n'),
      static_cast<long long>(offset - last_line_feed),
      begin.screen == 0 ? 0 : screen_column_after(1, before.substr(last_line_feed + 1), utf8)};
}

void SourceMap::definition(int index, const Name& name) {
  if (definitions.size() <= static_cast<size_t>(index))
    definitions.resize(static_cast<size_t>(index) + 1);
  DefinitionPlace& place = definitions[static_cast<size_t>(index)];
  // Clears what an earlier definition with the same index left, such as its
  // word_before_introducer.
  place = DefinitionPlace{};
  place.begin = name.begin;
  place.end = name.end;
  place.name = name.text;
  // Counts the alternatives told so far, so a definition has to be told before its own
  // alternatives.
  place.first_alternative = alternative_count_;
  const size_t zero = name.text.find('\0');
  if (zero != std::string_view::npos) {
    place.name_zero_column = name.begin.column + static_cast<long long>(zero);
  }
}

void SourceMap::alternative(int, const Alternative& alternative) {
  SourcePlace open = alternative.open;
  // A screen column equal to the byte column makes the stray 0, so no bytes go on it; readers set
  // it back to 0.
  if (screen_ == Screen::None) open.screen = open.column;
  // Taken before the place is coded, for alternatives 0, 256, 512 and so on: the checkpoint holds
  // where this one will start and its base.
  if (alternative_count_++ % CHECKPOINT_STEP == 0) {
    checkpoints_.push_back(Checkpoint{alternatives_.size(), last_alternative_});
  }
  const bool zero_byte = alternative.text.find('\0') != std::string_view::npos;
  any_zero_byte_ = any_zero_byte_ || zero_byte;
  put_place(alternatives_, last_alternative_, open, zero_byte ? 1 : 0, 1);
  last_alternative_ = open;
}

void SourceMap::skipped(int index, const Skipped& skipped) {
  // Comes before the return below, so the word is noted whether or not there is text to keep.
  if (skipped.gap == Gap::AfterName && (skipped.separator == ':' || skipped.separator == '|')) {
    // The word right before the introducer: what a definition written there would be named.
    definitions[static_cast<size_t>(index)].word_before_introducer = skipped.last_word_text;
  }
  if (skipped.written_text.empty()) return;
  std::string_view first_line = skipped.written_text.substr(0, skipped.written_text.find('\n'));
  while (!first_line.empty() && is_blank(first_line.back())) first_line.remove_suffix(1);
  // A first line of SKIPPED_TEXT_KEPT bytes may have been cut, so it does not count as a whole
  // word. Comparing the places rules out a text such as "y\n y", whose last word only looks like
  // its first line.
  const bool one_word = first_line == skipped.last_word_text &&
                        first_line.size() < SKIPPED_TEXT_KEPT &&
                        skipped.last_word == skipped.written;
  const bool forgotten =
      skipped.gap == Gap::AfterAlternative && skipped.separator == ':' && one_word;

  SourcePlace stretch = skipped.begin;
  SourcePlace begin = skipped.written;
  SourcePlace end = skipped.written_end;
  if (screen_ == Screen::None) {
    stretch.screen = stretch.column;
    begin.screen = begin.column;
  }
  // An end needs no screen column: code it as straying as its begin does.
  end.screen = end.column - (end.line == begin.line ? stray(begin) : 0);
  const size_t length = first_line.size();
  // Holds when the quoted line is the whole text; its end then follows from begin and length and
  // need not be coded.
  const bool by_line =
      end.line == begin.line && end.column == begin.column + static_cast<long long>(length);
  // A forgotten ";"'s name has its length as a number (one byte) right before it.
  const unsigned short_length = !forgotten && length >= 1 && length <= 3 ? length : 0;
  // A text "ab" standing on one line puts 2 in the highest two bits, and neither its length nor
  // its end is written after it.
  const unsigned header = static_cast<unsigned>(skipped.gap) |
                          (forgotten ? FORGOTTEN_SEMICOLON : 0u) |
                          (index != last_definition_ ? NEW_DEFINITION : 0u) |
                          (begin == stretch ? BEGINS_THE_STRETCH : 0u) |
                          (by_line ? ENDS_WITH_ITS_LINE : 0u) | short_length << SHORT_LENGTH_SHIFT;
  skipped_.push_back(static_cast<uint8_t>(header));
  // One byte, so it can tell only indexes below 256 apart.
  if (index != last_definition_) skipped_.push_back(static_cast<uint8_t>(index));
  last_definition_ = index;
  // From here the order is stretch, begin, length, text, end, as SkippedCursor::next() reads them.
  put_place(skipped_, last_skipped_, stretch);
  if (!(begin == stretch)) put_place(skipped_, stretch, begin);
  if (short_length == 0) put_number(skipped_, length);
  if (forgotten) {
    // The length is already written, so this is the offset of the name's first byte. An offset
    // stays good when the arena moves as it grows, which a pointer would not.
    lost_names_.push_back(static_cast<uint32_t>(skipped_.size()));
    lost_names_sorted_ = false;
  }
  skipped_.insert(skipped_.end(), first_line.begin(), first_line.end());
  if (!by_line) put_place(skipped_, begin, end);
  last_skipped_ = begin;
}

// The first call after a new name sorts the offsets, so despite const it changes the map and must
// not run at the same time as another call.
bool SourceMap::lost_to_forgotten_semicolon(std::string_view name) const {
  const auto name_at = [this](uint32_t at) {
    return std::string_view(reinterpret_cast<const char*>(skipped_.data()) + at, skipped_[at - 1]);
  };
  if (!lost_names_sorted_) {
    std::sort(lost_names_.begin(), lost_names_.end(),
              [&name_at](uint32_t a, uint32_t b) { return name_at(a) < name_at(b); });
    lost_names_sorted_ = true;
  }
  const auto found =
      std::lower_bound(lost_names_.begin(), lost_names_.end(), name,
                       [&name_at](uint32_t at, std::string_view n) { return name_at(at) < n; });
  // lower_bound() gives the first name not below the one sought: with "next" stored, "nex" lands
  // on it too, and only this comparison turns it down.
  return found != lost_names_.end() && name_at(*found) == name;
}

SourcePlace SourceMap::alternative_open(int record, int k) const {
  // With 700 alternatives before the record, k = 100 is number 800: checkpoint 3 stands at 768,
  // and 800 % 256 + 1 = 33 places are decoded, the last being the one wanted.
  const size_t wanted =
      definitions[static_cast<size_t>(record)].first_alternative + static_cast<size_t>(k);
  const Checkpoint& checkpoint = checkpoints_[wanted / CHECKPOINT_STEP];
  size_t at = checkpoint.at;
  SourcePlace open = checkpoint.base;
  for (size_t n = wanted % CHECKPOINT_STEP + 1; n > 0; --n) {
    open = get_place(alternatives_, at, open, nullptr, 1);
  }
  if (screen_ == Screen::None) open.screen = 0;
  return open;
}

AlternativePlace AlternativeCursor::next() {
  unsigned zero = 0;
  AlternativePlace place;
  place.open = get_place(map_.alternatives_, at_, last_, &zero, 1);
  place.zero_byte = zero != 0;
  last_ = place.open;
  ++index_;
  // Only the copy handed out loses its screen column. last_ keeps it as coded, or the next place
  // would be decoded against the wrong base.
  if (map_.screen_ == SourceWatcher::Screen::None) place.open.screen = 0;
  return place;
}

void AlternativeCursor::move_to(size_t index) {
  constexpr size_t STEP = SourceMap::CHECKPOINT_STEP;
  // At least STEP ahead, the checkpoint at or before index lies past index_, so the jump cannot go
  // back. From 10 to 300 it lands on 256 and decodes 44 places; a shorter way is decoded one by
  // one.
  if (index >= index_ + STEP) {
    const SourceMap::Checkpoint& checkpoint = map_.checkpoints_[index / STEP];
    index_ = index / STEP * STEP;
    at_ = checkpoint.at;
    last_ = checkpoint.base;
  }
  for (; index_ < index; ++index_) last_ = get_place(map_.alternatives_, at_, last_, nullptr, 1);
}

bool SkippedCursor::next(SkippedText& skipped) {
  const std::vector<uint8_t>& in = map_.skipped_;
  if (at_ >= in.size()) return false;
  const unsigned header = in[at_++];
  skipped.gap = static_cast<SourceWatcher::Gap>(header & 3);
  skipped.forgotten_semicolon = (header & FORGOTTEN_SEMICOLON) != 0;
  if ((header & NEW_DEFINITION) != 0) definition_ = in[at_++];
  skipped.definition = definition_;
  skipped.stretch = get_place(in, at_, last_);
  skipped.begin =
      (header & BEGINS_THE_STRETCH) != 0 ? skipped.stretch : get_place(in, at_, skipped.stretch);
  size_t length = header >> SHORT_LENGTH_SHIFT;
  if (length == 0) length = static_cast<size_t>(get_number(in, at_));
  // A view into the map's arena: it holds only while the map lives and is told of no further
  // skipped text.
  skipped.first_line = std::string_view(reinterpret_cast<const char*>(in.data()) + at_, length);
  at_ += length;
  skipped.end =
      (header & ENDS_WITH_ITS_LINE) != 0
          ? SourcePlace{skipped.begin.line, skipped.begin.column + static_cast<long long>(length)}
          : get_place(in, at_, skipped.begin);
  // Set before the screen columns are cleared below, since the next stretch was coded against
  // begin with its screen column.
  last_ = skipped.begin;
  if (map_.screen_ == SourceWatcher::Screen::None) {
    skipped.stretch.screen = skipped.begin.screen = 0;
  }
  skipped.end.screen = 0;
  return true;
}
