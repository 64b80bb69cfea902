// Brings a real terminal up to date with the console's model by sending
// only what differs from what the terminal shows now.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"

class Renderer {
 public:
  // The terminal's content is unknown: the next update clears it and draws
  // everything (a full repaint). Used at open, after a resize and on resume.
  void invalidate();
  // The bytes that take a terminal of term_rows x term_columns from the last
  // frame to the model, ending with the terminal cursor at the visible
  // cursor. Cells outside the terminal are not drawn; the cursor is clamped
  // onto it. A pending bell becomes one BEL. utf8: whether bytes of 128 and
  // above may be written.
  std::string update(const ScreenModel& model, int term_rows, int term_columns, bool utf8);
  // The bytes that leave the terminal fit for a shell, sent once after the
  // last update: attributes reset and the cursor at the start of the line
  // below the visible cursor when that is not column 0.
  std::string finish(const ScreenModel& model, int term_rows, int term_columns) const;
  // What a signal handler writes when the program dies between updates:
  // attributes reset, cursor shown, the cursor at the start of the line below
  // the visible cursor.
  std::string reset_string(const ScreenModel& model, int term_rows, int term_columns) const;
};
