// The seed prompt, the first text and the command loop.
#include "app/interactive_run.h"

#include <cctype>

#include "console/console.h"
#include "console/line_editor.h"
#include "generate/expansion.h"
#include "generate/random.h"
#include "save/save.h"

// The prompt's 63 characters start at column 1, so the input begins at column 64, the column given
// to edit_line(). A change to the prompt's length must change that number too.
void ask_seed_word() {
  static char word[LINE_INPUT_SIZE];
  console_move(20, 0);
  console_erase_to_end();
  console_move(20, 1);
  console_put_text("Please enter a word to initialize the random number generator: ");
  console_flush_cursor();
  edit_line(word, 20, 64);  // whatever key ends the input, the text is the word
  seed_random(word);
}

void show_options(bool debug) {
  console_move(21, 0);
  console_erase_to_end();
  console_move(21, 0);
  console_set_attribute(ATTR_REVERSE);
  console_put_text(debug
                       ? "Options: \"a\" (get another), \"s\" (save), \"q\" (quit), \"d\" (turn debug off)"
                       : "Options: \"a\" (get another), \"s\" (save), \"q\" (quit), \"d\" (turn debug on)");
  console_set_attribute(ATTR_NORMAL);
  console_flush_cursor();
}

void run_interactive() {
  ask_seed_word();
  console_move(0, 0);
  console_erase_to_end();
  console_flush_cursor();
  // The second call, in debug mode, is made only when the first yields no text; the run is given
  // up when both fail.
  if (generate_text(false) != 1 && generate_text(true) != 1) {
    console_close();
    throw RunEnded{RunEnded::Reason::Fatal, "Error doing substitution.\n"};
  }
  bool debug = false;
  for (;;) {
    show_options(debug);
    int key = get_key(false);
    // Keys of 128 and above go round tolower(), which is defined only for unsigned char values and
    // EOF.
    switch (key < 128 ? std::tolower(key) : key) {
      case 'a':
        generate_text(debug);
        break;
      case 's':
        save_text();
        break;
      case 'd':
        // The new state shows at once, as the loop redraws the bar before it waits for a key.
        debug = !debug;
        break;
      case 'q':
        return;
      default:
        break;  // any other key only redraws the bar
    }
  }
}
