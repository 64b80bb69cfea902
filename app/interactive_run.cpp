// The seed prompt, the first text and the command loop.
#include "app/interactive_run.h"

#include <cctype>

#include "console/console.h"
#include "console/line_editor.h"
#include "console/screen_layout.h"
#include "generate/expansion.h"
#include "generate/random.h"
#include "save/save.h"

void ask_seed_word(Console& console, RandomGenerator& generator) {
  char word[LINE_INPUT_SIZE];
  // Erasing from column 0 rather than from the prompt's own column leaves nothing standing before
  // the prompt or below it.
  console_move(console, PROMPT_ROW, 0);
  console_erase_to_end(console);
  console_move(console, PROMPT_ROW, SEED_PROMPT_COLUMN);
  console_put_text(console, "Please enter a word to initialize the random number generator: ");
  console_flush_cursor(console);
  // Whatever key ends the input, the text is the word.
  edit_line(console, word, PROMPT_ROW, SEED_INPUT_COLUMN);
  // The seed is the sum of the word's bytes: "abc" gives 97 + 98 + 99 = 294, and words with equal
  // sums lead to the same texts.
  seed_random(generator, word);
}

void show_options(Console& console, bool debug) {
  console_move(console, OPTIONS_ROW, 0);
  console_erase_to_end(console);
  console_move(console, OPTIONS_ROW, 0);
  console_set_attribute(console, ATTR_REVERSE);
  console_put_text(
      console,
      debug ? "Options: \"a\" (get another), \"s\" (save), \"q\" (quit), \"d\" (turn debug off)"
            : "Options: \"a\" (get another), \"s\" (save), \"q\" (quit), \"d\" (turn debug on)");
  // Without this, the next text put on the console would be reversed too.
  console_set_attribute(console, ATTR_NORMAL);
  console_flush_cursor(console);
}

void run_interactive(Console& console, const Grammar& grammar, TextStream& stream, SaveFile& file) {
  ask_seed_word(console, stream.random);
  console_move(console, 0, 0);
  console_erase_to_end(console);
  console_flush_cursor(console);
  // The second try, in debug mode, is made only when the first fails; when both do, the console is
  // closed before RunEnded leaves.
  if (generate_text(console, grammar, stream, false) != 1 &&
      generate_text(console, grammar, stream, true) != 1) {
    console_close(console);
    throw RunEnded{RunEnded::Reason::Fatal, "Error doing substitution.\n"};
  }
  bool debug = false;
  for (;;) {
    show_options(console, debug);
    int key = get_key(console, false);
    // std::tolower is defined only for unsigned char values and EOF, so larger key codes go round
    // it.
    switch (key < 128 ? std::tolower(key) : key) {
      case 'a': generate_text(console, grammar, stream, debug); break;
      case 's': save_text(file, console, current_text(stream)); break;
      // The text on the screen stays as it is; the flag counts from the next "a" on.
      case 'd': debug = !debug; break;
      case 'q': return;
      default: break;  // any other key only redraws the bar
    }
  }
}
