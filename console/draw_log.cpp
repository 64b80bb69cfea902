#include "console/draw_log.h"

#include <algorithm>
#include <utility>

void DrawLog::clear() {
  move_waits_ = false;
  entries_.clear();
  segments_.clear();
  text_.clear();
  text_bytes_ = 0;
  attribute_ = 0x07;
  complete_ = true;
}

void DrawLog::give_up() {
  entries_.clear();
  entries_.shrink_to_fit();
  segments_.clear();
  text_.clear();
  text_.shrink_to_fit();
  text_bytes_ = 0;
  complete_ = false;
}

void DrawLog::add(Entry entry) {
  if (!complete_) return;
  text_bytes_ += entry.length;
  entries_.push_back(entry);
  if (entries_.size() > MAX_ENTRIES || text_bytes_ > MAX_TEXT_BYTES) give_up();
}

bool DrawLog::starts_before(const Segment& segment, int row, int column) const {
  return row < segment.row || (row == segment.row && column < segment.column);
}

void DrawLog::next_row_at_min(Segment& segment) const {
  segment.column_at_min = 0;
  // A line feed or a wrap on the last row scrolls everything up, the cells before the start too.
  if (segment.row_at_min == MIN_ROWS - 1) segment.contained = false;
  ++segment.row_at_min;
}

void DrawLog::follow_move(Segment& segment, int row, int column) const {
  if (row < 0 || column < 0 || starts_before(segment, row, column)) {
    segment.contained = false;
    return;
  }
  // A column past the width stands for the cells that follow.
  segment.row_at_min = row + column / MIN_COLUMNS;
  segment.column_at_min = column % MIN_COLUMNS;
  if (segment.row_at_min >= MIN_ROWS) segment.contained = false;
}

void DrawLog::follow_text(Segment& segment, std::string_view text) const {
  for (const char ch : text) {
    if (!segment.contained) return;
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c != 127) {
      // A byte past ASCII counts as a wide character: the most any of its sequence can take.
      const int width = c < 128 ? 1 : 2;
      if (segment.column_at_min + width > MIN_COLUMNS) next_row_at_min(segment);
      segment.column_at_min += width;
      if (segment.column_at_min == MIN_COLUMNS) next_row_at_min(segment);
      continue;
    }
    switch (c) {
      case 8:
      case 13:
        // Back to an earlier column: before the start itself where the start is not a row's
        // first cell and the text has not left its row at some width.
        if (segment.column > 0) segment.contained = false;
        segment.column_at_min = c == 8 ? std::max(0, segment.column_at_min - 1) : 0;
        break;
      case 9:
        segment.column_at_min = std::min((segment.column_at_min | 7) + 1, MIN_COLUMNS - 1);
        break;
      case 10:
      case 11:
      case 12: next_row_at_min(segment); break;
      default: break;  // the bell and the ignored controls move nothing
    }
  }
}

void DrawLog::move(int row, int column) {
  const bool replaces = move_waits_;
  move_waits_ = true;
  move_row_ = row;
  move_column_ = column;
  if (replaces && complete_) {
    // A move that nothing used is forgotten.
    entries_.back().a = row;
    entries_.back().b = column;
  } else {
    add(Entry{Op::Move, row, column});
  }
}

// The move just made is followed by something other than an erase: it moves within the newest
// drawing.
void DrawLog::settle_move() {
  if (!std::exchange(move_waits_, false) || !complete_ || segments_.empty()) return;
  follow_move(segments_.back(), move_row_, move_column_);
}

void DrawLog::erase(int attribute, int cursor_row, int cursor_column) {
  const bool explicit_start = std::exchange(move_waits_, false);
  if (explicit_start && move_row_ == 0 && move_column_ == 0) {
    // The whole screen: nothing drawn before shows any more.
    clear();
    attribute_ = attribute;
    add(Entry{Op::Attribute, attribute, 0});
    add(Entry{Op::Cursor, cursor_row, cursor_column});
    add(Entry{Op::Move});
    add(Entry{Op::Erase});
    return;
  }
  if (!complete_) return;
  if (explicit_start) {
    Segment segment{entries_.size() - 1, move_row_, move_column_, attribute_, true, 0, 0};
    segment.contained =
        move_row_ >= 0 && move_row_ < MIN_ROWS && move_column_ >= 0 && move_column_ < MIN_COLUMNS;
    segment.row_at_min = move_row_;
    segment.column_at_min = move_column_;
    segments_.push_back(segment);
  }
  add(Entry{Op::Erase});
}

void DrawLog::text(std::string_view text) {
  if (text.empty()) return;
  settle_move();
  if (!complete_) return;
  if (!segments_.empty()) follow_text(segments_.back(), text);
  add(Entry{Op::Text, 0, 0, text_.size(), text.size()});
  if (complete_) text_.append(text);
}

void DrawLog::flush() {
  settle_move();
  if (!complete_) return;
  if (entries_.empty() || entries_.back().op != Op::Flush) add(Entry{Op::Flush});
  drop_hidden_segments();
}

void DrawLog::attribute(int attribute) {
  settle_move();
  if (!complete_ || attribute == attribute_) return;
  attribute_ = attribute;
  add(Entry{Op::Attribute, attribute, 0});
}

// Once the newest erase has placed the cursor, the drawings it blanks at every size are dropped:
// those begun at or after its start, back to the first that may reach before its own start.
// The attribute they left is set again where they stood.
void DrawLog::drop_hidden_segments() {
  if (segments_.size() < 2) return;
  const Segment& newest = segments_.back();
  size_t first = segments_.size() - 1;
  while (first > 0) {
    const Segment& earlier = segments_[first - 1];
    if (!earlier.contained || starts_before(newest, earlier.row, earlier.column)) break;
    --first;
  }
  if (first == segments_.size() - 1) return;
  const size_t from = segments_[first].first;
  const size_t to = newest.first;
  for (size_t i = from; i < to; ++i) text_bytes_ -= entries_[i].length;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(from),
                 entries_.begin() + static_cast<std::ptrdiff_t>(to));
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(from),
                  Entry{Op::Attribute, newest.attribute, 0});
  Segment kept = newest;
  kept.first = from;  // the attribute set again belongs to it
  segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(first), segments_.end());
  segments_.push_back(kept);
  if (text_.size() > 2 * text_bytes_ + 4096) {
    std::string used;
    used.reserve(text_bytes_);
    for (Entry& entry : entries_) {
      if (entry.length == 0) continue;
      const size_t offset = used.size();
      used.append(text_, entry.offset, entry.length);
      entry.offset = offset;
    }
    text_ = std::move(used);
  }
}
