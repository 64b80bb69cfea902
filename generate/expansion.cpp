#include "generate/expansion.h"

#include "console/console.h"
#include "console/line_editor.h"

namespace {

// Debug mode: each pass that changed the text is shown, with a prompt, until a key is pressed.
class DebugPause : public PassWatcher {
 public:
  void pass(std::string_view) override {
    show_text();
    console_move(20, 0);
    console_erase_to_end();
    console_move(20, 0);
    console_put_text("press any key to see next step");
    console_move(21, 0);
    get_key(false);
  }
};

}  // namespace

int generate_text(bool debug) {
  DebugPause pause;
  if (engine_generate(debug ? &pause : nullptr) == GenerationEnd::NoTemplates) {
    report_error(NO_TEMPLATES_MESSAGE);
    return 0;
  }
  show_text();
  return 1;
}

void show_text() {
  console_move(0, 0);
  console_erase_to_end();
  console_move(0, 0);
  console_put_text(current_text());
  console_flush_cursor();
}

const char* current_text() { return engine_text().data(); }
