#include "generate/expansion.h"

#include <chrono>

#include "console/console.h"
#include "console/line_editor.h"

namespace {

// While a text takes long to make, the keyboard is looked at every so often, so that Ctrl-C ends
// the run and Ctrl-Z suspends it within a fraction of a second; other keys wait their turn.
class KeyboardPoll : public GenerationPoll {
 public:
  void poll() override {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < INTERVAL) return;
    console_poll_keys();
    last_ = std::chrono::steady_clock::now();
  }

 private:
  static constexpr std::chrono::milliseconds INTERVAL{20};
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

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
  KeyboardPoll keyboard;
  if (engine_generate(debug ? &pause : nullptr, &keyboard) == GenerationEnd::NoTemplates) {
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
