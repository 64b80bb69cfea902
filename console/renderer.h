// Brings a real terminal up to date with the console's model by sending
// only what differs from what the terminal shows now.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "console/screen_model.h"

class Renderer {
 public:
  // The terminal's content is unknown: the next update clears it and draws
  // everything (a full repaint). Used at open, after a resize and on resume.
  void invalidate();
  // The bytes that take a terminal of term_rows x term_columns from the last
  // frame to the model, ending with the terminal cursor at the visible
  // cursor. Cells outside the terminal are not drawn; the cursor is clamped
  // onto it. A pending bell becomes one BEL. utf8: whether bytes of 128 and
  // above may be written. A wide character whose second half would fall past
  // the terminal's last column shows as a blank.
  // A terminal size other than the last update's repaints everything, as
  // after invalidate(). A size of 0 draws nothing (only the bell).
  std::string update(const ScreenModel& model, int term_rows, int term_columns, bool utf8);
  // The bytes that leave the terminal fit for a shell, sent once after the
  // last update: attributes reset and the cursor at the start of the line
  // below the visible cursor when that is not column 0.
  std::string finish(const ScreenModel& model, int term_rows, int term_columns) const;
  // What a signal handler writes when the program dies between updates:
  // attributes reset, cursor shown, the cursor at the start of the line below
  // the visible cursor.
  std::string reset_string(const ScreenModel& model, int term_rows, int term_columns) const;

  // What one terminal cell shows: a character, its combining marks, whether
  // it is in reverse, and which half of a wide character it is, if any.
  enum class Half : unsigned char { None, Left, Right };
  struct Shown {
    char32_t ch = U' ';
    char32_t marks[MAX_MARKS_PER_CELL] = {};
    bool reverse = false;
    Half half = Half::None;
    bool operator==(const Shown&) const = default;
  };

 private:
  // A way to move the terminal cursor, and its bytes.
  struct Move {
    enum class Kind { None, Cup, Forward, NewLine };
    Kind kind;
    size_t cost;
  };

  void set_pen(std::string& out, bool reverse);
  size_t rewrite_cost(const Shown* cells, int from, int to, size_t limit) const;
  Move plan_move(int row, int column, const Shown* cells) const;
  void move_cursor(std::string& out, int row, int column, const Shown* cells);
  int blank_from(const Shown* cells) const;
  int group_end(const Shown* wanted, const Shown* shown, int start) const;
  void draw_group(std::string& out, int row, const Shown* wanted, Shown* shown, int start, int end);
  // Draws the changed cells of a row before column tail; returns where it stopped.
  int draw_head(std::string& out, int row, const Shown* wanted, Shown* shown, int tail);
  // Blanks the changed cells from column `from` on, where the row wants only
  // blanks: with EL where that is shorter than writing blanks.
  void draw_tail(std::string& out, int row, const Shown* wanted, Shown* shown, int from);
  int first_change(const Shown* wanted, const Shown* shown, int from) const;
  size_t row_cost(int row, const Shown* wanted, const Shown* shown, bool erase_tail);
  int best_erase_row();
  void draw_screen(std::string& out, int erase_row);

  bool valid_ = false;  // shown_ holds what the terminal shows
  int rows_ = 0;        // the terminal's size at the last update
  int columns_ = 0;
  std::vector<Shown> shown_;    // rows_ x columns_, what the terminal shows
  std::vector<Shown> wanted_;   // rows_ x columns_, what it should show (kept to reuse memory)
  std::vector<Shown> scratch_;  // one row, for estimates
  bool reverse_ = false;        // the terminal's current attribute
  // The terminal cursor. Its column is -1 after the last column was written,
  // where a terminal may or may not have wrapped; its row is -1 until the
  // first update.
  int cursor_row_ = -1;
  int cursor_column_ = 0;
};

// The visible cursor as the terminal shows it: the model's cursor taken as a
// cell number (row x columns + column, so a column past the width means the
// cells that follow), kept within the model, then clamped onto the terminal.
void renderer_cursor(const ScreenModel& model, int term_rows, int term_columns, int& row,
                     int& column);
// The code page 437 glyph of a byte of 128 or above, as a Unicode character.
char32_t cp437_glyph(unsigned char byte);
