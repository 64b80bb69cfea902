// What the console drew since the screen was last erased whole: kept so that a terminal that
// changes size gets the screen the same drawing gives at the new size (texts laid out at the new
// width, the prompt with what was typed, the bar, a message box), not a cut copy of the old one.
//
// The log holds the console's own operations (move, erase, text, flush, attribute) in order. An
// erase from (0, 0) starts it afresh. It stays small while a program loops at its prompts: once
// an erase that begins at an explicit position has had its cursor placed, the drawings since an
// earlier erase at that position or below it are dropped, when they are shown to touch only the
// cells from their own start on at every size the console can have (no scroll, no move back
// before their start) and so are blanked by the later erase whatever the width. A log that grows
// past its bounds all the same (a prompt that takes keys for ever) is given up until the next
// erase of the whole screen; the console then keeps its cells as they stand.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class DrawLog {
 public:
  enum class Op : unsigned char {
    Move,       // a, b: row, column
    Erase,      // to the end of the screen, from the output position
    Text,       // text
    Flush,      // the visible cursor to the output position
    Attribute,  // a: the attribute
    Cursor,     // a, b: the visible cursor's row and column, as they stood (at a restart)
  };
  struct Entry {
    explicit Entry(Op kind, int first = 0, int second = 0, size_t text_offset = 0,
                   size_t text_length = 0)
        : op(kind), a(first), b(second), offset(text_offset), length(text_length) {}
    Op op;
    int a = 0;
    int b = 0;
    // Text: where its bytes lie in the log's text (text_of()).
    size_t offset = 0;
    size_t length = 0;
  };

  // Bounds past which the log is given up until the next erase of the whole screen.
  static constexpr size_t MAX_ENTRIES = 65536;
  static constexpr size_t MAX_TEXT_BYTES = size_t{4} << 20;

  void move(int row, int column);
  // attribute and the visible cursor are the console's as they stand: an erase from (0, 0)
  // starts the log again with them.
  void erase(int attribute, int cursor_row, int cursor_column);
  void text(std::string_view text);
  void flush();
  void attribute(int attribute);

  // Forgets everything: the screen as the console opens it.
  void clear();
  // False once the log was given up; it holds nothing until the next erase of the whole screen.
  bool complete() const { return complete_; }
  const std::vector<Entry>& entries() const { return entries_; }
  std::string_view text_of(const Entry& entry) const {
    return std::string_view(text_).substr(entry.offset, entry.length);
  }

  // The smallest screen the console has: the sizes a drawing is checked at.
  static constexpr int MIN_ROWS = 24;
  static constexpr int MIN_COLUMNS = 80;

 private:
  // An erase at an explicit position and what was drawn after it, up to the next such erase.
  struct Segment {
    size_t first;  // its Move entry, or the Attribute entry left by the drawings it dropped
    int row;       // where it began
    int column;
    int attribute;  // the attribute when it began
    // Whether everything it drew is at or after its start at every size: while true, the
    // output position as it stands at MIN_ROWS x MIN_COLUMNS, counting two cells for every byte
    // past ASCII (no narrower, so no sooner past the edge, than at any wider size).
    bool contained;
    int row_at_min;
    int column_at_min;
  };

  void add(Entry entry);
  void settle_move();
  void give_up();
  bool starts_before(const Segment& segment, int row, int column) const;
  void follow_move(Segment& segment, int row, int column) const;
  void follow_text(Segment& segment, std::string_view text) const;
  void next_row_at_min(Segment& segment) const;
  void drop_hidden_segments();

  std::vector<Entry> entries_;
  std::vector<Segment> segments_;  // the log's explicit erases after its start, in order
  // The texts of the entries, one after another; what dropped entries held stays until it is
  // as much as what is still used.
  std::string text_;
  size_t text_bytes_ = 0;  // of text_ that entries use
  int attribute_ = 0x07;   // the attribute as the log leaves it
  bool complete_ = true;
  // The last operation was a move, to here (kept while the log is given up too, so that an
  // erase of the whole screen is still seen).
  bool move_waits_ = false;
  int move_row_ = 0;
  int move_column_ = 0;
};
