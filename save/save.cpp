// The save command and its message box.
#include "save/save.h"

#include "console/console.h"
#include "console/line_editor.h"
#include "console/screen_layout.h"
#include "save/save_file.h"

namespace {

void show_line(Console& console, int row, const char* text) {
  console_move(console, row, 0);
  console_erase_to_end(console);
  console_move(console, row, 0);
  console_put_text(console, text);
}

}  // namespace

int save_text(SaveFile& file, Console& console, const char* text) {
  const bool first = !file.is_open();
  if (first) {
    char name[LINE_INPUT_SIZE];
    for (;;) {
      show_line(console, PROMPT_ROW, "What file do you want to save it in?");
      edit_line(console, name, PROMPT_ROW, SAVE_INPUT_COLUMN);
      const SaveFile::Opened opened = file.open(name);
      if (opened == SaveFile::Opened::Yes) break;
      show_error(console, opened == SaveFile::Opened::IsSource
                              ? "that is the source file; choose another name"
                              : "could not open file for writing");
    }
  }
  // Written before anything is shown, so that a text that did not reach the file is said so
  // and never passes for saved.
  if (file.append(text)) {
    if (!first) show_line(console, PROMPT_ROW, "saved...");
  } else {
    // The first save keeps its prompt and name above the box, as a first save does; a later one
    // leaves no earlier "saved..." standing.
    if (!first) show_line(console, PROMPT_ROW, "");
    show_error(console, "could not write the text to the file");
  }
  return 1;
}

void show_error(Console& console, const char* message) {
  console_move(console, MESSAGE_ROW, MESSAGE_COLUMN);
  console_erase_to_end(console);
  console_move(console, MESSAGE_ROW, MESSAGE_COLUMN);
  console_put_text(console, "Error: ");
  console_put_text(console, message);
  console_move(console, MESSAGE_HINT_ROW, MESSAGE_COLUMN);
  console_put_text(console, "(press any key to clear message)");
  console_flush_cursor(console);
  console_read_char(console);
  console_move(console, MESSAGE_ROW, MESSAGE_COLUMN);
  console_erase_to_end(console);
  console_flush_cursor(console);
}
