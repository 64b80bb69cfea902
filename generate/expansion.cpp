#include "generate/expansion.h"

#include <chrono>

#include "common/messages.h"
#include "console/console.h"
#include "console/line_editor.h"
#include "console/screen_layout.h"

namespace {

// While a text takes long to make, the keyboard is looked at every so often, so that Ctrl-C ends
// the run and Ctrl-Z suspends it within a fraction of a second; other keys wait their turn.
class KeyboardPoll : public GenerationPoll {
 public:
  explicit KeyboardPoll(Console& console) : console_(console) {}
  void poll() override {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < INTERVAL) return;
    console_poll_keys(console_);
    last_ = std::chrono::steady_clock::now();
  }

 private:
  static constexpr std::chrono::milliseconds INTERVAL{20};
  Console& console_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Debug mode: each pass that changed the text is shown, with a prompt, until a key is pressed.
class DebugPause : public PassWatcher {
 public:
  DebugPause(Console& console, const TextStream& stream) : console_(console), stream_(stream) {}
  void pass(std::string_view) override {
    show_text(console_, stream_);
    console_move(console_, PROMPT_ROW, 0);
    console_erase_to_end(console_);
    console_move(console_, PROMPT_ROW, 0);
    console_put_text(console_, "press any key to see next step");
    console_move(console_, OPTIONS_ROW, 0);
    get_key(console_, false);
  }

 private:
  Console& console_;
  const TextStream& stream_;
};

}  // namespace

int generate_text(Console& console, const Grammar& grammar, TextStream& stream, bool debug) {
  DebugPause pause(console, stream);
  KeyboardPoll keyboard(console);
  if (engine_generate(grammar, stream, debug ? &pause : nullptr, &keyboard) ==
      GenerationEnd::NoTemplates) {
    console.messages.report(NO_TEMPLATES_MESSAGE);
    return 0;
  }
  show_text(console, stream);
  return 1;
}

void show_text(Console& console, const TextStream& stream) {
  console_move(console, 0, 0);
  console_erase_to_end(console);
  console_move(console, 0, 0);
  console_put_text(console, current_text(stream));
  console_flush_cursor(console);
}

const char* current_text(const TextStream& stream) { return engine_text(stream).data(); }
